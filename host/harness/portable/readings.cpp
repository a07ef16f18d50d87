// Readings of raw values for a person. The calendar reading searches the written dates near an
// estimate and keeps the one whose day number the host's own reckoning gives, quirks included; it
// never asks the library's code, so a library that drops or shifts a date shows a reading that
// disagrees with the text typed.
#include "host/harness/portable/readings.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

#include "host/contract/reckoning.h"
#include "host/harness/portable/digits.h"

namespace tarvek::host {
namespace {

constexpr int kFirstTextYear = -999;  // a year field holds 4 characters
constexpr int kLastTextYear = 9999;

constexpr std::int32_t kNoValidDate = -1;

constexpr std::int32_t DayOf(int year, int month, int day) {
  return reckoning::DayNumber(year, month, day);
}

constexpr std::int32_t kFirstDay = DayOf(kFirstTextYear, 1, 1);
constexpr std::int32_t kLastDay = DayOf(kLastTextYear, 12, 31);

// The fast route, from 1 January of year 1 (day 1721423) on, where every day number is the Julian
// Day Number less 1 and names one date: the civil date of that Julian Day Number, Julian before
// 15 October 1582 (JDN 2299161), Gregorian from then on (the ten days 5-14 October, which share
// their numbers with 15-24 October, read as the dates the calendar has). March-based years, as
// the host's reckoning counts them; all in 32 bits, no loop.
constexpr std::int32_t kYearOneDay = 1721423;
constexpr std::int32_t kGregorianJdn = 2299161;

// Multiplications and shifts in place of divisions: each quotient below is exact over the range
// it is used on (checked against the general route on every day number: the test
// tests/host/readings_test.cpp).
CalendarDate FromMarchDays(std::uint32_t yearsBefore, std::uint32_t dayOfYear) {
  const std::uint32_t n = 2141 * dayOfYear + 197913;  // month in the high half, March is 3
  const std::uint32_t month = n >> 16;                // [3, 14]
  const std::uint32_t day = (n & 0xFFFF) / 2141 + 1;  // [1, 31]
  const bool next = dayOfYear >= 306;                 // January and February: the next year
  return {static_cast<int>(yearsBefore + (next ? 1 : 0)),
          static_cast<int>(next ? month - 12 : month), static_cast<int>(day)};
}

CalendarDate FromYearOne(std::int32_t day) {
  const std::int32_t jdn = day + 1;
  if (jdn >= kGregorianJdn) {
    // Days since 1 March of year 0, Gregorian; centuries of 36524.25 days, then years of 365.25
    // within the century, as one 64-bit product whose high half is the year.
    const auto z = static_cast<std::uint32_t>(jdn - 1721120);
    const std::uint32_t n = 4 * z + 3;
    const std::uint32_t century = n / 146097;
    const std::uint64_t p = std::uint64_t{2939745} * ((n % 146097) | 3);
    const auto yearOfCentury = static_cast<std::uint32_t>(p >> 32);
    const std::uint32_t dayOfYear = static_cast<std::uint32_t>(p) / 2939745 / 4;
    return FromMarchDays(100 * century + yearOfCentury, dayOfYear);
  }
  const auto z = static_cast<std::uint32_t>(jdn - 1721118);  // days since 1 March of year 0, Julian
  const std::uint32_t n = 4 * z + 3;
  return FromMarchDays(n / 1461, n % 1461 / 4);  // years of 365.25 days
}

}  // namespace

namespace detail {

std::optional<CalendarDate> CalendarDateBySearch(std::int32_t day) {
  constexpr std::int32_t kFirst = kFirstDay;
  constexpr std::int32_t kLast = kLastDay;
  if (day < kFirst || day > kLast) return std::nullopt;
  // 1 January of year 1 is day 1721423 and years are about 365.25 days long; the estimate is
  // within a year either way. Later years first, so that year 0 is found before its alias -1.
  const int estimate = static_cast<int>((static_cast<long long>(day) - 1721423) * 4 / 1461) + 1;
  int year = std::min(estimate + 2, kLastTextYear);
  std::int32_t january = DayOf(year, 1, 1);
  while (january > day && year > kFirstTextYear) january = DayOf(--year, 1, 1);
  // No month has fewer than 28 days, so this month is at or after the one sought. Later months
  // first, so that 0-03-01 is found before 0-02-29, which shares its number.
  int month = std::min(12, static_cast<int>(day - january) / 28 + 1);
  std::int32_t first = DayOf(year, month, 1);
  while (first > day) first = DayOf(year, --month, 1);
  int d = static_cast<int>(day - first) + 1;
  // From 15 October 1582 the count runs on the Gregorian calendar, which lacks 5-14 October: the
  // day the calendar has is ten later than the count from 1 October gives.
  if (year == 1582 && month == 10 && d >= 5) d += 10;
  if (DayOf(year, month, d) != day) return std::nullopt;  // a number that this year skips
  return CalendarDate{year, month, d};
}

}  // namespace detail

std::optional<CalendarDate> CalendarDateOf(std::int32_t day) {
  if (day >= kYearOneDay && day <= kLastDay) return FromYearOne(day);
  return detail::CalendarDateBySearch(day);
}

char* PutDateText(char* at, const CalendarDate& date) {
  if (date.year < 0) {
    at[0] = '-';
    PutDigits(at + 1, static_cast<unsigned>(-date.year), 3);
  } else {
    PutDigits(at, static_cast<unsigned>(date.year), 4);
  }
  at[4] = '-';
  PutDigits(at + 5, static_cast<unsigned>(date.month), 2);
  at[7] = '-';
  PutDigits(at + 8, static_cast<unsigned>(date.day), 2);
  return at + 10;
}

char* PutDayReading(char* at, std::int32_t day, bool& date) {
  static constexpr char kNoDate[] = "no valid date";
  static constexpr char kNoText[] = "no text reads back to this day";
  static_assert(sizeof kNoText - 1 <= kDayReadingRoom, "the longest reading fits its room");
  date = false;
  if (day == kNoValidDate) return std::copy(kNoDate, kNoDate + sizeof kNoDate - 1, at);
  if (const auto found = CalendarDateOf(day)) {
    date = true;
    return PutDateText(at, *found);
  }
  return std::copy(kNoText, kNoText + sizeof kNoText - 1, at);
}

char* PutClockText(char* at, std::int32_t seconds) {
  if (seconds < 0 || seconds >= 86400) return at;
  const auto s = static_cast<unsigned>(seconds);
  PutDigits(at, s / 3600, 2);
  at[2] = ':';
  PutDigits(at + 3, s / 60 % 60, 2);
  at[5] = ':';
  PutDigits(at + 6, s % 60, 2);
  return at + 8;
}

namespace {

// The magnitude of `value` when it is a whole number below 2^31 and not -0 (a count of seconds),
// read from its bits: a conversion to an integer on the x87 unit changes its rounding mode twice,
// which takes longer than the rest of the row's number.
std::optional<std::uint32_t> WholeMagnitude(std::uint64_t bits, bool& negative) {
  negative = (bits >> 63) != 0;
  if (bits == 0) return 0U;
  const int exponent = static_cast<int>(bits >> 52 & 0x7FF) - 1023;  // 2^exponent <= |value|
  if (exponent < 0 || exponent > 30) return std::nullopt;
  const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
  const int fraction = 52 - exponent;  // the bits after the point
  if ((mantissa & ((std::uint64_t{1} << fraction) - 1)) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(mantissa >> fraction);
}

}  // namespace

char* PutNumberText(char* at, double value) {
  std::uint8_t bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  return PutNumberText(at, bytes);
}

char* PutNumberText(char* at, const std::uint8_t* bytes) {
  std::uint64_t bits;
  std::memcpy(&bits, bytes, sizeof bits);
  // A whole number of 32 bits (a count of seconds) without the general search for the shortest
  // digits: they are its own digits less its trailing zeros, written plain, or as d.ddde+XX where
  // that is shorter, as to_chars writes them (the plain form on a tie).
  bool negative = false;
  if (const std::optional<std::uint32_t> whole = WholeMagnitude(bits, negative)) {
    const std::uint32_t u = *whole;
    const std::size_t digits = DigitCount(u);
    std::size_t zeros = 0;
    std::uint32_t significant = u;
    for (; significant != 0 && significant % 10 == 0; significant /= 10) ++zeros;
    const std::size_t kept = digits - zeros;
    if (negative) *at++ = '-';
    if (digits <= kept + (kept > 1 ? 1 : 0) + 4) return PutDigits(at, u, digits);
    PutDigits(at, significant, kept);  // then the point after the first digit, where more come
    if (kept > 1) {
      std::memmove(at + 2, at + 1, kept - 1);
      at[1] = '.';
      at += kept + 1;
    } else {
      at += 1;
    }
    *at++ = 'e', *at++ = '+';
    return PutDigits(at, static_cast<std::uint32_t>(digits - 1), 2);
  }
  double value;
  std::memcpy(&value, bytes, sizeof value);
  return std::to_chars(at, at + kNumberRoom, value).ptr;
}

std::string NumberText(double value) {
  char text[kNumberRoom];
  return {text, PutNumberText(text, value)};
}

}  // namespace tarvek::host
