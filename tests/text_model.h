// A small independent model of how a date-time text is read, for comparing the library with on
// arbitrary input: each field is cut out as a person would cut it, read as blanks, one sign and
// digits, and the date goes to the independent calendar.
#pragma once

#include <cstdint>
#include <string>

#include "reference_calendar.h"

namespace model {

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
      reference::DayNumber(static_cast<std::int16_t>(Field(text, 0, 4)), u16(Field(text, 5, 2)),
                           u16(Field(text, 8, 2))),
      u16(Field(text, 11, 2)) * 3600 + u16(Field(text, 14, 2)) * 60 + u16(Field(text, 17, 2))};
}

}  // namespace model
