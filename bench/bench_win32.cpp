// The 32-bit benchmark: TARVEK.dll loaded as a host loads it, its formula functions reached through
// the function table, each case timed with QueryPerformanceCounter against the peers compiled
// into this program. Prints the table with ratios, JSON (--json), or an SVG chart (--svg FILE).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/report.h"
#include "bench/suite.h"
#include "host/harness/portable/exit_status.h"
#include "host/harness/windows/host_library.h"
#include "host/harness/windows/windows_io.h"

namespace {

// A clock reading in seconds.
double Now() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / frequency;
}

volatile std::uint64_t g_sink;

// ns per call: the fastest of several samples, each of enough rounds over the inputs to last
// about `sample_seconds`, so that other work on a shared machine shows up least.
double Time(const bench::Case& c, double sample_seconds) {
  g_sink = bench::RunOnce(c);  // warm the caches and the branch predictors
  const double start = Now();
  g_sink = bench::RunOnce(c);
  const double once = std::max(Now() - start, 1e-7);
  const int rounds = std::max(1, static_cast<int>(sample_seconds / once));
  double best = 1e30;
  for (int sample = 0; sample < 7; ++sample) {
    const double t0 = Now();
    for (int r = 0; r < rounds; ++r) g_sink = bench::RunOnce(c);
    best = std::min(best, (Now() - t0) / rounds);
  }
  return best * 1e9 / static_cast<double>(bench::InputsOf(c));
}

int Run(int argc, char** argv) {
  bool json = false;
  const char* svg = nullptr;
  const char* note = "";
  std::string library = tarvek::host::BesideThisProgram("TARVEK.dll");
  double sample_seconds = 0.02;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--json") {
      json = true;
    } else if (a == "--svg" && i + 1 < argc) {
      svg = argv[++i];
    } else if (a == "--note" && i + 1 < argc) {
      note = argv[++i];
    } else if (a == "--library" && i + 1 < argc) {
      library = argv[++i];
    } else if (a == "--quick") {
      sample_seconds = 0.001;
    } else {
      std::fprintf(
          stderr,
          "usage: tarvek-bench [--json] [--svg FILE] [--note TEXT] [--library PATH] [--quick]\n");
      return 2;
    }
  }
  const tarvek::host::HostLibrary lib(library);
  // The functions as the library lists them; the suite calls through the library's own record
  // types, whose layout is the host's.
  std::vector<bench::Function> functions;
  for (const tarvek::host::FunctionInfo& f : lib.functions()) {
    functions.push_back(
        bench::FromSignature(f.signature, reinterpret_cast<tarvek::FormulaFunction>(f.function)));
  }
  const bench::Suite suite(functions);
  std::vector<bench::Figure> figures;
  for (const bench::Case& c : suite.cases()) {
    figures.push_back({c.function, c.input_class, c.variant, Time(c, sample_seconds), c.differs});
  }
  const char* title = "i686, TARVEK.dll under Wine (QueryPerformanceCounter)";
  if (json) {
    bench::PrintJson(figures, "i686");
  } else {
    bench::PrintTable(figures, title);
  }
  if (svg != nullptr && !bench::WriteSvg(figures, title, note, svg)) {
    std::fprintf(stderr, "tarvek-bench: cannot write %s\n", svg);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const tarvek::host::HostError& e) {
    std::fprintf(stderr, "tarvek-bench: %s\n", e.what());
    return e.exitCode;
  }
}
