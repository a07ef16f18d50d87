// The DateTimeString: a date and a clock time at fixed character positions of an 8-bit,
// zero-ended text, as in "1999-12-31 23:59:59". Any character may stand at a separator position and
// anything may follow position 18; the text is read only up to its terminating zero.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvek {

// Field positions: year 0-3, month 5-6, day 8-9, hour 11-12, minute 14-15, second 17-18.
inline constexpr std::size_t kYearOffset = 0, kYearWidth = 4;
inline constexpr std::size_t kMonthOffset = 5, kDayOffset = 8;
inline constexpr std::size_t kHourOffset = 11, kMinuteOffset = 14, kSecondOffset = 17;
inline constexpr std::size_t kFieldWidth = 2;
inline constexpr std::size_t kDateTimeStringLength = 19;

// Number of characters before the terminating zero, looking at no more than `limit` of them.
std::size_t BoundedLength(const char* text, std::size_t limit) noexcept;

// The value of the field of at most `width` characters at `offset`, in a text known to hold no
// zero among its first `length` characters; the field ends early at `length`, and a field that
// starts at or past it reads 0. The field is a decimal integer: leading white space (0x09-0x0D and
// 0x20) is skipped, one + or - may follow, then digits 0-9 up to the first other character. No
// digits read 0. The classes are fixed, whatever the process's locale: no byte of 0x80 or above is
// white space or a digit.
std::int32_t ReadFieldWithin(const char* text, std::size_t length, std::size_t offset,
                             std::size_t width) noexcept;

// The field of at most `width` characters at `offset` of a zero-ended text, never looking past
// its terminating zero. ReadField("  99-01-01", 0, 4) is 99.
inline std::int32_t ReadField(const char* text, std::size_t offset, std::size_t width) noexcept {
  return ReadFieldWithin(text, BoundedLength(text, offset + width), offset, width);
}

}  // namespace tarvek
