// The harness's text forms read back: the readable form gives every byte back and keeps well-formed
// UTF-8 as it is, whether a text is short (written in place, a block of bytes at a time) or long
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

std::string Json(std::string_view text) {
  std::string json;
  AppendJsonText(json, text);
  return json;
}

// Short texts are scanned in blocks of eight and of sixteen bytes, the last block of a text
// overlapping the one before: every byte at every place of texts around those lengths.
TEST(TextForms, EveryByteAtEveryPlaceOfEachBlockReadsBack) {
  constexpr std::size_t kLengths[] = {1, 7, 8, 9, 15, 16, 17, 23, 24, 31, 32, 33, 47};
  for (const std::size_t length : kLengths) {
    for (int byte = 0; byte < 256; ++byte) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(byte);
        const std::string where = "byte " + std::to_string(byte) + " at " + std::to_string(at) +
                                  " of " + std::to_string(length);
        const std::string shown = Plain(text);
        ASSERT_EQ(ReadBack(shown), text) << where;
        // A printable ASCII byte stands for itself, the backslash but.
        const bool prints = byte >= 0x20 && byte < 0x7F;
        if (prints && byte != '\\') {
          ASSERT_EQ(shown, text) << where;
        }
        // In JSON an ASCII byte is written as it is written alone (a text of one byte, which
        // no block holds); any other byte alone is no UTF-8, and the text is not a string.
        const std::string json = Json(text);
        if (byte < 0x80) {
          const std::string alone = Json(text.substr(at, 1));
          ASSERT_EQ(json, '"' + text.substr(0, at) + alone.substr(1, alone.size() - 2) +
                              text.substr(at + 1) + '"')
              << where;
        } else {
          ASSERT_EQ(json.substr(0, 10), R"({"bytes":")") << where;
        }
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
      EXPECT_EQ(Json(text), '"' + text + '"');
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
