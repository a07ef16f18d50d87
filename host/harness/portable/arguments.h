// The harness's own notation for the arguments a person gives, one per type a signature declares.
// It only turns words into host values; what the library reads of a String stays the library's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/contract/record_readers.h"
#include "host/contract/signatures.h"

namespace tarvek::host {

struct DayAndSeconds {
  std::int32_t day = 0;
  std::int32_t seconds = 0;
};

// A dateTime argument is given either as DAY,SECONDS (two whole numbers of 32 bits around one
// comma, each with at most one sign and with blanks around it allowed) or as a date-time text:
// at least 10 characters with '-' as the 5th and 8th, and, as far as the text reaches, a blank
// as the 11th and ':' as the 14th and 17th (1999-12-31, 1999-12-31 23:59:59,123, -001-01-01
// -1:00:00), which the library's String-to-DateTime function converts.
struct DateTimeWords {
  enum Form : std::uint8_t { kPair, kText, kNeither } form = kNeither;
  DayAndSeconds pair;
  std::string_view problem;  // for kNeither: what is wrong, for a person (a constant text)
};

// The layout a date-time text is recognised by: what each position holds, as far as it reaches.
inline bool HasDateTimeLayout(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  return (text.size() <= 10 || text[10] == ' ') && (text.size() <= 13 || text[13] == ':') &&
         (text.size() <= 16 || text[16] == ':');
}
// A word without that layout: DAY,SECONDS, or neither.
DateTimeWords ReadDateTimePair(std::string_view text);
// (Inline: a batch's date-time texts are told by their layout alone, and the call cost as much.)
inline DateTimeWords ReadDateTimeWords(std::string_view text) {
  if (HasDateTimeLayout(text)) return {DateTimeWords::kText, {}, {}};
  return ReadDateTimePair(text);
}

// A whole number of 32 bits with blanks around it and at most one sign; false when it is none,
// with `beyond` telling whether it was a whole number too large for 32 bits.
bool ReadWhole(std::string_view text, std::int32_t& value, bool& beyond);

// A decimal number as C++ reads one ("1.5", "-2e3", "inf"); false when the text is not exactly one.
bool ReadNumber(std::string_view text, double& value);

// The 8 bytes of an argument's value for a word of a type that takes no conversion (Date, Time,
// Number; a String or a DateTime pair the caller places itself); false with `problem` otherwise.
bool ValueOf(contract::Kind kind, std::string_view text,
             std::uint8_t (&value)[contract::kValueSize], std::string& problem);

}  // namespace tarvek::host
