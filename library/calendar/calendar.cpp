// Day numbers of calendar dates, computed in integers only so that the result never depends on the
// floating-point precision or rounding mode that the calling process has set.
#include "library/calendar/calendar.h"
#include "library/calendar/calendar_detail.h"

namespace tarvek {
namespace {

// (y x 100 + m) x 100 + day at or above this value is in the Gregorian calendar.
constexpr std::int32_t kGregorianStart = 15821015;

}  // namespace

std::int32_t detail::DayNumberCore(std::int16_t year, std::uint16_t month,
                                   std::uint16_t day) noexcept {
  std::int32_t y = year;  // [-32768, 32767]
  if (y < 0) y += 1;      // written years 0 and -1 are the same year
  if (month <= 2) y -= 1;
  // y is in [-32768, 32767] again, so no product below leaves 32 bits.
  std::int32_t gregorian = 0;
  const std::int32_t m = month <= 2 ? month + 12 : month;  // [3, 14]
  if ((y * 100 + m) * 100 + day >= kGregorianStart) {
    const std::int32_t a = y / 100;  // [15, 327]
    gregorian = 2 - a + a / 4;
  }
  return 1461 * y / 4 + detail::kMonthTerm[month] + day + gregorian + detail::kEpochOffset;
}

std::int32_t detail::DateToDayNumberAnyYear(std::int16_t year, std::uint16_t month,
                                            std::uint16_t day) noexcept {
  if (year < -4713) return kNoValidDate;
  if (month < 1 || month > 12) return kNoValidDate;
  if (!detail::IsDayOfMonth(month, day, [year] { return IsLeapYear(year); })) return kNoValidDate;
  return DayNumberCore(year, month, day);
}

}  // namespace tarvek
