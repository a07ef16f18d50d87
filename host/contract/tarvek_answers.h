// TARVEK.dll as its reference documents it: its tables row by row, its one error message, the
// status of a call without an argument, and its answers for date-time texts and DateTime values,
// for check and the tests alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvek::host::contract {

// TARVEK reads at most this many characters of a date-time text; nothing after the 19th.
inline constexpr std::size_t kTextReadLength = 19;

// TARVEK.dll's tables as its reference documents them, row by row: the function's name, its
// signature, template and example.
struct TarvekFunction {
  std::string_view name, signature, templateText, exampleText;
};
inline constexpr TarvekFunction kTarvekFunctions[] = {
    {"DTSToDateTime", "DateTime DTSToDateTime (String)", "DTSToDateTime (!)",
     "\tDTSToDateTime (DateTimeString)"},
    {"DTSToTimeField", "Time DTSToTimeField (String)", "DTSToTimeField (!)",
     "\tDTSToTimeField (DateTimeString)"},
    {"DateTimeToDate", "Date DateTimeToDate (dateTime)", "DateTimeToDate (!)",
     "\tDateTimeToDate (dateTime)"},
    {"DateTimeToTime", "Time DateTimeToTime (dateTime)", "DateTimeToTime (!)",
     "\tDateTimeToTime (dateTime)"},
    {"DateTimeToSeconds", "Number DateTimeToSeconds (dateTime)", "DateTimeToSeconds (!)",
     "\tDateTimeToSeconds (dateTime)"},
};
// Its one error message, for error number 0; every other number has none (a null pointer).
inline constexpr std::string_view kTarvekNoError = "No Error.";
// The status of a formula function called without an argument.
inline constexpr std::int32_t kStatusMissingArgument = 6;

// TARVEK's documented answers, for check and the tests alike: date-time texts with the day number
// and seconds DTSToDateTime gives (DTSToTimeField gives the seconds), the quirks that stored
// reports may rely on among them; and DateTime values with what DateTimeToSeconds gives.
struct TextAnswer {
  std::string_view text;  // may hold a zero byte: nothing after it is read
  std::int32_t day, seconds;
};
inline constexpr TextAnswer kDocumentedTexts[] = {
    {"1999-12-31 23:59:59", 2451543, 86399},
    {"2000-01-01 00:00:00", 2451544, 0},
    {"1970-01-01 00:00:00", 2440587, 0},
    {"2024-02-29 00:00:00", 2460369, 0},
    {"2000/02/29T12:30:45", 2451603, 45045},  // any character at the separators
    {"2001-02-29 10:00:00", -1, 36000},       // invalid date, time still computed
    {"1999- 1- 5  1: 2: 3", 2451183, 3723},   // blanks before single digits
    {"  99-01-01 00:00:00", 1757217, 0},
    {"1999-12-31 24:60:60", 2451543, 90060},  // time fields are not range-checked
    {"1999-12-31 23:59:59.123", 2451543, 86399},
    {"abcd-ef-gh ij:kl:mn", -1, 0},
    {"abcd-01-01 00:00:00", 1721058, 0},  // no digits in the year reads year 0
    {"0000-01-01 00:00:00", 1721058, 0},
    {"-001-01-01 00:00:00", 1721058, 0},          // written years 0 and -1 alias
    {"1999-12-31 -1:00:00", 2451543, 235926000},  // hour -1 counts as 65535
    {"1999-12-31 23:59:-1", 2451543, 86340 + 65535},
    {"1999-1-31 23:59:59", 2451179, 11349},  // a field in the wrong place: a wrong date, status 0
    {"9999-12-31 23:59:59", 5373483, 86399},
    {"1582-10-04 00:00:00", 2299159, 0},  // the last Julian day
    {"1582-10-15 00:00:00", 2299160, 0},  // the first Gregorian day
    {"1582-10-10 00:00:00", 2299165, 0},  // the dropped days count in the Julian reckoning
    {"1582-10-20 00:00:00", 2299165, 0},
    {"1582-10-14 00:00:00", 2299169, 0},
    {"1600-02-29 00:00:00", 2305506, 0},
    {"1500-02-29 00:00:00", 2268991, 0},  // Julian: every fourth year
    {"1900-02-29 00:00:00", -1, 0},
    {"1700-02-29 00:00:00", -1, 0},
    {"0001-01-01 00:00:00", 1721423, 0},
    {"0000-03-01 00:00:00", 1721117, 0},
    {"0000-02-29 00:00:00", 1721117, 0},  // the leap rule on the written year
    {"-001-02-29 00:00:00", -1, 0},
    {"-004-02-29 00:00:00", 1720021, 0},
    {"-999-01-01 00:00:00", 1356539, 0},
    {"-999-03-01 00:00:00", 1356598, 0},
    {"2000-13-01 00:00:00", -1, 0},
    {"2000-00-01 00:00:00", -1, 0},
    {"2000-04-31 00:00:00", -1, 0},
    {"2000-01-00 00:00:00", -1, 0},
    {"1999-12-31 23:59", 2451543, 86340},   // 16 characters: the second field is beyond the end
    {"1999-12-31 23:59:", 2451543, 86340},  // 17: the second field starts at the zero
    {"1999-12-31 23:59:5", 2451543, 86345},
    {"1999-12-31", 2451543, 0},
    {"1999-12", -1, 0},
    {"", -1, 0},
    {"1999\37712\20031\24023\26059\30059", 2451543, 86399},  // high separators (octal escapes)
    {{"1999-12-31\00023:59:59", 19}, 2451543, 0},            // nothing after the zero is read
};

struct NumberAnswer {
  std::int32_t day, seconds;
  double number;
};
inline constexpr NumberAnswer kDocumentedNumbers[] = {
    {2451544, 0, 0.0},
    {2451543, 86399, 8639900.0},
    {2451603, 45045, 4504500.0},
    {-1, 36000, 3600000.0},
    {0, 86400, 8640000.0},
    {0, -1, 6553500.0},             // the seconds part -1 widens to 65535
    {0, -3600, 23592600000.0},      // the hours part -1 widens to 65535
    {0, 235929600, 0.0},            // hours 65536 keeps its low 16 bits
    {0, 235929599, 23592959900.0},  // the largest count given back exactly
    {0, 42949672, 4294967200.0},    // the last 100 x count below 2^32
    {0, 42949673, 4294967300.0},    // the first above it
    {0, 42949674, 4294967400.0},
    {0, -3661, ((65535.0 * 60 + 65535) * 60 + 65535) * 100},  // every part -1
    {INT32_MAX, INT32_MIN, ((58837.0 * 60 + 65522) * 60 + 65528) * 100},
    {INT32_MIN, INT32_MAX, ((6699.0 * 60 + 14) * 60 + 7) * 100},
};

}  // namespace tarvek::host::contract
