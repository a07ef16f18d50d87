// One call of a formula function as the harness shows it: a batch row (tab-separated or JSON) or
// the few lines of `call`. A row holds either the library's outcome or the reason the argument
// could not be given; the forms below are the only places that decode a result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/harness/arguments.h"
#include "host/contract/signatures.h"

namespace tarvek::host {

// What the forms need to know of the function called.
struct RowFunction {
  std::string_view name;
  std::string_view resultType;  // as the signature spells it
  contract::Kind result = contract::Kind::kOther;
  bool dateTimeArgument = false;  // rows then show the argument as the day and seconds passed
};

struct Outcome {
  std::int32_t status = 0;
  std::uint8_t result[contract::kResultSize] =
      {};                    // the result area as the call left it (a String: its pointer)
  std::string_view message;  // the library's message for a non-zero status
};

struct Row {
  std::string_view argument;           // the bytes given
  std::optional<DayAndSeconds> given;  // a dateTime argument as passed, where it was given
  std::optional<Outcome> outcome;      // none when the argument could not be given
  std::string_view error;  // then: why, in the readable form (AppendPlainField) of its bytes
};

// argument, status, then by result type (DateTime: day, seconds, reading; Date: day, reading;
// Time: seconds, reading; Number: value; String: text); a row without a result has those columns
// empty and the reason (error or message) in one more after them.
void AppendTsvRow(std::string& out, const RowFunction& f, const Row& row);

// {"function", "argument", ["argument_day", "argument_seconds",] "status", the values by name,
// ["reading",] then "error" or "message" where there is no result}; null for every value that is
// not there. Texts by AppendJsonText.
void AppendJsonRow(std::string& out, const RowFunction& f, const Row& row);

// The form of `call` for a person: the call, the argument passed, the status and the result.
void AppendCallText(std::string& out, const RowFunction& f, const Row& row);

}  // namespace tarvek::host
