// check's known answers for TARVEK.dll: the documented behaviour as a whole, one rule each for the
// dates, the text reader, the call frame, the tables and DateTimeToSeconds, every expectation from
// the host's own reckoning (host/contract/reckoning.h) and never from the library's code. Each
// rule is a table or a generated sweep; every text answer is asked of both DTSToDateTime and
// DTSToTimeField.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>

#include "host/contract/tarvek_answers.h"

namespace tarvek::host {

// What the rules call: TARVEK's functions by their addresses, in the order of the reference's
// table, UFErrorRecovery, and the three tables as the descriptors give them (null when unusable).
struct TarvekEntries {
  const void* functions[std::size(contract::kTarvekFunctions)] = {};
  const void* errorRecovery = nullptr;
  const void* functionTable = nullptr;
  const void* templateTable = nullptr;
  const void* exampleTable = nullptr;
};

// A rule's outcome: how many answers it compared, and the first that differed (empty: none).
struct Answers {
  int compared = 0;
  std::string why;
  // Counts one answer; keeps `difference()` as the reason when it is the first that is wrong.
  template <typename Difference>
  void Expect(bool right, Difference difference) {
    ++compared;
    if (!right && why.empty()) why = difference();
  }
};

struct AnswerRule {
  const char* name;
  void (*run)(const TarvekEntries& tarvek, Answers& answers);
};

extern const AnswerRule kAnswerRules[];
extern const std::size_t kAnswerRuleCount;

}  // namespace tarvek::host
