// The harness's readings of day numbers: the direct formula that CalendarDateOf takes from year 1
// on against the general search, on every day number a text can hold and the ones around them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "host/contract/reckoning.h"
#include "host/harness/readings.h"

namespace {

using tarvek::host::CalendarDateOf;
using tarvek::host::detail::CalendarDateBySearch;
namespace reckoning = tarvek::host::reckoning;

TEST(Readings, TheDirectFormulaAgreesWithTheSearchOnEveryDay) {
  const std::int32_t first = reckoning::DayNumber(-999, 1, 1) - 3;
  const std::int32_t last = reckoning::DayNumber(9999, 12, 31) + 3;
  std::int64_t dates = 0;
  for (std::int32_t day = first; day <= last; ++day) {
    const auto fast = CalendarDateOf(day);
    const auto searched = CalendarDateBySearch(day);
    ASSERT_EQ(fast.has_value(), searched.has_value()) << "day " << day;
    if (!fast) continue;
    ++dates;
    ASSERT_TRUE(fast->year == searched->year && fast->month == searched->month &&
                fast->day == searched->day)
        << "day " << day << ": " << fast->year << "-" << fast->month << "-" << fast->day
        << " against " << searched->year << "-" << searched->month << "-" << searched->day;
  }
  EXPECT_GT(dates, 4'000'000);
}

TEST(Readings, NumbersOutsideTheTextsYears) {
  for (const std::int32_t day : {std::numeric_limits<std::int32_t>::min(), -1, 0, 364,
                                 std::numeric_limits<std::int32_t>::max()}) {
    EXPECT_EQ(CalendarDateOf(day).has_value(), CalendarDateBySearch(day).has_value())
        << "day " << day;
  }
  const auto switched = CalendarDateOf(2299165);  // 10 and 20 October 1582 share it
  ASSERT_TRUE(switched.has_value());
  EXPECT_EQ(switched->day, 20);
}

}  // namespace
