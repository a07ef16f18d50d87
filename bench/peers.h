// What a user would reach for instead of TARVEK to get the same day number and seconds out of a
// date-time text, each a complete formula function through the same host frame: the C library's
// sscanf, the C++ stream's get_time, strtol or from_chars per field with a days-from-civil
// formula, the straightforward reading through the library's own field reader, and as the floor
// a loop that only reads and sums the 19 characters.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <sstream>

#include "library/calendar/calendar.h"
#include "library/calendar/calendar_detail.h"
#include "library/functions/date_time_string.h"
#include "library/records/host_records.h"

namespace bench {

// The era method for the proleptic Gregorian calendar, as date libraries reckon it: the day number
// of a date from 1583 on (the Julian Day Number less one).
constexpr std::int32_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;                                    // [0, 399]
  const int doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // [0, 365]
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;            // [0, 146096]
  return era * 146097 + doe - 719468 + 2440587;
}
static_assert(DaysFromCivil(1970, 1, 1) == 2440587 && DaysFromCivil(2000, 1, 1) == 2451544);

struct DaySeconds {
  std::int32_t day, seconds;
};

inline bool ValidGregorian(int y, int m, int d) {
  static const int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= (m == 2 && leap ? 29 : kLengths[m - 1]);
}

// The host's day number of a proleptic Gregorian date, by the era method (1970-01-01 is 2440587).

// The integer Julian Day Number of a Gregorian date (Fliegel and Van Flandern), less one.
inline std::int32_t JdnFormula(int y, int m, int d) {
  const int a = (m - 14) / 12;
  return (1461 * (y + 4800 + a)) / 4 + (367 * (m - 2 - 12 * a)) / 12 -
         (3 * ((y + 4900 + a) / 100)) / 4 + d - 32075 - 1;
}

inline DaySeconds Finish(int y, int m, int d, int h, int mi, int s,
                         std::int32_t (*days)(int, int, int)) {
  return {ValidGregorian(y, m, d) ? days(y, m, d) : -1, h * 3600 + mi * 60 + s};
}

inline DaySeconds BySscanf(const char* text) {
  int y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0;
  if (std::sscanf(text, "%4d%*c%2d%*c%2d%*c%2d%*c%2d%*c%2d", &y, &m, &d, &h, &mi, &s) != 6)
    return {-1, 0};
  return Finish(y, m, d, h, mi, s, JdnFormula);
}

inline DaySeconds ByGetTime(const char* text) {
  static thread_local std::istringstream stream;
  stream.clear();
  stream.str(text);
  std::tm tm{};
  stream >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S");
  if (stream.fail()) return {-1, 0};
  return Finish(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                DaysFromCivil);
}

inline DaySeconds ByStrtol(const char* text) {
  const auto field = [text](int offset) {
    return static_cast<int>(std::strtol(text + offset, nullptr, 10));
  };
  return Finish(field(0), field(5), field(8), field(11), field(14), field(17), DaysFromCivil);
}

inline DaySeconds ByFromChars(const char* text) {
  const auto field = [text](int offset, int width) {
    const char* p = text + offset;
    const char* end = p + width;
    while (p < end && *p == ' ') ++p;
    int value = 0;
    std::from_chars(p, end, value);
    return value;
  };
  return Finish(field(0, 4), field(5, 2), field(8, 2), field(11, 2), field(14, 2), field(17, 2),
                DaysFromCivil);
}

// The reading as first written: every field through ReadField, the date through the day-number
// formula with its calendar switch test.
inline DaySeconds Straightforward(const char* text) {
  using tarvek::ReadField;
  const auto u16 = [](std::int32_t v) { return static_cast<std::uint16_t>(v); };
  return {tarvek::detail::DateToDayNumberAnyYear(static_cast<std::int16_t>(ReadField(text, 0, 4)),
                                                 u16(ReadField(text, 5, 2)),
                                                 u16(ReadField(text, 8, 2))),
          tarvek::SecondsOfDay(u16(ReadField(text, 11, 2)), u16(ReadField(text, 14, 2)),
                               u16(ReadField(text, 17, 2)))};
}

// The floor: read the 19 characters (stopping at a zero) and sum them.
inline DaySeconds ReadOnly(const char* text) {
  std::int32_t sum = 0;
  for (int i = 0; i < 19 && text[i] != '\0'; ++i) sum += static_cast<unsigned char>(text[i]);
  return {sum, 0};
}

// Each reader as a formula function with the host frame: fetch argument 1, read, write 8 bytes.
template <DaySeconds (*Read)(const char*)>
std::int32_t TARVEK_STDCALL AsFormula(tarvek::CallBlock* block) noexcept {
  const tarvek::ArgumentNode* argument = tarvek::FetchArgument(block, 1);
  if (argument == nullptr) return tarvek::StatusMissingArgument;
  const DaySeconds r = Read(tarvek::LoadText(argument->value));
  tarvek::StoreInt32(block->result, r.day);
  tarvek::StoreInt32(block->result + 4, r.seconds);
  return tarvek::StatusOk;
}

struct Variant {
  const char* name;
  tarvek::FormulaFunction function;
  bool same_result;    // meant to give what TARVEK gives; the floor is not
  const char* reader;  // the reader's name, which the symbol of its formula function contains
};

inline const Variant kPeers[] = {
    {"as first written", AsFormula<Straightforward>, true, "Straightforward"},
    {"sscanf + Julian Day formula", AsFormula<BySscanf>, true, "BySscanf"},
    {"std::get_time", AsFormula<ByGetTime>, true, "ByGetTime"},
    {"strtol + days_from_civil", AsFormula<ByStrtol>, true, "ByStrtol"},
    {"from_chars + days_from_civil", AsFormula<ByFromChars>, true, "ByFromChars"},
    {"read the 19 bytes (floor)", AsFormula<ReadOnly>, false, "ReadOnly"},
};

}  // namespace bench
