// The harness's readings of day numbers: the direct formula that CalendarDateOf takes from year 1
// on against the general search, on every day number a text can hold and the ones around them;
// the short route of a Number's text for whole numbers against to_chars.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host/contract/reckoning.h"
#include "host/harness/portable/readings.h"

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

TEST(Readings, WholeNumbersAreWrittenAsToCharsWritesThem) {
  std::vector<double> values = {0.0,           -0.0,          0.5,          -1.5,
                                1e300,         -2147483648.0, 2147483648.0, 2147483647.0,
                                -2147483647.0, 1e10,          8639900.0,    123456789.0};
  // (the whole numbers are told apart by their bits: the values beside them, the smallest and
  // the ones without a place)
  for (const double whole : {1.0, 2.0, 1048576.0, 1073741824.0, 2147483647.0, 8639900.0}) {
    values.push_back(std::nextafter(whole, 0.0));
    values.push_back(std::nextafter(whole, 1e300));
    values.push_back(-std::nextafter(whole, 1e300));
  }
  for (const double odd :
       {5e-324, 2.2250738585072014e-308, 1e-300, std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    values.push_back(odd);
  }
  for (std::int32_t v = -200000; v <= 200000; ++v) values.push_back(v);
  for (std::int64_t power = 10; power <= 1'000'000'000; power *= 10) {
    for (std::int64_t k = 1; k < 1000; ++k) {
      for (const std::int64_t v : {k * power, k * power + 1, k * power - 1}) {
        if (v >= 2147483648) continue;
        values.push_back(static_cast<double>(v));
        values.push_back(-static_cast<double>(v));
      }
    }
  }
  std::mt19937 random(20261226);
  for (int i = 0; i < 1'000'000; ++i) values.push_back(static_cast<std::int32_t>(random()));
  for (const double v : values) {
    char general[64];
    const std::string expected(general, std::to_chars(general, general + sizeof general, v).ptr);
    ASSERT_EQ(tarvek::host::NumberText(v), expected) << "for " << expected;
  }
}

}  // namespace
