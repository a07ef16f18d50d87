// The DateTimeString: a date and a clock time at fixed character positions of an 8-bit,
// zero-ended text, as in "1999-12-31 23:59:59". Any character may stand at a separator position and
// anything may follow position 18; the text is read only up to its terminating zero. This is the
// general reader, field by field, for every text; the formula functions put a one-pass reader of
// the common text before it, which gives the same for the texts it takes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/calendar/calendar.h"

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

// The general reader of a whole text of `length` characters before its zero (at most 19): the
// day number of its date fields (DateToDayNumber) and the seconds of its clock fields
// (SecondsOfDay), each field's low 16 bits as the host's interface has always taken them.
inline std::int32_t DayNumberOfText(const char* text, std::size_t length) noexcept;
inline std::int32_t SecondsOfText(const char* text, std::size_t length) noexcept;

namespace detail {

struct ClockFields {
  std::int32_t hour, minute, second;
};

struct DateFields {
  std::int32_t year, month, day;
};

// The three time fields. Each field is read only after every character before it has been seen to
// be non-zero, so the text is never read past its terminating zero.
inline ClockFields ReadClock(const char* text, std::size_t length) noexcept {
  return ClockFields{ReadFieldWithin(text, length, kHourOffset, kFieldWidth),
                     ReadFieldWithin(text, length, kMinuteOffset, kFieldWidth),
                     ReadFieldWithin(text, length, kSecondOffset, kFieldWidth)};
}

inline DateFields ReadDate(const char* text, std::size_t length) noexcept {
  return DateFields{ReadFieldWithin(text, length, kYearOffset, kYearWidth),
                    ReadFieldWithin(text, length, kMonthOffset, kFieldWidth),
                    ReadFieldWithin(text, length, kDayOffset, kFieldWidth)};
}

// Fields wider than 16 bits do not occur (a field holds at most 4 characters); the casts keep the
// low 16 bits all the same, as the host's interface has always done.
inline std::int32_t SecondsOf(const ClockFields& f) noexcept {
  return SecondsOfDay(static_cast<std::uint16_t>(f.hour), static_cast<std::uint16_t>(f.minute),
                      static_cast<std::uint16_t>(f.second));
}

}  // namespace detail

inline std::int32_t DayNumberOfText(const char* text, std::size_t length) noexcept {
  const detail::DateFields f = detail::ReadDate(text, length);
  return DateToDayNumber(static_cast<std::int16_t>(f.year), static_cast<std::uint16_t>(f.month),
                         static_cast<std::uint16_t>(f.day));
}

inline std::int32_t SecondsOfText(const char* text, std::size_t length) noexcept {
  return detail::SecondsOf(detail::ReadClock(text, length));
}

}  // namespace tarvek
