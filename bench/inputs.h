// The fixed input sets of the benchmarks, the same in every program and every run: a few thousand
// date-time texts in four classes, and DateTime values for the decomposition functions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

inline constexpr std::size_t kInputsPerClass = 4096;

struct TextClass {
  const char* name;
  std::vector<std::string> texts;
};

struct DateTimeValue {
  std::int32_t day, seconds;
};

class Lcg {
 public:
  explicit Lcg(std::uint32_t seed) : state_(seed) {}
  std::uint32_t Below(std::uint32_t n) {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state_ >> 8) * n) >> 24);
  }

 private:
  std::uint32_t state_;
};

inline int MonthLength(int year, int month) {
  static const int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kLengths[month - 1];
}

// canonical: "YYYY-MM-DD hh:mm:ss", 1900-2099; blanks: a blank instead of each leading zero
// ("1999- 1- 5  1: 2: 3"); fraction: canonical with ".123456" behind; invalid: canonical texts of
// dates that do not exist (30 February, 31 April, month 13, day 00).
inline std::vector<TextClass> TextClasses() {
  std::vector<TextClass> classes = {
      {"canonical", {}}, {"blanks", {}}, {"fraction", {}}, {"invalid", {}}};
  Lcg random(2024);
  char text[64];
  for (std::size_t i = 0; i < kInputsPerClass; ++i) {
    const int year = 1900 + static_cast<int>(random.Below(200));
    const int month = 1 + static_cast<int>(random.Below(12));
    const int day =
        1 + static_cast<int>(random.Below(static_cast<std::uint32_t>(MonthLength(year, month))));
    const int hour = static_cast<int>(random.Below(24));
    const int minute = static_cast<int>(random.Below(60));
    const int second = static_cast<int>(random.Below(60));
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                  minute, second);
    classes[0].texts.emplace_back(text);
    std::snprintf(text, sizeof text, "%4d-%2d-%2d %2d:%2d:%2d", year, month, day, hour, minute,
                  second);
    classes[1].texts.emplace_back(text);
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06u", year, month, day, hour,
                  minute, second, random.Below(1000000));
    classes[2].texts.emplace_back(text);
    static const int kInvalid[][2] = {{2, 30}, {4, 31}, {13, 1}, {6, 0}, {11, 31}, {2, 31}};
    const auto& bad = kInvalid[i % 6];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, bad[0], bad[1], hour,
                  minute, second);
    classes[3].texts.emplace_back(text);
  }
  return classes;
}

// Day numbers across 1900-2099 with counts of seconds within a day.
inline std::vector<DateTimeValue> DateTimeValues() {
  std::vector<DateTimeValue> values;
  Lcg random(7);
  for (std::size_t i = 0; i < kInputsPerClass; ++i) {
    values.push_back({2415020 + static_cast<std::int32_t>(random.Below(73049)),
                      static_cast<std::int32_t>(random.Below(86400))});
  }
  return values;
}

}  // namespace bench
