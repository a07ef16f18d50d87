// The host's value types and the signature texts it reads: how a type is named, how wide a
// result of it is, one sample argument of each, and the rules a signature must keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/contract/contract.h"

namespace tarvek::host::contract {

// The host matches type and function names without regard to the case of ASCII letters.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// The host's value types, as signatures name them in any case ("dateTime" is DateTime).
enum class Kind : std::uint8_t { kString, kDateTime, kDate, kTime, kNumber, kOther };
Kind KindOf(const std::string& type);

// Bytes of the result area a function of that result type writes: 8 for DateTime and Number,
// 4 for the others.
std::size_t ResultWidth(Kind kind);

// One sample argument of each host type, for the calls that need some valid argument (the
// harness's demo, check's call rule).
inline constexpr char kSampleText[] = "1999-12-31 23:59:59";  // a String
inline constexpr DateTimePair kSampleDateTime = {2451603, 45045};
inline constexpr std::int32_t kSampleDay = 2451543;    // a Date
inline constexpr std::int32_t kSampleSeconds = 86399;  // a Time
inline constexpr double kSampleNumber = 1.5;
// The sample of a type in the harness's notation of arguments ("2451603,45045" for a DateTime).
std::string SampleNotation(Kind kind);

// A signature text split as the host reads it: "DateTime DTSToDateTime (String)" is the result
// type, the name and the argument types in parentheses, separated by commas.
struct Signature {
  std::string result, name;
  std::vector<std::string> arguments;
};

// Splits a signature the way the host lists it, leniently (blanks trimmed); false when it has no
// result type, name or parentheses.
bool SplitSignature(const std::string& text, Signature& signature);

// Whether the host accepts the signature as it stands: "Type Name (Types)", one space between
// type and name and before the parenthesis, host types only, a name of letters, digits and
// underscores not beginning with a digit. When not, `why` says what is wrong.
bool AcceptedSignature(const std::string& text, Signature& signature, std::string& why);

}  // namespace tarvek::host::contract
