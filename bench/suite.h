// The benchmark cases, the same for the native and the 32-bit Windows program: TARVEK's five
// formula functions and, for DTSToDateTime, its peers, each over the input classes, called
// through a CallBlock built as the host builds it. What times them is up to each program.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/inputs.h"
#include "bench/peers.h"
#include "library/records/host_records.h"

namespace bench {

struct Functions {
  tarvek::FormulaFunction DTSToDateTime, DTSToTimeField, DateTimeToDate, DateTimeToTime,
      DateTimeToSeconds;
};

struct Case {
  std::string function, input_class, variant;
  tarvek::FormulaFunction call;
  const std::vector<std::string>* texts;  // or
  const std::vector<DateTimeValue>* date_times;
  bool differs = false;  // a peer whose results are not TARVEK's here
};

// Calls the case's function once for every input; the sum of all results keeps the calls alive.
inline std::uint64_t RunOnce(const Case& c) {
  tarvek::CallBlock block{};
  tarvek::ArgumentNode node{};
  block.firstArgument = &node;
  std::uint64_t sum = 0;
  const std::size_t n = c.texts != nullptr ? c.texts->size() : c.date_times->size();
  for (std::size_t i = 0; i < n; ++i) {
    if (c.texts != nullptr) {
      const char* text = (*c.texts)[i].c_str();
      std::memcpy(node.value, &text, sizeof text);
    } else {
      tarvek::StoreInt32(node.value, (*c.date_times)[i].day);
      tarvek::StoreInt32(node.value + 4, (*c.date_times)[i].seconds);
    }
    sum += static_cast<std::uint32_t>(c.call(&block));
    // Read back as a host reads a DateTime, as two 32-bit halves: one 8-byte load over the two
    // 4-byte stores would stall on store forwarding and hide the calls' own cost.
    sum = sum * 31 + static_cast<std::uint32_t>(tarvek::LoadInt32(block.result)) +
          static_cast<std::uint32_t>(tarvek::LoadInt32(block.result + 4));
  }
  return sum;
}

inline std::size_t InputsOf(const Case& c) {
  return c.texts != nullptr ? c.texts->size() : c.date_times->size();
}

// Whether `peer` writes the same 8 result bytes as `reference` for every input.
inline bool SameResults(tarvek::FormulaFunction reference, tarvek::FormulaFunction peer,
                        const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    tarvek::CallBlock a{}, b{};
    tarvek::ArgumentNode node{};
    const char* p = text.c_str();
    std::memcpy(node.value, &p, sizeof p);
    a.firstArgument = b.firstArgument = &node;
    reference(&a);
    peer(&b);
    if (std::memcmp(a.result, b.result, 8) != 0) return false;
  }
  return true;
}

class Suite {
 public:
  explicit Suite(const Functions& tarvek) : classes_(TextClasses()), values_(DateTimeValues()) {
    for (const TextClass& tc : classes_) {
      cases_.push_back(
          {"DTSToDateTime", tc.name, "TARVEK", tarvek.DTSToDateTime, &tc.texts, nullptr});
      for (const Variant& v : kPeers) {
        Case c{"DTSToDateTime", tc.name, v.name, v.function, &tc.texts, nullptr};
        c.differs = !v.same_result || !SameResults(tarvek.DTSToDateTime, v.function, tc.texts);
        cases_.push_back(c);
      }
    }
    for (const TextClass& tc : classes_) {
      cases_.push_back(
          {"DTSToTimeField", tc.name, "TARVEK", tarvek.DTSToTimeField, &tc.texts, nullptr});
    }
    cases_.push_back(
        {"DateTimeToDate", "datetime", "TARVEK", tarvek.DateTimeToDate, nullptr, &values_});
    cases_.push_back(
        {"DateTimeToTime", "datetime", "TARVEK", tarvek.DateTimeToTime, nullptr, &values_});
    cases_.push_back(
        {"DateTimeToSeconds", "datetime", "TARVEK", tarvek.DateTimeToSeconds, nullptr, &values_});
  }

  const std::vector<Case>& cases() const { return cases_; }

 private:
  std::vector<TextClass> classes_;
  std::vector<DateTimeValue> values_;
  std::vector<Case> cases_;
};

}  // namespace bench
