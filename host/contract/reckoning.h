// The host's own reckoning of what TARVEK gives, written from the calendar and text rules rather
// than from the library's formula, for check's known answers and the tests alike:
// - Julian Day Numbers by counting days in March-based years (Julian calendar before 15 October
//   1582, the ten days 5-14 October counted in Julian reckoning; Gregorian from then on), then the
//   library's conventions for written years laid over them;
// - a model of how a date-time text is read: each field cut out as a person would cut it, read as
//   blanks, one sign and digits, the date to the calendar above;
// - DateTimeToSeconds: the count split into hours, minutes and seconds, each widened from 16 bits.
#pragma once

#include <cstdint>
#include <string>

namespace tarvek::host::reckoning {

constexpr long long FloorDiv(long long a, long long b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days from the March-based year start to the first of the month: Mar 0, Apr 31, ... Feb 337.
constexpr long long DaysBeforeMonth(int month) {
  const int m = (month + 9) % 12;  // March is 0
  return (153 * m + 2) / 5;
}

// Julian Day Number of an astronomical year (0 is 1 BC), month and day, Julian calendar.
constexpr long long JulianCalendarJdn(long long year, int month, int day) {
  const long long y = year - (month <= 2);
  return 365 * y + FloorDiv(y, 4) + DaysBeforeMonth(month) + day - 1 + 1721118;
}

// The same in the Gregorian calendar.
constexpr long long GregorianCalendarJdn(long long year, int month, int day) {
  const long long y = year - (month <= 2);
  return 365 * y + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400) + DaysBeforeMonth(month) +
         day - 1 + 1721120;
}

constexpr bool JulianLeap(long long year) { return FloorDiv(year, 4) * 4 == year; }

// The leap rule on the year as written: Julian below 1582, Gregorian from 1582.
constexpr bool WrittenLeap(int year) {
  if (year < 1582) return year % 4 == 0;
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int WrittenMonthLength(int year, int month) {
  constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && WrittenLeap(year) ? 29 : kLengths[month - 1];
}

// The library's day number of a written date, or -1 where it gives none.
// - Years below -4713, months outside 1-12 and days outside the written year's month give -1.
// - For year 1 and later: the Julian Day Number less 1.
// - Written years 0 and -1 both name astronomical year 0, -2 names -1, and so on. A 29 February
//   that the written rule accepts but the Julian calendar lacks (-4-02-29: astronomical -3) counts
//   as the 1 March after it.
// - Below year 1 the day is the JDN less 1 when the March-based year (the astronomical year, one
//   less for January and February) is zero or a negative multiple of 4, and the JDN itself
//   otherwise.
constexpr std::int32_t DayNumber(int written_year, int month, int day) {
  if (written_year < -4713 || month < 1 || month > 12) return -1;
  if (day < 1 || day > WrittenMonthLength(written_year, month)) return -1;
  const long long year = written_year < 0 ? written_year + 1 : written_year;
  const bool gregorian =
      written_year > 1582 || (written_year == 1582 && (month > 10 || (month == 10 && day >= 15)));
  long long jdn;
  if (gregorian) {
    jdn = GregorianCalendarJdn(year, month, day);
  } else if (month == 2 && day == 29 && !JulianLeap(year)) {
    jdn = JulianCalendarJdn(year, 3, 1);
  } else {
    jdn = JulianCalendarJdn(year, month, day);
  }
  const long long march_year = year - (month <= 2);
  const bool minus_one = march_year >= 0 || march_year % 4 == 0;
  return static_cast<std::int32_t>(minus_one ? jdn - 1 : jdn);
}

// --- the text

// At most `width` characters from `offset` of the text (the characters before its zero).
inline std::int32_t Field(const std::string& text, std::size_t offset, std::size_t width) {
  if (offset >= text.size()) return 0;
  const std::string field = text.substr(offset, width);
  std::size_t i = field.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string::npos) return 0;
  int sign = 1;
  if (field[i] == '+' || field[i] == '-') sign = field[i++] == '-' ? -1 : 1;
  std::int32_t value = 0;
  while (i < field.size() && field[i] >= '0' && field[i] <= '9')
    value = value * 10 + (field[i++] - '0');
  return sign * value;
}

struct DateTime {
  std::int32_t day, seconds;
};

// What DTSToDateTime gives for the text; its seconds are what DTSToTimeField gives. Fields go to
// the calendar and the clock as 16-bit values: the year signed, everything else unsigned.
inline DateTime Read(const std::string& text) {
  const auto u16 = [](std::int32_t v) { return static_cast<int>(static_cast<std::uint16_t>(v)); };
  return DateTime{
      DayNumber(static_cast<std::int16_t>(Field(text, 0, 4)), u16(Field(text, 5, 2)),
                u16(Field(text, 8, 2))),
      u16(Field(text, 11, 2)) * 3600 + u16(Field(text, 14, 2)) * 60 + u16(Field(text, 17, 2))};
}

// What DateTimeToSeconds gives for a count of seconds: the parts of the count (division toward
// zero) cut to 16 bits and widened as unsigned, ((hours x 60 + minutes) x 60 + seconds) x 100.
// Every value is a whole number below 2^53, so the double is exact.
inline double HundredfoldSeconds(std::int32_t count) {
  const auto part = [](std::int32_t v) {
    return static_cast<double>(static_cast<std::uint16_t>(v));
  };
  return ((part(count / 3600) * 60 + part(count / 60 % 60)) * 60 + part(count % 60)) * 100;
}

}  // namespace tarvek::host::reckoning
