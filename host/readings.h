// What the harness prints beside a raw value: the calendar date of a day number and the clock
// time of a count of seconds, by the library's own calendar rules; the exact text of a double; and
// the escapes of the plain and JSON output forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarvek::host {

struct CalendarDate {
  int year, month, day;
};

// The written date whose day number is `day`: the inverse of DateToDayNumber. Where two written
// dates share a number, the one the calendar has is given: 20 October 1582 rather than the dropped
// 10 October, year 0 rather than its alias -1, 0-03-01 rather than 0-02-29. None for -1 and for
// numbers no date reaches (below 0, above the last day of year 32767).
std::optional<CalendarDate> CalendarDateOf(std::int32_t day);

// "1999-12-31"; negative years with a sign ("-999-01-01").
std::string DateText(const CalendarDate& date);

// "23:59:59" for 0 to 86399 seconds; none for counts outside one day.
std::optional<std::string> ClockText(std::int32_t seconds);

// The shortest text that reads back as exactly this double ("8639900", "0.1", "-0").
std::string NumberText(double value);

// A JSON string literal; bytes 0x80 and above are read as Latin-1, since texts are 8-bit.
std::string JsonString(const std::string& text);

// Tabs, line ends and backslashes escaped, so that a value fills exactly one tab-separated column.
std::string PlainField(const std::string& text);

}  // namespace tarvek::host
