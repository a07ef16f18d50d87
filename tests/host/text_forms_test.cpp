// The harness's text forms read back: the readable form gives every byte back and keeps well-formed
// UTF-8 as it is, whether a text is short (written in place, eight bytes at a time) or long
// (written in parts); the JSON form of a long text is the one string, or the one base64 value.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "host/harness/portable/text_forms.h"

namespace {

using tarvek::host::AppendJsonText;
using tarvek::host::AppendPlainField;

// The bytes a readable form stands for; "?" where it holds what the form never writes.
std::string ReadBack(std::string_view shown) {
  std::string bytes;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto byte = static_cast<unsigned char>(shown[i]);
    if (byte < 0x20 || byte == 0x7F) return "?";
    if (shown[i] != '\\') {
      bytes += shown[i];
      continue;
    }
    if (++i == shown.size()) return "?";
    switch (shown[i]) {
      case 't': bytes += '\t'; break;
      case 'n': bytes += '\n'; break;
      case 'r': bytes += '\r'; break;
      case '0': bytes += '\0'; break;
      case '\\': bytes += '\\'; break;
      case 'x':
        if (i + 2 >= shown.size()) return "?";
        bytes += static_cast<char>(std::stoi(std::string(shown.substr(i + 1, 2)), nullptr, 16));
        i += 2;
        break;
      default: return "?";
    }
  }
  return bytes;
}

std::string Plain(std::string_view text) {
  std::string shown;
  AppendPlainField(shown, text);
  return shown;
}

TEST(TextForms, EveryByteAtEveryPlaceOfAnEightByteStepReadsBack) {
  for (int byte = 0; byte < 256; ++byte) {
    for (std::size_t at = 0; at < 17; ++at) {
      std::string text(17, 'a');
      text[at] = static_cast<char>(byte);
      const std::string shown = Plain(text);
      ASSERT_EQ(ReadBack(shown), text) << "byte " << byte << " at " << at;
      // A printable ASCII byte stands for itself, the backslash but.
      if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
        ASSERT_EQ(shown, text);
      }
    }
  }
}

TEST(TextForms, LongTextsKeepTheirCharactersAcrossTheParts) {
  // Two-, three- and four-byte characters over every place of the parts' boundaries, and runs of
  // continuation bytes and lead bytes that no character ends.
  for (const std::string_view character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"}) {
    for (std::size_t before = 4090; before < 4100; ++before) {
      const std::string text = std::string(before, 'a') + std::string(character) + "z";
      EXPECT_EQ(Plain(text), text) << "a character after " << before << " bytes";
      std::string json;
      AppendJsonText(json, text);
      EXPECT_EQ(json, '"' + text + '"');
    }
  }
  for (const char odd : {'\x80', '\xC3'}) {
    const std::string text(9000, odd);
    EXPECT_EQ(ReadBack(Plain(text)), text);
    EXPECT_EQ(Plain(text).size(), 4 * text.size());  // each one \xHH, none a character
  }
}

TEST(TextForms, ALongTextThatIsNoUtf8IsOneBase64Value) {
  std::string text(10000, 'a');
  text[5000] = '\xFF';
  std::string json;
  AppendJsonText(json, text);
  ASSERT_EQ(json.substr(0, 10), R"({"bytes":")");
  ASSERT_EQ(json.substr(json.size() - 2), "\"}");
  // 10000 bytes: 3333 groups and one byte left, 13336 characters, with no seam between parts.
  EXPECT_EQ(json.size(), 10 + 13336 + 2);
  EXPECT_EQ(json.substr(10, 8), "YWFhYWFh");  // "aaaaaa"
  EXPECT_EQ(json.find('"', 10), json.size() - 2);
}

}  // namespace
