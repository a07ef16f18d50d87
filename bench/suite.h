// The benchmark cases, the same for the native and the 32-bit Windows program: each of TARVEK's
// formula functions as its table of definitions lists them, and for DTSToDateTime its peers, each
// over the input classes of its argument type, called through a CallBlock built as the host
// builds it. What times them is up to each program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/inputs.h"
#include "bench/peers.h"
#include "host/contract/signatures.h"
#include "library/records/host_records.h"

namespace bench {

// The function whose peers the suite times beside it: readers of the same date-time texts.
inline constexpr std::string_view kPeersOf = "DTSToDateTime";

// One formula function: its name and address, and whether it reads a date-time text (a String)
// or a DateTime, the argument types the suite has inputs of.
struct Function {
  std::string name;
  tarvek::FormulaFunction call;
  bool readsText;
};

// The function of a signature as the library lists it ("DateTime DTSToDateTime (String)"), read
// as the host reads it. A function of another argument type ends the program, saying so: the
// suite must first be given inputs of that type (bench/inputs.h).
inline Function FromSignature(const std::string& signature, tarvek::FormulaFunction call) {
  using tarvek::host::contract::Kind;
  tarvek::host::contract::Signature parts;
  const bool split = tarvek::host::contract::SplitSignature(signature, parts);
  const Kind argument = split && parts.arguments.size() == 1
                            ? tarvek::host::contract::KindOf(parts.arguments[0])
                            : Kind::kOther;
  if (argument != Kind::kString && argument != Kind::kDateTime) {
    std::fprintf(stderr, "bench: no inputs for the function whose signature is \"%s\"\n",
                 signature.c_str());
    std::exit(2);
  }
  return {parts.name, call, argument == Kind::kString};
}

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
  explicit Suite(const std::vector<Function>& functions)
      : classes_(TextClasses()), values_(DateTimeValues()) {
    for (const Function& f : functions) {
      if (!f.readsText) {
        cases_.push_back({f.name, "datetime", "TARVEK", f.call, nullptr, &values_});
        continue;
      }
      for (const TextClass& tc : classes_) {
        cases_.push_back({f.name, tc.name, "TARVEK", f.call, &tc.texts, nullptr});
        if (f.name != kPeersOf) continue;
        for (const Variant& v : kPeers) {
          Case c{f.name, tc.name, v.name, v.function, &tc.texts, nullptr};
          c.differs = !v.same_result || !SameResults(f.call, v.function, tc.texts);
          cases_.push_back(c);
        }
      }
    }
  }

  const std::vector<Case>& cases() const { return cases_; }

 private:
  std::vector<TextClass> classes_;
  std::vector<DateTimeValue> values_;
  std::vector<Case> cases_;
};

}  // namespace bench
