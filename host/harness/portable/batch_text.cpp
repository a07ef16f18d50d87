#include "host/harness/portable/batch_text.h"

#include <algorithm>

#include "host/harness/portable/text_forms.h"

namespace tarvek::host {
namespace {

void AppendUtf8(std::string& out, std::uint32_t code) {
  // Code points of unpaired surrogates are written in the same 3-byte pattern, which no UTF-8
  // reader accepts: the line is then known not to be text.
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// What the zero bytes of the first bytes of an input without a mark (its first line at least)
// say of it. Text in UTF-8 has none, or few; UTF-16 has one in each unit of a Latin
// character, always on the same side (odd offsets little-endian, even ones big-endian), whatever
// the first character is; UTF-32 has at least two in every unit of four.
BatchText::Encoding UnmarkedEncoding(std::string_view line) {
  std::size_t zeros[4] = {};
  for (std::size_t i = 0; i < line.size(); ++i)
    if (line[i] == '\0') ++zeros[i % 4];
  const std::size_t quads = line.size() / 4;
  const std::size_t all = zeros[0] + zeros[1] + zeros[2] + zeros[3];
  // Three zero bytes at least: "ab\0\0" is no character of UTF-32.
  // Every unit of four with zero bytes where a character below U+10000 has them.
  bool utf32le = quads > 0 && all >= 3;
  bool utf32be = utf32le;
  for (std::size_t q = 0; q < quads; ++q) {
    const std::string_view unit = line.substr(4 * q, 4);
    utf32le = utf32le && unit[2] == '\0' && unit[3] == '\0';
    utf32be = utf32be && unit[0] == '\0' && unit[1] == '\0';
  }
  if (utf32le || utf32be) return BatchText::kUtf32;
  // A NUL byte or two in a line of UTF-8 is the line's own (an error row of its own).
  const std::size_t even = zeros[0] + zeros[2];
  const std::size_t odd = zeros[1] + zeros[3];
  const std::size_t units = (line.size() + 1) / 2;
  // Two zero bytes at least, in every other unit or more, and none on the other side.
  if ((even == 0 && odd >= 2 && 2 * odd >= units) || (odd == 0 && even >= 2 && 2 * even >= units))
    return BatchText::kUnmarkedUtf16;
  return BatchText::kBytes;
}

}  // namespace

void BatchText::Decode(std::string_view raw, bool end, std::string& into) {
  std::string rest;  // the bytes after a mark, once the encoding is known
  if (encoding_ == kUndecided) {
    held_.append(raw);
    const std::string_view start = held_;
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    constexpr std::string_view kLeMark = "\xFF\xFE";
    constexpr std::string_view kBeMark = "\xFE\xFF";
    constexpr std::string_view kUtf32LeMark{"\xFF\xFE\0\0", 4};
    constexpr std::string_view kUtf32BeMark{"\0\0\xFE\xFF", 4};
    // Wait for enough bytes to tell the marks apart, unless the input ends first.
    if (!end && start.size() < kUtf32LeMark.size() &&
        (StartsWith(kUtf8Mark, start) || StartsWith(kUtf32LeMark, start) ||
         StartsWith(kBeMark, start) || StartsWith(kUtf32BeMark, start)))
      return;
    std::size_t mark = 0;
    if (StartsWith(start, kUtf32LeMark) || StartsWith(start, kUtf32BeMark)) {
      encoding_ = kUtf32;
    } else if (StartsWith(start, kUtf8Mark)) {
      encoding_ = kUtf8WithMark, mark = kUtf8Mark.size();
    } else if (StartsWith(start, kLeMark)) {
      encoding_ = kUtf16Le, mark = kLeMark.size();
    } else if (StartsWith(start, kBeMark)) {
      encoding_ = kUtf16Be, mark = kBeMark.size();
    } else {
      // No mark: the bytes that have come once the first line has (or the input has ended, or
      // they are many) tell; a pipe's first line is answered without waiting for a second.
      constexpr std::size_t kLongest = 4096;
      if (start.find('\n') == std::string_view::npos && !end && start.size() < kLongest) return;
      encoding_ = UnmarkedEncoding(start.substr(0, kLongest));
    }
    if (encoding_ == kUtf32 || encoding_ == kUnmarkedUtf16) {
      held_.clear();
      return;
    }
    rest = held_.substr(mark);
    held_.clear();
    raw = rest;
  }
  if (encoding_ == kUnmarkedUtf16 || encoding_ == kUtf32) return;
  if (encoding_ == kBytes || encoding_ == kUtf8WithMark) {
    into.append(raw);
    return;
  }
  DecodeUtf16(raw, end, into);
}

void BatchText::DecodeUtf16(std::string_view raw, bool end, std::string& into) {
  std::string_view bytes = raw;
  if (!held_.empty()) {
    held_.append(raw);
    bytes = held_;
  }
  std::size_t i = 0;
  for (; i + 2 <= bytes.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    const auto unit =
        static_cast<std::uint16_t>(encoding_ == kUtf16Le ? b0 | b1 << 8 : b1 | b0 << 8);
    if (highSurrogate_ != 0) {
      const std::uint16_t high = highSurrogate_;
      highSurrogate_ = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        AppendUtf8(into, 0x10000 + ((high - 0xD800U) << 10) + (unit - 0xDC00U));
        continue;
      }
      AppendUtf8(into, high);  // a first half without its second
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      highSurrogate_ = unit;
    } else {
      AppendUtf8(into, unit);  // a second half alone comes out as no UTF-8, as above
    }
  }
  std::string left(bytes.substr(i));
  held_ = std::move(left);
  if (end) {
    if (highSurrogate_ != 0) AppendUtf8(into, highSurrogate_);
    if (!held_.empty()) into += '\xFF';  // half a unit
    highSurrogate_ = 0;
    held_.clear();
  }
}

}  // namespace tarvek::host
