// Every written date the four-character year field can hold, -999-01-01 to 9999-12-31, with the
// invalid days 0 and one past each month's end and the months 0 and 13, read by DTSToDateTime and
// compared with an independent reckoning of the calendar.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "host_call.h"
#include "library.h"
#include "host/contract/reckoning.h"

namespace reckoning = tarvek::host::reckoning;

namespace {

void PutDigits(char* at, int value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
}

// "YYYY-MM-DD hh:mm:ss"; negative years as "-999".
void Format(char* text, int year, int month, int day, int hour, int minute, int second) {
  if (year < 0) {
    text[0] = '-';
    PutDigits(text + 1, -year, 3);
  } else {
    PutDigits(text, year, 4);
  }
  text[4] = '-';
  PutDigits(text + 5, month, 2);
  text[7] = '-';
  PutDigits(text + 8, day, 2);
  text[10] = ' ';
  PutDigits(text + 11, hour, 2);
  text[13] = ':';
  PutDigits(text + 14, minute, 2);
  text[16] = ':';
  PutDigits(text + 17, second, 2);
  text[19] = '\0';
}

TEST(EveryDate, DTSToDateTimeAgreesWithTheCalendar) {
  const FormulaFunction convert = TheLibrary().Function("DTSToDateTime");
  char text[20];
  HostCall call;
  call.SetText(0, text);
  long long compared = 0, valid = 0, failures = 0;
  for (int year = -999; year <= 9999; ++year) {
    for (int month = 0; month <= 13; ++month) {
      const int last =
          month >= 1 && month <= 12 ? reckoning::WrittenMonthLength(year, month) + 1 : 1;
      for (int day = 0; day <= last; ++day) {
        const long long i = compared;
        const int hour = static_cast<int>(i % 24), minute = static_cast<int>(i / 24 % 60),
                  second = static_cast<int>(i / 7 % 60);
        Format(text, year, month, day, hour, minute, second);
        const std::int32_t expected = reckoning::DayNumber(year, month, day);
        if (call.Call(convert) != facts::kStatusOk || call.ResultInt32(0) != expected ||
            call.ResultInt32(4) != hour * 3600 + minute * 60 + second) {
          if (++failures <= 10) {
            ADD_FAILURE() << '"' << text << "\" gives " << call.ResultInt32(0) << ", "
                          << call.ResultInt32(4) << "; expected " << expected;
          }
        }
        valid += expected != -1;
        ++compared;
      }
    }
  }
  EXPECT_EQ(failures, 0);
  std::printf("compared %lld date-time texts with the calendar (%lld valid dates)\n", compared,
              valid);
  EXPECT_EQ(valid, 4017321);  // every day of the 11000 written years, by the written leap rule
}

}  // namespace
