// What the harness prints beside a raw value: the calendar date of a day number and the clock
// time of a count of seconds, by the host's own reckoning of the documented calendar (never the
// library's code); the exact text of a double.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tarvek::host {

struct CalendarDate {
  int year, month, day;
};

// The written date of a 4-character year (-999 to 9999) that DTSToDateTime reads back to exactly
// `day`: the inverse of the documented day numbers on the dates a text can hold. Where two written
// dates share a number, the one the calendar has is given: 20 October 1582 rather than the dropped
// 10 October, year 0 rather than its alias -1, 0-03-01 rather than 0-02-29. None for -1, for
// numbers outside the years a text can hold (day 0 is 1 January -4713), and for the numbers that
// negative years skip (where the count steps from the Julian Day Number less one to the number
// itself).
std::optional<CalendarDate> CalendarDateOf(std::int32_t day);

namespace detail {
// The general route of CalendarDateOf, for every day number: the written dates near an estimate
// searched for the one the host's reckoning gives that number. CalendarDateOf takes a direct
// formula from year 1 on; the two agree on every day number (tests/host/readings_test.cpp).
std::optional<CalendarDate> CalendarDateBySearch(std::int32_t day);
}  // namespace detail

// The date as the text's first 10 characters: "1999-12-31", "0000-01-01", "-999-01-01",
// "-099-03-01" (the sign inside the 4 characters of the year). Like the two below, it writes at
// `at` and returns the end of what it wrote: a batch makes each row's short parts in one buffer.
char* PutDateText(char* at, const CalendarDate& date);

// The reading of a day number: its date text, "no valid date" for -1, or "no text reads back to
// this day"; at most kDayReadingRoom bytes. `date` tells whether it is a date text.
inline constexpr std::size_t kDayReadingRoom = 30;
char* PutDayReading(char* at, std::int32_t day, bool& date);

// "23:59:59" for 0 to 86399 seconds; nothing (`at` itself) for counts outside one day.
char* PutClockText(char* at, std::int32_t seconds);

// The shortest text that reads back as exactly this double ("8639900", "0.1", "-0"), as a string
// or written at `at` (at most kNumberRoom bytes: "-1.7976931348623157e+308").
inline constexpr std::size_t kNumberRoom = 24;
std::string NumberText(double value);
char* PutNumberText(char* at, double value);
// The same for a Number as its 8 bytes (a result area as the library left it), read as bits: a
// double passed by value goes through the x87 unit and back on the way.
char* PutNumberText(char* at, const std::uint8_t* bytes);

}  // namespace tarvek::host
