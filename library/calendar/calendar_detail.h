// The internals of calendar.h: the two routes from a date to its day number, their tables
// and the inline DateToDayNumber that chooses between them. calendar.h ends by including this
// header; only the library's own code, its unit tests and the benchmarks name it.
#pragma once

#include <cstdint>

// calendar.h includes this header after its own declarations (kNoValidDate, MonthLengthTable,
// DateToDayNumber), which the definitions below use; a file that names this header includes
// calendar.h before it.

namespace tarvek {

namespace detail {

// DateToDayNumber by the general route alone, for any year.
std::int32_t DateToDayNumberAnyYear(std::int16_t year, std::uint16_t month,
                                    std::uint16_t day) noexcept;

// Day number of a date already checked (month 1-12, day 1 to the month's length, year -4713 or
// later). Julian reckoning before 15 October 1582 (the ten days 5-14 October 1582 included),
// Gregorian from then on. Written years 0 and -1 are the same year; for a negative year after that
// shift which is not a multiple of 4 the result equals the Julian Day Number itself (1 January
// -4713 is day 0), one more than elsewhere. Exact for every 16-bit input.
std::int32_t DayNumberCore(std::int16_t year, std::uint16_t month, std::uint16_t day) noexcept;

// The day number of the Gregorian year 100 x century + year_of_century (century 15-327, so a
// year from 1583 on; year_of_century 0-99), month 1-12 and any day, or kNoValidDate for a day
// outside the month. The rare cases stay inline and take branches only, so that a caller keeps
// its registers.
inline std::int32_t GregorianDayNumber(std::uint32_t century, std::uint32_t year_of_century,
                                       std::uint32_t month, std::uint32_t day) noexcept;

// The day count is T(365.25 x y) + T(30.6001 x (m + 1)) + day + B + 1720994 (DayNumberCore), T
// cutting a product toward zero. Both products are done in integers, never in floating point:
// - 365.25 x y is exactly 1461 x y / 4, and integer division truncates toward zero as T does;
// - 30.6001 x (m + 1), for the months 3-14 that occur, lies at least 0.0004 away from the next
//   integer, so its truncation is a constant per month.
// kMonthTerm[month] is T(30.6001 x (m + 1)) with m = month + 12 for January and February (counted
// as months 13 and 14 of the year before), m = month otherwise: not a month's length.
inline constexpr std::int32_t kMonthTerm[13] = {0,   428, 459, 122, 153, 183, 214,
                                                244, 275, 306, 336, 367, 397};

// Day number of 1 January of written year -4713 under the count above.
inline constexpr std::int32_t kEpochOffset = 1720994;

// 1 for January and February, which count as months 13 and 14 of the year before; 0 otherwise.
inline constexpr std::uint32_t kYearsBack[13] = {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Whether `day` lies in `month` (1-12): February 29 only when `leap()` says so, which is asked
// only for a day past the month's common length. day - 1 wraps for day 0, so one unsigned
// comparison checks both ends of the month.
template <typename Leap>
constexpr bool IsDayOfMonth(std::uint32_t month, std::uint32_t day, Leap leap) noexcept {
  return day - 1 < MonthLengthTable[month] || (month == 2 && day == 29 && leap());
}

// The Gregorian day count from the century: with y = 100a + r (the year less kYearsBack),
// T(1461 y / 4) is exactly 36525a + T(1461 r / 4), and the century correction 2 - a + T(a / 4),
// which is 2 - T((3a + 3) / 4) (for a = 4k + r both take 3k + r off), depends on a alone. So a
// date costs two small table loads in place of two multiplications and a division, and a year
// read as two digit pairs need not be combined first.
struct CenturyReckoning {
  std::int32_t century_days[328];  // 36525a - T((3a + 3) / 4) + kEpochOffset + 2, a in [0, 327]
  std::uint16_t year_days[100];    // T(1461 r / 4), at most 36159
};

inline constexpr CenturyReckoning kCenturyReckoning = [] {
  CenturyReckoning r{};
  for (std::int32_t a = 0; a < 328; ++a)
    r.century_days[a] = 36525 * a - (3 * a + 3) / 4 + kEpochOffset + 2;
  for (std::int32_t i = 0; i < 100; ++i) r.year_days[i] = static_cast<std::uint16_t>(1461 * i / 4);
  return r;
}();

}  // namespace detail

inline std::int32_t detail::GregorianDayNumber(std::uint32_t century, std::uint32_t year_of_century,
                                               std::uint32_t month, std::uint32_t day) noexcept {
  // detail::IsDayOfMonth spelled out in its two steps, the second out of the common path: through
  // IsDayOfMonth the common text costs one instruction more per call (counted by callgrind).
  if (day - 1 >= MonthLengthTable[month]) [[unlikely]] {
    const bool leap = year_of_century % 4 == 0 && (year_of_century != 0 || century % 4 == 0);
    if (month != 2 || day != 29 || !leap) return kNoValidDate;
  }
  std::uint32_t a = century;
  std::uint32_t r = year_of_century - detail::kYearsBack[month];
  // January and February of a century's first year belong to the last year of the century before.
  if (year_of_century < detail::kYearsBack[month]) [[unlikely]] {
    a = century - 1;
    r = 99;
  }
  return detail::kCenturyReckoning.century_days[a] + detail::kCenturyReckoning.year_days[r] +
         detail::kMonthTerm[month] + static_cast<std::int32_t>(day);
}

inline std::int32_t DateToDayNumber(std::int16_t year, std::uint16_t month,
                                    std::uint16_t day) noexcept {
  if (year < 1583 || month < 1 || month > 12)
    return detail::DateToDayNumberAnyYear(year, month, day);
  const auto y = static_cast<std::uint32_t>(year);
  return detail::GregorianDayNumber(y / 100, y % 100, month, day);
}

}  // namespace tarvek
