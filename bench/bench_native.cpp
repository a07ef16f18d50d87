// The native benchmark: Google Benchmark times every case of the suite; the figures are printed as
// a table with ratios, as JSON (--json), or drawn as SVG (--svg FILE).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/report.h"
#include "bench/listed_functions.h"
#include "bench/suite.h"

namespace {

// Collects each run's time per input instead of printing Google Benchmark's own table.
class Collector : public benchmark::BenchmarkReporter {
 public:
  explicit Collector(const std::vector<bench::Case>& cases) : cases_(cases) {}
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    // The fastest repetition: on a shared machine other work only ever adds time.
    double best = 0;
    const bench::Case* c = nullptr;
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      c = &cases_[static_cast<std::size_t>(std::stoul(run.run_name.function_name))];
      const double ns = run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations) /
                        static_cast<double>(bench::InputsOf(*c));
      if (best == 0 || ns < best) best = ns;
    }
    if (c != nullptr)
      figures.push_back({c->function, c->input_class, c->variant, best, c->differs});
  }
  std::vector<bench::Figure> figures;

 private:
  const std::vector<bench::Case>& cases_;
};

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  bool quick = false;
  const char* svg = nullptr;
  const char* note = "";
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--svg") == 0 && i + 1 < argc) {
      svg = argv[++i];
    } else if (std::strcmp(argv[i], "--note") == 0 && i + 1 < argc) {
      note = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  const bench::Suite suite(bench::ListedFunctions());
  for (std::size_t i = 0; i < suite.cases().size(); ++i) {
    const bench::Case* c = &suite.cases()[i];
    benchmark::RegisterBenchmark(std::to_string(i).c_str(),
                                 [c](benchmark::State& state) {
                                   for (auto _ : state)
                                     benchmark::DoNotOptimize(bench::RunOnce(*c));
                                 })
        ->MinTime(quick ? 0.002 : 0.05)
        ->Repetitions(quick ? 1 : 5)
        ->ReportAggregatesOnly(false);
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  Collector collector(suite.cases());
  benchmark::RunSpecifiedBenchmarks(&collector);
  const char* title = "x86-64, native (Google Benchmark)";
  if (json) {
    bench::PrintJson(collector.figures, "x86-64");
  } else {
    bench::PrintTable(collector.figures, title);
  }
  if (svg != nullptr && !bench::WriteSvg(collector.figures, title, note, svg)) {
    std::fprintf(stderr, "cannot write %s\n", svg);
    return 1;
  }
  return 0;
}
