// Day numbers of calendar dates, computed in integers only so that the result never depends on the
// floating-point precision or rounding mode that the calling process has set.
#include "datetime/calendar.h"

namespace tarvek {
namespace {

// The day count is defined as T(365.25 x y) + T(30.6001 x (m + 1)) + day + B + 1720994, T cutting
// a product toward zero. Both products are done here without floating point:
// - 365.25 x y is exactly 1461 x y / 4, and integer division truncates toward zero as T does;
// - 30.6001 x (m + 1), for the months 3-14 that occur, lies at least 0.0004 away from the next
//   integer, so its truncation is a constant per month.
// kMonthDays[month] is T(30.6001 x (m + 1)) with m = month + 12 for January and February (counted
// as months 13 and 14 of the year before), m = month otherwise.
constexpr std::int32_t kMonthDays[13] = {0,   428, 459, 122, 153, 183, 214,
                                         244, 275, 306, 336, 367, 397};

// Day number of 1 January of written year -4713 under the definition above.
constexpr std::int32_t kEpochOffset = 1720994;

// (y x 100 + m) x 100 + day at or above this value is in the Gregorian calendar.
constexpr std::int32_t kGregorianStart = 15821015;

}  // namespace

std::int32_t DayNumberCore(std::int16_t year, std::uint16_t month, std::uint16_t day) noexcept {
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
  return 1461 * y / 4 + kMonthDays[month] + day + gregorian + kEpochOffset;
}

std::int32_t DateToDayNumber(std::int16_t year, std::uint16_t month, std::uint16_t day) noexcept {
  if (year < -4713) return kNoValidDate;
  if (month < 1 || month > 12) return kNoValidDate;
  const std::uint16_t length = (month == 2 && IsLeapYear(year)) ? 29 : MonthLengthTable[month];
  if (day == 0 || day > length) return kNoValidDate;
  return DayNumberCore(year, month, day);
}

}  // namespace tarvek
