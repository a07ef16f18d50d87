// The DateTimeString: a date and a clock time at fixed character positions of an 8-bit,
// zero-ended text, as in "1999-12-31 23:59:59". Any character may stand at a separator position and
// anything may follow position 18; the text is read only up to its terminating zero. Two readers,
// side by side: the general one, field by field, for every text, and CanonicalText, one pass over
// the common text with a digit at every field position, which gives the same for the texts it
// takes and gives up on all others.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "datetime/calendar.h"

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

// Zero exactly at the characters '0'-'9', whatever the process's locale.
constexpr std::array<std::uint8_t, 256> NotDigitTable() noexcept {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t c = 0; c != table.size(); ++c) table[c] = (c - '0' <= 9) ? 0 : 1;
  return table;
}
inline constexpr std::array<std::uint8_t, 256> kNotDigit = NotDigitTable();

// From this year on every date is in the Gregorian calendar.
inline constexpr std::uint32_t kFirstGregorianYear = 1583;

}  // namespace detail

// The common text, "1999-12-31 23:59:59" with a digit at every field position, read in one pass.
// Each character is looked at only after the one before it was seen to be non-zero (a digit is
// never zero), so the pass stops at the terminating zero as the field reader does. Where a field
// holds anything but digits the pass gives up and the field reader takes the whole text; for
// texts it accepts it gives exactly what the field reader gives.
//
// Fields are combined from the characters as they stand, digit values plus '0', and the sum of
// all the '0's is taken off once per field: Horner's rule over characters needs no subtraction
// per digit.
class CanonicalText {
 public:
  explicit CanonicalText(const char* text) noexcept
      : p_(reinterpret_cast<const unsigned char*>(text)) {}

  // Whether the character at `i` is a digit; `c` holds it, '0' included. Two ways to tell, the
  // same answer: a comparison costs an instruction more, a table lookup a load more. The date's
  // digits are compared and the clock's looked up: fewer instructions than comparing all, and
  // measured as fast, where looking up all of them measured slower (twice the loads).
  bool Digit(std::size_t i, std::uint32_t& c) const noexcept {
    c = p_[i];
    return c - std::uint32_t{'0'} <= 9;
  }
  bool TableDigit(std::size_t i, std::uint32_t& c) const noexcept {
    c = p_[i];
    return detail::kNotDigit[c] == 0;
  }

  // Whether the separator at `i` is not the end of the text.
  [[nodiscard]] bool Continues(std::size_t i) const noexcept { return p_[i] != 0; }

  // Positions 0-10 when they hold a year of the Gregorian calendar alone (1583-9999) and a month
  // 1-12: the year as its century [15, 99] and its year in the century [0, 99], the day as
  // written [0, 99]. The two halves of the year are read side by side, neither waiting for the
  // other.
  bool GregorianDate(std::uint32_t& century, std::uint32_t& year_of_century, std::uint32_t& month,
                     std::uint32_t& day) const noexcept {
    std::uint32_t c0;
    std::uint32_t c1;
    std::uint32_t c2;
    std::uint32_t c3;
    if (!Digit(0, c0) || !Digit(1, c1) || !Digit(2, c2) || !Digit(3, c3)) return false;
    century = c0 * 10 + c1 - '0' * 11U;
    year_of_century = c2 * 10 + c3 - '0' * 11U;
    // 1583 and later: the century alone decides all but the 16th.
    if (century < detail::kFirstGregorianYear / 100 + 1 &&
        (century < detail::kFirstGregorianYear / 100 ||
         year_of_century < detail::kFirstGregorianYear % 100)) {
      return false;
    }
    if (!Continues(4) || !Digit(kMonthOffset, c0) || !Digit(6, c1)) return false;
    month = c0 * 10 + c1 - '0' * 11U;
    if (month - 1 >= 12 || !Continues(7) || !Digit(kDayOffset, c0) || !Digit(9, c1)) return false;
    day = c0 * 10 + c1 - '0' * 11U;
    return Continues(10);
  }

  // Positions 11-18: the count of seconds of hour, minute and second [0, 99] each, as
  // (((h1 h0 x 6 + m1) x 10 + m0) x 6 + s1) x 10 + s0: hours x 3600 + minutes x 60 + seconds.
  bool Clock(std::uint32_t& seconds) const noexcept {
    std::uint32_t h1;
    std::uint32_t h0;
    std::uint32_t m1;
    std::uint32_t m0;
    std::uint32_t s1;
    std::uint32_t s0;
    if (!TableDigit(kHourOffset, h1) || !TableDigit(12, h0) || !Continues(13) ||
        !TableDigit(kMinuteOffset, m1) || !TableDigit(15, m0) || !Continues(16) ||
        !TableDigit(kSecondOffset, s1) || !TableDigit(18, s0)) {
      return false;
    }
    std::uint32_t count = h1 * 10 + h0;
    count = count * 6 + m1;
    count = count * 10 + m0;
    count = count * 6 + s1;
    count = count * 10 + s0;
    seconds = count - '0' * (36000U + 3600U + 600U + 60U + 10U + 1U);
    return true;
  }

  // For the time alone the date positions need only be seen to be non-zero.
  [[nodiscard]] bool ReachesClock() const noexcept {
    for (std::size_t i = 0; i < kHourOffset; ++i) {
      if (p_[i] == 0) return false;
    }
    return true;
  }

 private:
  const unsigned char* p_;
};

inline std::int32_t DayNumberOfText(const char* text, std::size_t length) noexcept {
  const detail::DateFields f = detail::ReadDate(text, length);
  return DateToDayNumber(static_cast<std::int16_t>(f.year), static_cast<std::uint16_t>(f.month),
                         static_cast<std::uint16_t>(f.day));
}

inline std::int32_t SecondsOfText(const char* text, std::size_t length) noexcept {
  return detail::SecondsOf(detail::ReadClock(text, length));
}

}  // namespace tarvek
