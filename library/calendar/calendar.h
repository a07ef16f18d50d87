// Calendar and clock arithmetic on plain integers: calendar dates to day numbers, clock times to
// counts of seconds and back. A day number is the Julian Day Number minus 1 for every date of year
// 1 and later: 1 January 2000 is day 2451544, 4 October 1582 is 2299159, 15 October 1582 is
// 2299160.
//
// Two routes lead from a date to its day number (calendar_detail.h): DayNumberCore, the
// general one (either calendar, every 16-bit year), and GregorianDayNumber, the fast one for years
// from 1583 on, from two small tables. They agree on every input of the fast route, which the
// exhaustive tests show.
#pragma once

#include <cstdint>

namespace tarvek {

// Day number that stands for "no valid date".
inline constexpr std::int32_t kNoValidDate = -1;

// Days per month, indexed by month 1-12; slot 0 is not used. February holds the common-year length;
// the leap-year 29 is chosen per call.
inline constexpr std::uint16_t MonthLengthTable[13] = {0,  31, 28, 31, 30, 31, 30,
                                                       31, 31, 30, 31, 30, 31};

// Julian rule below 1582 (remainder by 4 taking the sign of the year, so -4 is leap and -1 is
// not), Gregorian rule from 1582 on. Applied to the year as written.
constexpr bool IsLeapYear(std::int16_t year) noexcept {
  if (year < 1582) return year % 4 == 0;
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Checks the date and returns its day number, or kNoValidDate for a year below -4713, a month
// outside 1-12 or a day outside the month. February 29 is accepted when the written year is a leap
// year (so 0-02-29 is accepted and counts as 0-03-01, while -1-02-29 is not).
inline std::int32_t DateToDayNumber(std::int16_t year, std::uint16_t month,
                                    std::uint16_t day) noexcept;

// hours x 3600 + minutes x 60 + seconds, neither reduced modulo 86400 nor range-checked; the
// largest result, 239923635, fits 32 bits.
constexpr std::int32_t SecondsOfDay(std::uint16_t hours, std::uint16_t minutes,
                                    std::uint16_t seconds) noexcept {
  return static_cast<std::int32_t>(seconds) + static_cast<std::int32_t>(hours) * 3600 +
         static_cast<std::int32_t>(minutes) * 60;
}

struct ClockParts {
  std::int16_t hours;
  std::int16_t minutes;
  std::int16_t seconds;
};

// Splits a count of seconds with division truncated toward zero and remainders taking the sign of
// the count (-1 gives 0, 0, -1); each part keeps only its low 16 bits (235929600 gives hours 0).
constexpr ClockParts SplitSeconds(std::int32_t count) noexcept {
  return ClockParts{static_cast<std::int16_t>(count / 3600),
                    static_cast<std::int16_t>((count / 60) % 60),
                    static_cast<std::int16_t>(count % 60)};
}

}  // namespace tarvek

// The routes behind DateToDayNumber and its inline definition; tests and benchmarks that check or
// time a route by itself include this header by name.
#include "library/calendar/calendar_detail.h"
