// Results must not depend on the floating-point state a host leaves behind: some hosts run with
// the x87 precision cut to 24 bits or another rounding mode. Every function gives the same bits in
// every such state and leaves the x87 control word and MXCSR exactly as it found them.
#include <float.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host_call.h"
#include "library.h"

namespace {

std::uint16_t X87ControlWord() {
  std::uint16_t word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

std::uint32_t Mxcsr() {
  std::uint32_t word;
  __asm__ volatile("stmxcsr %0" : "=m"(word));
  return word;
}

struct Probe {
  FormulaFunction function;
  const char* text;  // null for a DateTime argument
  std::int32_t day, seconds;
};

std::vector<Probe> Probes() {
  const Library& lib = TheLibrary();
  std::vector<Probe> probes;
  for (const char* text : {"1999-12-31 23:59:59", "9999-12-31 -1:-1:-1", "-999-02-29 99:99:99",
                           "1582-10-15 12:00:00", "  99- 1- 5  1: 2: 3"}) {
    probes.push_back({lib.Function("DTSToDateTime"), text, 0, 0});
    probes.push_back({lib.Function("DTSToTimeField"), text, 0, 0});
  }
  for (std::int32_t seconds : {0, 86399, -1, -3600, 235929599, 123456789, INT32_MAX, INT32_MIN}) {
    probes.push_back({lib.Function("DateTimeToSeconds"), nullptr, 5373483, seconds});
    probes.push_back({lib.Function("DateTimeToDate"), nullptr, 5373483, seconds});
    probes.push_back({lib.Function("DateTimeToTime"), nullptr, 5373483, seconds});
  }
  return probes;
}

// Result bits of every probe, checking that no call changes the floating-point control state.
std::vector<std::uint64_t> RunProbes(const std::vector<Probe>& probes) {
  std::vector<std::uint64_t> results;
  for (const Probe& p : probes) {
    HostCall call;
    call.SetResultBytes(0);
    if (p.text != nullptr) {
      call.SetText(0, p.text);
    } else {
      call.SetDateTime(0, p.day, p.seconds);
    }
    const std::uint16_t cw = X87ControlWord();
    const std::uint32_t mxcsr = Mxcsr();
    EXPECT_EQ(call.Call(p.function), facts::kStatusOk);
    EXPECT_EQ(X87ControlWord(), cw) << "x87 control word changed";
    EXPECT_EQ(Mxcsr(), mxcsr) << "MXCSR changed";
    results.push_back(call.ResultBits());
  }
  return results;
}

TEST(FloatingPointState, ResultsIndependentOfPrecisionAndRounding) {
  const std::vector<Probe> probes = Probes();
  const std::vector<std::uint64_t> reference = RunProbes(probes);
  const unsigned int saved = _controlfp(0, 0);
  const struct {
    unsigned int precision;
    const char* name;
  } precisions[] = {{_PC_24, "24-bit"}, {_PC_53, "53-bit"}, {_PC_64, "64-bit"}};
  const struct {
    unsigned int rounding;
    const char* name;
  } roundings[] = {{_RC_NEAR, "nearest"}, {_RC_DOWN, "down"}, {_RC_UP, "up"}, {_RC_CHOP, "chop"}};
  for (const auto& p : precisions) {
    for (const auto& r : roundings) {
      _controlfp(p.precision, _MCW_PC);
      _controlfp(r.rounding, _MCW_RC);
      const std::vector<std::uint64_t> results = RunProbes(probes);
      _controlfp(saved, _MCW_PC | _MCW_RC);
      for (std::size_t i = 0; i < probes.size(); ++i) {
        EXPECT_EQ(results[i], reference[i])
            << p.name << " precision, rounding " << r.name << ", probe " << i;
      }
    }
  }
}

}  // namespace
