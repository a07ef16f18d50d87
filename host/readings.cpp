// Readings of raw values for a person. The calendar reading searches the few written dates near
// an estimate and keeps the one whose day number matches, so it follows DateToDayNumber exactly,
// quirks included, instead of restating its formula.
#include "host/readings.h"

#include <charconv>
#include <cstdio>

#include "datetime/calendar.h"

namespace tarvek::host {
namespace {

constexpr std::int32_t kLastDay = 13689324;  // 32767-12-31

bool InDroppedDays(int year, int month, int day) {
  return year == 1582 && month == 10 && day >= 5 && day <= 14;
}

}  // namespace

std::optional<CalendarDate> CalendarDateOf(std::int32_t day) {
  if (day < 0 || day > kLastDay) return std::nullopt;
  // 1 January of year 1 is day 1721423; years are about 365.25 days long.
  const int estimate = static_cast<int>((static_cast<long long>(day) - 1721423) * 4 / 1461) + 1;
  // Later years first: year 0 is found before its alias -1. Later months first: 0-03-01 before
  // 0-02-29, which shares its number.
  for (int year = std::min(estimate + 2, 32767); year >= std::max(estimate - 3, -4713); --year) {
    for (int month = 12; month >= 1; --month) {
      const std::int32_t first = DateToDayNumber(static_cast<std::int16_t>(year),
                                                 static_cast<std::uint16_t>(month), 1);
      if (first == kNoValidDate || day < first || day - first > 30) continue;
      int d = static_cast<int>(day - first) + 1;
      // The ten dropped days of October 1582 count as 15-24 October; give the day the calendar has.
      if (InDroppedDays(year, month, d)) d += 10;
      if (DateToDayNumber(static_cast<std::int16_t>(year), static_cast<std::uint16_t>(month),
                          static_cast<std::uint16_t>(d)) == day) {
        return CalendarDate{year, month, d};
      }
    }
  }
  return std::nullopt;
}

std::string DateText(const CalendarDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%04d-%02d-%02d", date.year < 0 ? "-" : "",
                date.year < 0 ? -date.year : date.year, date.month, date.day);
  return text;
}

std::optional<std::string> ClockText(std::int32_t seconds) {
  if (seconds < 0 || seconds >= 86400) return std::nullopt;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return std::string(text);
}

std::string NumberText(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return {text, result.ptr};
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string PlainField(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace tarvek::host
