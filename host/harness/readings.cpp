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

void AppendDigits(std::string& out, unsigned value, int width) {
  char digits[8];
  for (int i = width - 1; i >= 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
  out.append(digits, static_cast<std::size_t>(width));
}

}  // namespace

std::optional<CalendarDate> CalendarDateOf(std::int32_t day) {
  constexpr std::int32_t kFirst = DayOf(kFirstTextYear, 1, 1);
  constexpr std::int32_t kLast = DayOf(kLastTextYear, 12, 31);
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

void AppendDateText(std::string& out, const CalendarDate& date) {
  if (date.year < 0) {
    out += '-';
    AppendDigits(out, static_cast<unsigned>(-date.year), 3);
  } else {
    AppendDigits(out, static_cast<unsigned>(date.year), 4);
  }
  out += '-';
  AppendDigits(out, static_cast<unsigned>(date.month), 2);
  out += '-';
  AppendDigits(out, static_cast<unsigned>(date.day), 2);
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
  AppendDigits(out, s / 3600, 2);
  out += ':';
  AppendDigits(out, s / 60 % 60, 2);
  out += ':';
  AppendDigits(out, s % 60, 2);
  return true;
}

std::string NumberText(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return {text, result.ptr};
}

}  // namespace tarvek::host
