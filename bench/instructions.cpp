// Calls one formula function many times through a host-built CallBlock, for callgrind to count the
// instructions of each call: bench_instructions FUNCTION CLASS CALLS, with FUNCTION one of the five
// names and CLASS a text class (canonical, blanks, fraction, invalid) or "datetime".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/inputs.h"
#include "functions/formula_functions.h"
#include "interface/host_records.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_instructions FUNCTION CLASS CALLS\n");
    return 2;
  }
  const std::string name = argv[1], input_class = argv[2];
  const long calls = std::atol(argv[3]);
  const struct {
    const char* name;
    tarvek::FormulaFunction function;
  } functions[] = {{"DTSToDateTime", tarvek::DTSToDateTime},     {"DTSToTimeField", tarvek::DTSToTimeField},
                   {"DateTimeToDate", tarvek::DateTimeToDate},   {"DateTimeToTime", tarvek::DateTimeToTime},
                   {"DateTimeToSeconds", tarvek::DateTimeToSeconds}};
  tarvek::FormulaFunction function = nullptr;
  for (const auto& f : functions) {
    if (name == f.name) function = f.function;
  }
  std::vector<std::string> texts;
  for (const bench::TextClass& c : bench::TextClasses()) {
    if (input_class == c.name) texts = c.texts;
  }
  const std::vector<bench::DateTimeValue> values = bench::DateTimeValues();
  if (function == nullptr || (texts.empty() && input_class != "datetime")) {
    std::fprintf(stderr, "unknown function or class\n");
    return 2;
  }
  tarvek::CallBlock block{};
  tarvek::ArgumentNode node{};
  block.firstArgument = &node;
  std::uint64_t sum = 0;
  for (long i = 0; i < calls; ++i) {
    const std::size_t k = static_cast<std::size_t>(i) % bench::kInputsPerClass;
    if (texts.empty()) {
      std::memcpy(node.value, &values[k].day, 4);
      std::memcpy(node.value + 4, &values[k].seconds, 4);
    } else {
      const char* text = texts[k].c_str();
      std::memcpy(node.value, &text, sizeof text);
    }
    sum += static_cast<std::uint32_t>(function(&block));
    std::uint64_t result;
    std::memcpy(&result, block.result, 8);
    sum += result;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(sum));
  return 0;
}
