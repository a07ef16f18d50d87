#include "host/harness/batch_text.h"

#include "host/harness/text_forms.h"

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

// Whether the input starts as UTF-16 without a mark: its first four units ASCII characters, the
// zero byte of each on the same side. -1 while too few bytes have come to tell.
int UnmarkedUtf16(std::string_view start, bool end) {
  constexpr std::size_t kUnits = 4;
  const auto ascii = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || b == '\n' || b == '\r' || (b >= 0x20 && b < 0x7F);
  };
  bool little = true;
  bool big = true;
  std::size_t i = 0;
  for (; i + 1 < start.size() && i < 2 * kUnits; i += 2) {
    little = little && ascii(start[i]) && start[i + 1] == '\0';
    big = big && start[i] == '\0' && ascii(start[i + 1]);
  }
  if (!little && !big) return 0;
  if (i < 2 * kUnits) return end ? 0 : -1;
  return 1;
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
    // Wait for enough bytes to tell, unless the input ends first.
    if (!end && start.size() < kUtf8Mark.size() &&
        (StartsWith(kUtf8Mark, start) || StartsWith(kLeMark, start) || StartsWith(kBeMark, start)))
      return;
    const int unmarked = UnmarkedUtf16(start, end);
    if (unmarked < 0) return;
    if (unmarked > 0) {
      encoding_ = kUnmarkedUtf16;
      held_.clear();
      return;
    }
    std::size_t mark = 0;
    if (StartsWith(start, kUtf8Mark)) {
      encoding_ = kUtf8WithMark, mark = kUtf8Mark.size();
    } else if (StartsWith(start, kLeMark)) {
      encoding_ = kUtf16Le, mark = kLeMark.size();
    } else if (StartsWith(start, kBeMark)) {
      encoding_ = kUtf16Be, mark = kBeMark.size();
    } else {
      encoding_ = kBytes;
    }
    rest = held_.substr(mark);
    held_.clear();
    raw = rest;
  }
  if (encoding_ == kUnmarkedUtf16) return;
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

bool BatchText::LineIsText(std::string_view line) const {
  return (encoding_ != kUtf16Le && encoding_ != kUtf16Be) || IsUtf8(line);
}

}  // namespace tarvek::host
