// The independent reckoning the exhaustive tests compare with is itself checked against a
// third-party astronomical library: every date of years 1 to 9999 is its Julian Day Number less
// one. That library already reckons 4-14 October 1582 as Gregorian; the same days in Julian
// reckoning are its Gregorian days ten later (Julian 4 October is Gregorian 14 October).
#include <gtest/gtest.h>
#include <libnova/julian_day.h>

#include <cmath>
#include <cstdio>
#include "host/contract/reckoning.h"

namespace reckoning = tarvek::host::reckoning;

namespace {

TEST(ReferenceCalendar, AgreesWithAnAstronomicalLibrary) {
  long long compared = 0, failures = 0;
  for (int year = 1; year <= 9999; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= reckoning::WrittenMonthLength(year, month); ++day, ++compared) {
        const bool julian_in_switch = year == 1582 && month == 10 && day >= 4 && day <= 14;
        // noon: the Julian Day Number itself
        ln_date date{year, month, julian_in_switch ? day + 10 : day, 12, 0, 0.0};
        const double jd = ln_get_julian_day(&date);
        const long long expected = std::llround(jd) - 1;
        if (reckoning::DayNumber(year, month, day) != expected && ++failures <= 10) {
          ADD_FAILURE() << year << "-" << month << "-" << day << ": "
                        << reckoning::DayNumber(year, month, day) << " but the JDN less one is "
                        << expected;
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
  std::printf("compared %lld dates with the astronomical library\n", compared);
}

}  // namespace
