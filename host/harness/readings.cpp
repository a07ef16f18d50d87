// Readings of raw values for a person. The calendar reading searches the written dates near an
// estimate and keeps the one whose day number the host's own reckoning gives, quirks included; it
// never asks the library's code, so a library that drops or shifts a date shows a reading that
// disagrees with the text typed.
#include "host/harness/readings.h"

#include <algorithm>
#include <charconv>

#include "host/contract/reckoning.h"

namespace tarvek::host {
namespace {

constexpr int kFirstTextYear = -999;  // a year field holds 4 characters
constexpr int kLastTextYear = 9999;

constexpr std::int32_t kNoValidDate = -1;

constexpr std::int32_t DayOf(int year, int month, int day) {
  return reckoning::DayNumber(year, month, day);
}

// Digits written into `at`, right to left, `width` of them.
void PutDigits(char* at, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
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

CalendarDate FromMarchDays(std::int32_t yearsBefore, std::int32_t dayOfYear) {
  const std::int32_t mp = (5 * dayOfYear + 2) / 153;          // [0, 11], March is 0
  const std::int32_t d = dayOfYear - (153 * mp + 2) / 5 + 1;  // [1, 31]
  const std::int32_t m = mp < 10 ? mp + 3 : mp - 9;           // [1, 12]
  return {static_cast<int>(yearsBefore + (m <= 2 ? 1 : 0)), static_cast<int>(m),
          static_cast<int>(d)};
}

CalendarDate FromYearOne(std::int32_t day) {
  const std::int32_t jdn = day + 1;
  if (jdn >= kGregorianJdn) {
    const std::int32_t z = jdn - 1721120;       // days since 1 March of year 0, Gregorian
    const std::int32_t era = z / 146097;        // [3, 24]
    const std::int32_t doe = z - era * 146097;  // [0, 146096]
    const std::int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
    const std::int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
    return FromMarchDays(era * 400 + yoe, doy);
  }
  const std::int32_t z = jdn - 1721118;               // days since 1 March of year 0, Julian
  const std::int32_t cycle = z / 1461;                // [0, 395]: four years each
  const std::int32_t doc = z - cycle * 1461;          // [0, 1460]
  const std::int32_t yoc = (doc - doc / 1460) / 365;  // [0, 3]
  return FromMarchDays(cycle * 4 + yoc, doc - 365 * yoc);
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

void AppendDateText(std::string& out, const CalendarDate& date) {
  // Made whole and appended once: a batch writes millions of them.
  char text[10];
  if (date.year < 0) {
    text[0] = '-';
    PutDigits(text + 1, static_cast<unsigned>(-date.year), 3);
  } else {
    PutDigits(text, static_cast<unsigned>(date.year), 4);
  }
  text[4] = '-';
  PutDigits(text + 5, static_cast<unsigned>(date.month), 2);
  text[7] = '-';
  PutDigits(text + 8, static_cast<unsigned>(date.day), 2);
  out.append(text, sizeof text);
}

bool AppendDayReading(std::string& out, std::int32_t day) {
  if (day == kNoValidDate) {
    out += "no valid date";
  } else if (const auto date = CalendarDateOf(day)) {
    AppendDateText(out, *date);
    return true;
  } else {
    out += "no text reads back to this day";
  }
  return false;
}

bool AppendClockText(std::string& out, std::int32_t seconds) {
  if (seconds < 0 || seconds >= 86400) return false;
  const auto s = static_cast<unsigned>(seconds);
  char text[8] = {'0', '0', ':', '0', '0', ':', '0', '0'};
  PutDigits(text, s / 3600, 2);
  PutDigits(text + 3, s / 60 % 60, 2);
  PutDigits(text + 6, s % 60, 2);
  out.append(text, sizeof text);
  return true;
}

std::string NumberText(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return {text, result.ptr};
}

}  // namespace tarvek::host
