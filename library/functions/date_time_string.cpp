// Field reader of the DateTimeString, with its own character classes so that the host's locale
// never changes what a text means.
#include "library/functions/date_time_string.h"

namespace tarvek {
namespace {

constexpr bool IsBlank(unsigned char c) noexcept { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }

}  // namespace

std::size_t BoundedLength(const char* text, std::size_t limit) noexcept {
  std::size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}

std::int32_t ReadFieldWithin(const char* text, std::size_t length, std::size_t offset,
                             std::size_t width) noexcept {
  if (offset >= length) return 0;
  const std::size_t end = (length - offset < width) ? length : offset + width;
  std::size_t i = offset;
  while (i < end && IsBlank(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int32_t value = 0;  // at most 4 digits: [0, 9999]
  for (; i < end; ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
    if (digit > 9) break;
    value = value * 10 + static_cast<std::int32_t>(digit);
  }
  return negative ? -value : value;
}

}  // namespace tarvek
