// Arbitrary input through the host path: texts of every length 0 to 40 of arbitrary bytes, each
// ending right before an inaccessible page, and many threads calling everything at once. Nothing
// may crash, and every result must match the independent model or the single-threaded result.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "host/contract/guarded_text.h"
#include "host/contract/tarvek_answers.h"
#include "host_call.h"
#include "library.h"
#include "random_text.h"
#include "host/contract/reckoning.h"

using tarvek::host::GuardedText;

namespace reckoning = tarvek::host::reckoning;

namespace {

TEST(ArbitraryText, EveryLengthOfArbitraryBytesFollowsTheModel) {
  const Library& lib = TheLibrary();
  RandomBytes random(40);
  long long checked = 0;
  for (std::size_t length = 0; length <= 40; ++length) {
    for (int round = 0; round < 300; ++round) {
      const std::string text =
          round % 2 ? random.Text(length) : random.DateTimeLike().substr(0, length);
      GuardedText guarded(text);
      const reckoning::DateTime expected =
          reckoning::Read(text.substr(0, std::strlen(text.c_str())));
      HostCall date_time, time;
      date_time.SetText(0, guarded.get());
      time.SetText(0, guarded.get());
      ASSERT_EQ(date_time.Call(lib.Function("DTSToDateTime")), facts::kStatusOk);
      ASSERT_EQ(time.Call(lib.Function("DTSToTimeField")), facts::kStatusOk);
      ASSERT_EQ(date_time.ResultInt32(0), expected.day)
          << "length " << length << " round " << round;
      ASSERT_EQ(date_time.ResultInt32(4), expected.seconds)
          << "length " << length << " round " << round;
      ASSERT_EQ(time.ResultInt32(0), expected.seconds) << "length " << length << " round " << round;
      ASSERT_TRUE(time.WroteOnlyResult(4));
      ++checked;
    }
  }
  std::printf("checked %lld arbitrary texts of length 0 to 40\n", checked);
}

// One call of the mixed batch, and what it gave.
struct Job {
  std::size_t kind;  // a formula function's place in the contract's table, or kEntryPoints
  std::string text;
  // Entry-point jobs reuse these as plain numbers: day is the job number and picks the error
  // record, seconds goes to UF5Initialize.
  std::int32_t day, seconds;
};

// The formula functions in the order of the contract's table, each found by its name: every
// function of that table is called from the threads.
std::vector<FormulaFunction> TheFunctions(const Library& lib) {
  std::vector<FormulaFunction> functions;
  for (const tarvek::host::contract::TarvekFunction& f : tarvek::host::contract::kTarvekFunctions)
    functions.push_back(lib.Function(SignatureName(f.signature)));
  return functions;
}
// The kind of job that calls the entry points instead.
constexpr std::size_t kEntryPoints = std::size(tarvek::host::contract::kTarvekFunctions);

std::uint64_t Perform(const Library& lib, const Job& job) {
  if (job.kind == kEntryPoints) {
    const std::uint8_t record[4] = {0, 0, static_cast<std::uint8_t>(job.day & 1), 0};
    lib.UFStartJob(static_cast<std::uint32_t>(job.day));
    std::uint64_t seen = lib.UFGetVersion();
    seen = seen * 31 +
           static_cast<std::uint32_t>(lib.UF5Initialize(static_cast<std::uint32_t>(job.seconds)));
    seen = seen * 31 + reinterpret_cast<std::uintptr_t>(lib.UFErrorRecovery(record, 0));
    seen = seen * 31 + reinterpret_cast<std::uintptr_t>(lib.UF5GetFunctionDefStrings());
    seen = seen * 31 + reinterpret_cast<std::uintptr_t>(lib.UFGetFunctionTemplates());
    seen = seen * 31 + reinterpret_cast<std::uintptr_t>(lib.UFGetFunctionExamples());
    seen = seen * 31 + static_cast<std::uint32_t>(lib.UFTerminate());
    lib.UFEndJob(static_cast<std::uint32_t>(job.day));
    return seen;
  }
  static const std::vector<FormulaFunction> functions = TheFunctions(lib);
  HostCall call(1, 0x5A);
  if (std::string_view(tarvek::host::contract::kTarvekFunctions[job.kind].signature)
          .ends_with("(String)")) {
    call.SetText(0, job.text.c_str());
  } else {
    call.SetDateTime(0, job.day, job.seconds);
  }
  const std::int32_t status = call.Call(functions[job.kind]);
  return call.ResultBits() * 31 + static_cast<std::uint32_t>(status);
}

// The single-threaded pass must finish first, since its results are what the threads compare with.
// After that the jobs and expected values are only read, so they need no lock.
TEST(Threads, EightThreadsGiveTheSingleThreadedResults) {
  const Library& lib = TheLibrary();
  constexpr int kThreads = 8;
  constexpr std::size_t kCalls = 200000;
  RandomBytes random(8);
  std::vector<Job> jobs(kCalls);
  for (Job& job : jobs) {
    // Six kinds: 0 to 4 are formula functions and 5 is the entry points.
    job.kind = random.Next() % (kEntryPoints + 1);
    job.text = random.DateTimeLike();
    job.day = static_cast<std::int32_t>(random.Next());
    // A random 32-bit number would hardly ever be 1280, so about a quarter of the jobs get it
    // outright.
    job.seconds = random.Next() % 4 == 0 ? 1280 : static_cast<std::int32_t>(random.Next());
  }
  std::vector<std::uint64_t> expected(kCalls);
  for (std::size_t i = 0; i < kCalls; ++i) expected[i] = Perform(lib, jobs[i]);

  std::vector<std::size_t> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it; the rest is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      // Each thread walks the batch from its own starting point, so different calls overlap.
      for (std::size_t n = 0; n < kCalls; ++n) {
        // Thread 3 starts at 3 * 200000 / 8 = 75000 and wraps to job 0 at n = 125000, so each
        // thread still performs every job once.
        const std::size_t i = (n + static_cast<std::size_t>(t) * kCalls / kThreads) % kCalls;
        // Each thread counts in its own element, and the counts are read only after the joins.
        if (Perform(lib, jobs[i]) != expected[i]) ++mismatches[static_cast<std::size_t>(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0u) << "thread " << t;
  std::printf("%d threads x %zu mixed calls matched the single-threaded results\n", kThreads,
              kCalls);
}

}  // namespace
