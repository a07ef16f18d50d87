/*
 * Turns the words a person gives into numbers and into the byte block that holds an argument's
 * value. ReadWhole and ReadNumber judge one number each, and ReadDateTimePair and ValueOf build on
 * them. Nothing is kept between calls; a failure comes back as false or as a form left at
 * kNeither, with a problem text for the pair and for ValueOf.
 */
#include "host/harness/portable/arguments.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace tarvek::host {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool ReadWhole(std::string_view text, std::int32_t& value, bool& beyond) {
  beyond = false;
  text = Trimmed(text);
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return false;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  // from_chars takes a '-' but not a '+'.
  const std::string_view signed_digits = text.front() == '+' ? digits : text;
  const auto r =
      std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
  // Only a sign and digits get this far, so the one failure left is the range: 12x has already
  // returned false with beyond unset, while 2147483648 sets beyond and -2147483648 still fits.
  beyond = r.ec != std::errc();
  return !beyond;
}

bool ReadNumber(std::string_view text, double& value) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end must be reached, so 1.5x fails. Blanks are not trimmed here, and neither a leading
  // blank nor a leading '+' is accepted.
  return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

DateTimeWords ReadDateTimePair(std::string_view text) {
  DateTimeWords words;
  const std::size_t comma = text.find(',');
  bool day_beyond = false;
  bool seconds_beyond = false;
  // Only the first comma splits, so 1,2,3 leaves 2,3 for the seconds and is refused.
  if (comma != std::string_view::npos &&
      ReadWhole(text.substr(0, comma), words.pair.day, day_beyond) &&
      ReadWhole(text.substr(comma + 1), words.pair.seconds, seconds_beyond)) {
    words.form = DateTimeWords::kPair;
    return words;
  }
  words.problem = day_beyond || seconds_beyond
                      ? "DAY,SECONDS with a number beyond 32 bits"
                      : "neither DAY,SECONDS (two whole numbers: 2451543,86399) nor a date-time "
                        "text (1999-12-31 23:59:59)";
  return words;
}

bool ValueOf(contract::Kind kind, std::string_view text,
             std::uint8_t (&value)[contract::kValueSize], std::string& problem) {
  // Cleared first, so the bytes that a 32-bit value does not fill are zero.
  std::memset(value, 0, sizeof value);
  if (kind == contract::Kind::kDate || kind == contract::Kind::kTime) {
    std::int32_t whole = 0;
    bool beyond = false;
    if (!ReadWhole(text, whole, beyond)) {
      problem = "not a 32-bit whole number";
      return false;
    }
    contract::WriteAt(value, 0, whole);
    return true;
  }
  if (kind == contract::Kind::kNumber) {
    double number = 0;
    if (!ReadNumber(text, number)) {
      problem = "not a number";
      return false;
    }
    std::memcpy(value, &number, sizeof number);
    return true;
  }
  problem = "of a type this harness does not know";
  return false;
}

}  // namespace tarvek::host
