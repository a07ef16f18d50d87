// The benchmark's cases for callgrind, which counts the instructions of each call exactly where a
// clock on a shared machine cannot:
//   bench_instructions --cases        one line per case: index, function, class, variant, and the
//                                     symbol pattern that callgrind's --toggle-collect takes
//   bench_instructions INDEX ROUNDS   calls that case's function ROUNDS times over its inputs
// Collection covers the formula function alone (the frame included, the loop around it not).
// Counted at two numbers of rounds, the difference per call is the steady-state cost: the work
// done once (setting up the cases, a library's first-call initialisation) drops out.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/listed_functions.h"
#include "bench/suite.h"

namespace {

// The pattern that matches the symbol of the case's formula function and none that it calls.
std::string SymbolPattern(const bench::Case& c) {
  if (c.variant == "TARVEK") return "*tarvek*" + c.function + "*";
  for (const bench::Variant& v : bench::kPeers) {
    if (c.variant == v.name) return std::string("*AsFormula*") + v.reader + "*";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Suite suite(bench::ListedFunctions());
  const std::vector<bench::Case>& cases = suite.cases();
  if (argc == 2 && std::strcmp(argv[1], "--cases") == 0) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const bench::Case& c = cases[i];
      std::printf("%zu\t%s\t%s\t%s\t%s\t%zu\n", i, c.function.c_str(), c.input_class.c_str(),
                  c.variant.c_str(), SymbolPattern(c).c_str(), bench::InputsOf(c));
    }
    return 0;
  }
  char* end = nullptr;
  const unsigned long index = argc == 3 ? std::strtoul(argv[1], &end, 10) : cases.size();
  if (index >= cases.size() || end == nullptr || *end != '\0') {
    std::fprintf(stderr, "usage: bench_instructions --cases | INDEX ROUNDS\n");
    return 2;
  }
  const long rounds = std::atol(argv[2]);
  std::uint64_t sum = 0;
  for (long r = 0; r < rounds; ++r) sum += bench::RunOnce(cases[index]);
  std::printf("%llu\n", static_cast<unsigned long long>(sum));
  return 0;
}
