#include "host/harness/text_forms.h"

#include <algorithm>
#include <cstdint>

namespace tarvek::host {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when none starts there.
std::size_t Utf8SequenceAt(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned lead = p[0];
  std::size_t more = 0;
  std::uint32_t code = 0;
  std::uint32_t least = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1, code = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3, code = lead & 0x07, least = 0x10000;
  } else {
    return 0;  // a continuation byte first, an overlong two-byte lead, or beyond U+10FFFF
  }
  if (text.size() < more + 1) return 0;
  for (std::size_t i = 1; i <= more; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (p[i] & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return more + 1;
}

}  // namespace

void AppendPlainField(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  while (!text.empty()) {
    // A run of printable ASCII, nearly every byte of a batch, copied as one.
    std::size_t plain = 0;
    while (plain < text.size()) {
      const auto b = static_cast<unsigned char>(text[plain]);
      if (b < 0x20 || b >= 0x7F || b == '\\') break;
      ++plain;
    }
    if (plain > 0) {
      out.append(text.substr(0, plain));
      text.remove_prefix(plain);
      continue;
    }
    const char c = text[0];
    const auto byte = static_cast<unsigned char>(c);
    std::size_t taken = 1;
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      case '\\': out += "\\\\"; break;
      default:
        taken = byte < 0x20 || byte == 0x7F ? 0 : Utf8SequenceAt(text);
        if (taken == 0) {
          const char escape[4] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
          out.append(escape, 4);
          taken = 1;
        } else {
          out.append(text.substr(0, taken));
        }
    }
    text.remove_prefix(taken);
  }
}

bool IsUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t taken = Utf8SequenceAt(text);
    if (taken == 0) return false;
    text.remove_prefix(taken);
  }
  return true;
}

namespace {

void AppendBase64(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  for (; left >= 3; left -= 3, p += 3) {
    const std::uint32_t v = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    const char group[4] = {kDigits[v >> 18], kDigits[v >> 12 & 63], kDigits[v >> 6 & 63],
                           kDigits[v & 63]};
    out.append(group, 4);
  }
  if (left > 0) {
    const std::uint32_t v = std::uint32_t{p[0]} << 16 | (left == 2 ? std::uint32_t{p[1]} << 8 : 0);
    const char group[4] = {kDigits[v >> 18], kDigits[v >> 12 & 63],
                           left == 2 ? kDigits[v >> 6 & 63] : '=', '='};
    out.append(group, 4);
  }
}

}  // namespace

void AppendJsonText(std::string& out, std::string_view text) {
  if (!IsUtf8(text)) {
    out += R"({"bytes":")";
    AppendBase64(out, text);
    out += "\"}";
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      const char escape[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 15]};
      out.append(escape, 6);
    } else {
      out += c;
    }
  }
  out += '"';
}

std::string Wrapped(std::string_view text, std::size_t indent, std::size_t column) {
  constexpr std::size_t kWidth = 80;
  constexpr std::size_t kLeast = 2;  // the indent of a word too long for the others' lines
  const std::size_t start = column;
  bool alone = false;  // the last word was too long: the next starts a line
  std::string out;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    // Columns as a terminal counts them: UTF-8 continuation bytes take none.
    const auto width = static_cast<std::size_t>(std::count_if(word.begin(), word.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
    const bool first = column == start;
    // A word that does not fit goes to the next line, the first one too where the line began
    // further in than the indent (an error message's first word stays where the line starts).
    if (alone || ((!first || start >= indent) && column + (first ? 0 : 1) + width > kWidth)) {
      // A word too long even there (a long path) stands alone, from two blanks.
      alone = indent > kLeast && indent + width > kWidth;
      const std::size_t at = alone ? kLeast : indent;
      out += '\n';
      out.append(at, ' ');
      column = at;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += width;
  }
  return out + '\n';
}

std::string WrappedMessage(std::string_view message) { return Wrapped(message, 2); }

}  // namespace tarvek::host
