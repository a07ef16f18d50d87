// Calendar and clock arithmetic: the documented anchor dates, the quirks of negative years and of
// October 1582, and a property over every date of years 1 to 9999.
#include "library/calendar/calendar.h"
#include "library/calendar/calendar_detail.h"

#include <float.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/contract/reckoning.h"

namespace reckoning = tarvek::host::reckoning;

namespace tarvek {
namespace {

struct DateCase {
  int year, month, day;
  std::int32_t expected;
};

std::string Name(const DateCase& c) {
  return std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day);
}

std::int32_t DayNumber(int year, int month, int day) {
  return DateToDayNumber(static_cast<std::int16_t>(year), static_cast<std::uint16_t>(month),
                         static_cast<std::uint16_t>(day));
}

TEST(DateToDayNumber, DocumentedDates) {
  const DateCase cases[] = {
      {2000, 1, 1, 2451544},
      {1999, 12, 31, 2451543},
      {2000, 2, 29, 2451603},
      {2000, 3, 1, 2451604},
      {1970, 1, 1, 2440587},
      {2024, 2, 29, 2460369},
      {9999, 12, 31, 5373483},
      {1582, 10, 4, 2299159},
      {1582, 10, 15, 2299160},
      {1582, 10, 10, 2299165},  // the ten dropped days are accepted, in Julian reckoning
      {1582, 10, 20, 2299165},
      {1582, 10, 14, 2299169},
      {1600, 2, 29, 2305506},
      {1500, 2, 29, 2268991},  // leap under the Julian rule
      {1900, 2, 29, -1},
      {1700, 2, 29, -1},
      {2023, 2, 29, -1},
      {1, 1, 1, 1721423},
      {0, 1, 1, 1721058},
      {-1, 1, 1, 1721058},  // written years 0 and -1 alias
      {0, 3, 1, 1721117},
      {-1, 3, 1, 1721117},
      {0, 2, 29, 1721117},  // 0 is leap as written; counts as 0-03-01
      {-1, 2, 29, -1},      // -1 is not leap as written
      {-4, 2, 29, 1720021},
      {-999, 1, 1, 1356539},
      {-999, 3, 1, 1356598},
      {-4712, 1, 1, 365},
      {-4713, 12, 31, 364},
      {-4713, 1, 1, 0},
      {-4714, 12, 31, -1},  // below -4713
      {-4714, 1, 1, -1},    // below -4713 though the formula alone would give a number
      {2000, 13, 1, -1},
      {2000, 0, 1, -1},
      {2000, 4, 31, -1},
      {2000, 1, 0, -1},
      {2000, 65535, 1, -1},  // a month of -1 taken as 16 bits
      {2000, 1, 65535, -1},
      {-32768, 1, 1, -1},
      {32767, 12, 31, 13689324},  // the largest year still fits 32 bits
  };
  for (const DateCase& c : cases) {
    EXPECT_EQ(DayNumber(c.year, c.month, c.day), c.expected) << Name(c);
  }
}

TEST(DateToDayNumber, OneCallNeverInfluencesAnother) {
  EXPECT_EQ(DayNumber(2024, 2, 29), 2460369);
  EXPECT_EQ(DayNumber(2023, 2, 29), -1);
  EXPECT_EQ(DayNumber(2024, 2, 29), 2460369);
}

TEST(IsLeapYear, JulianBelow1582GregorianFrom1582) {
  const struct {
    int year;
    bool leap;
  } cases[] = {
      {2000, true},  {1900, false},  {2024, true},   {2023, false},  {1600, true},
      {1582, false}, {1584, true},   {1580, true},   {1500, true},   {1300, true},
      {0, true},     {-1, false},    {-4, true},     {-5, false},    {-8, true},
      {-4712, true}, {-4713, false}, {32767, false}, {-32768, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsLeapYear(static_cast<std::int16_t>(c.year)), c.leap) << c.year;
  }
}

// Every date of years 1 to 9999 is one day after the date before it, except the step from
// 4 October to 15 October 1582; every day past a month's end is rejected. The ten dropped days of
// October 1582 lie on the Julian count and so repeat day numbers of the Gregorian days after them.
TEST(DateToDayNumber, ConsecutiveDaysFromYear1To9999) {
  std::int32_t previous = DayNumber(0, 12, 31);
  ASSERT_EQ(previous, 1721422);
  long compared = 0;
  for (int year = 1; year <= 9999; ++year) {
    for (int month = 1; month <= 12; ++month) {
      int day = 1;
      for (;; ++day) {
        if (year == 1582 && month == 10 && day == 5) day = 15;
        const std::int32_t current = DayNumber(year, month, day);
        if (current == -1) break;
        ASSERT_EQ(current, previous + 1) << year << "-" << month << "-" << day;
        previous = current;
        ++compared;
      }
      // The length from the calendar rules, not from the library's own table and leap test.
      ASSERT_EQ(day - 1, reckoning::WrittenMonthLength(year, month)) << year << "-" << month;
    }
  }
  EXPECT_EQ(previous, 5373483);
  // 3652059 Gregorian days, 12 more Julian leap days (100 to 1500), 10 days dropped in 1582.
  EXPECT_EQ(compared, 3652059 + 12 - 10);
}

// Every 16-bit year, every month 0-13 and day 0-32, against the independent reckoning: the day
// numbers from -4713 on and the rejections everywhere.
TEST(DateToDayNumber, EveryYearAgreesWithTheCalendar) {
  long long compared = 0, failures = 0;
  for (int year = -32768; year <= 32767; ++year) {
    for (int month = 0; month <= 13; ++month) {
      for (int day = 0; day <= 32; ++day, ++compared) {
        const std::int32_t expected = reckoning::DayNumber(year, month, day);
        const std::int32_t got = DayNumber(year, month, day);
        if (got != expected && ++failures <= 10) {
          ADD_FAILURE() << year << "-" << month << "-" << day << " gives " << got << ", expected "
                        << expected;
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
  std::printf("compared %lld dates of every 16-bit year with the calendar\n", compared);
}

// The century-table form that the common text takes, for every year 1583-9999 as its two digit
// pairs, every month 1-12 and day 0-99, against the independent reckoning.
TEST(GregorianDayNumber, CenturyTablesAgreeWithTheCalendar) {
  long long compared = 0, failures = 0;
  for (std::uint32_t century = 15; century <= 99; ++century) {
    for (std::uint32_t year_of_century = 0; year_of_century <= 99; ++year_of_century) {
      const int year = static_cast<int>(century * 100 + year_of_century);
      if (year < 1583) continue;
      for (std::uint32_t month = 1; month <= 12; ++month) {
        for (std::uint32_t day = 0; day <= 99; ++day, ++compared) {
          const std::int32_t expected =
              reckoning::DayNumber(year, static_cast<int>(month), static_cast<int>(day));
          const std::int32_t got = detail::GregorianDayNumber(century, year_of_century, month, day);
          if (got != expected && ++failures <= 10) {
            ADD_FAILURE() << year << "-" << month << "-" << day << " gives " << got << ", expected "
                          << expected;
          }
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(compared, (9999 - 1583 + 1) * 12 * 100);
}

TEST(SecondsOfDay, SumsWithoutReducing) {
  const struct {
    std::uint16_t hours, minutes, seconds;
    std::int32_t expected;
  } cases[] = {
      {0, 0, 0, 0},
      {23, 59, 59, 86399},
      {24, 60, 60, 90060},
      {65535, 0, 0, 235926000},
      {65535, 65535, 65535, 239923635},  // the largest result
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SecondsOfDay(c.hours, c.minutes, c.seconds), c.expected)
        << c.hours << ":" << c.minutes << ":" << c.seconds;
  }
}

TEST(SplitSeconds, TruncatesTowardZeroAndKeeps16Bits) {
  const struct {
    std::int32_t count;
    std::int16_t hours, minutes, seconds;
  } cases[] = {
      {0, 0, 0, 0},
      {3599, 0, 59, 59},
      {45045, 12, 30, 45},
      {86399, 23, 59, 59},
      {86400, 24, 0, 0},
      {-1, 0, 0, -1},
      {-3600, -1, 0, 0},
      {-3661, -1, -1, -1},
      {235929600, 0, 0, 0},         // hours 65536 keeps its low 16 bits
      {INT32_MIN, -6699, -14, -8},  // -596523 hours, cut to 16 bits
  };
  for (const auto& c : cases) {
    const ClockParts parts = SplitSeconds(c.count);
    EXPECT_EQ(parts.hours, c.hours) << c.count;
    EXPECT_EQ(parts.minutes, c.minutes) << c.count;
    EXPECT_EQ(parts.seconds, c.seconds) << c.count;
  }
}

#if defined(_WIN32)
std::vector<std::int32_t> EveryYearsDayNumbers() {
  std::vector<std::int32_t> days;
  for (int year = -32768; year <= 32767; ++year) {
    for (const std::uint16_t month : {std::uint16_t{1}, std::uint16_t{3}, std::uint16_t{12}}) {
      days.push_back(DateToDayNumber(static_cast<std::int16_t>(year), month, 31));
    }
  }
  return days;
}

// Some hosts run with the x87 precision cut to 24 bits or another rounding mode: the day number of
// every year a 16-bit year holds is the same in each such state (functions_test checks the same
// of every function through the DLL).
TEST(FloatingPointState, DayNumbersIndependentOfPrecisionAndRounding) {
  const std::vector<std::int32_t> reference = EveryYearsDayNumbers();
  const unsigned int saved = _controlfp(0, 0);
  for (const unsigned int precision : {0U + _PC_24, 0U + _PC_53, 0U + _PC_64}) {
    for (const unsigned int rounding : {0U + _RC_NEAR, 0U + _RC_DOWN, 0U + _RC_UP, 0U + _RC_CHOP}) {
      _controlfp(precision, _MCW_PC);
      _controlfp(rounding, _MCW_RC);
      const std::vector<std::int32_t> days = EveryYearsDayNumbers();
      _controlfp(saved, _MCW_PC | _MCW_RC);
      EXPECT_TRUE(days == reference)
          << "precision 0x" << std::hex << precision << ", rounding 0x" << rounding;
    }
  }
}
#endif

}  // namespace
}  // namespace tarvek
