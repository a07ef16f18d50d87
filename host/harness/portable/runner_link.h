// What passes between the harness and the Linux runner that starts it under Wine (runner/), in
// the one place both read: the status record the harness writes as its run ends, and the word that
// the runner stands at the harness's Linux side. Portable C++: the runner is a Linux program, the
// harness a Windows one.
//
// The record exists because Wine does not always hand a Linux parent the status a program ended
// with once one of its threads has run (the thread a Ctrl-C starts, check's probes): Wine 10 has
// given 0 for 130 in about one end in ten, Wine 8 a kill.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarvek::host::runner_link {

// Names the file (a Windows path) that holds the record; unset, there is none.
inline constexpr char kStatusFileVariable[] = "TARVEK_HOST_STATUS_FILE";

// Set by the runner, which stands at the Linux side of the harness's streams: a failure that Linux
// caused (a missing file, a full disk) is said as Linux tools say it ("No space left on device"),
// not in Windows' words for what Wine made of it; and an output file that a failed write left
// inside a row is cut back to its whole rows by the runner (Wine cannot cut the file of a standard
// handle it made of a Linux descriptor).
inline constexpr char kLinuxRunnerVariable[] = "TARVEK_HOST_LINUX_RUNNER";

// The record is four bytes at the start of the file, each state written over the last in one
// write, so that a reader never finds it empty once it is there: "run\n" once the command is
// about to run, then the status, right-aligned, and a new line ("130\n", "  0\n").
inline constexpr std::size_t kRecordSize = 4;
inline constexpr std::string_view kRunningRecord = "run\n";

struct Record {
  char bytes[kRecordSize + 1];
};

// The record of `status` (its low 8 bits, as a process status is).
constexpr Record StatusRecord(int status) {
  const int value = status & 0xFF;  // [0, 255]
  Record r{{' ', ' ', ' ', '\n', '\0'}};
  r.bytes[2] = static_cast<char>('0' + value % 10);
  if (value >= 10) r.bytes[1] = static_cast<char>('0' + value / 10 % 10);
  if (value >= 100) r.bytes[0] = static_cast<char>('0' + value / 100);
  return r;
}

// What a file's first bytes say: nothing yet (Wine is still starting the harness, or the file
// holds no record), the command running, or the status it ended with.
inline constexpr int kNothingYet = -1;
inline constexpr int kRunning = -2;
constexpr int ReadRecord(std::string_view bytes) {
  if (bytes.size() < kRecordSize) return kNothingYet;
  bytes = bytes.substr(0, kRecordSize);
  if (bytes == kRunningRecord) return kRunning;
  if (bytes[3] != '\n') return kNothingYet;
  int value = 0;
  bool digits = false;
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = bytes[i];
    if (c == ' ' && !digits) continue;
    if (c < '0' || c > '9') return kNothingYet;
    digits = true;
    value = value * 10 + (c - '0');
  }
  return digits && value <= 255 ? value : kNothingYet;
}

static_assert(std::string_view(StatusRecord(130).bytes) == "130\n");
static_assert(std::string_view(StatusRecord(0).bytes) == "  0\n");
static_assert(std::string_view(StatusRecord(6).bytes) == "  6\n");
static_assert(ReadRecord(StatusRecord(141).bytes) == 141 && ReadRecord(StatusRecord(0).bytes) == 0);
static_assert(ReadRecord(kRunningRecord) == kRunning && ReadRecord("") == kNothingYet);
static_assert(ReadRecord("junk") == kNothingYet && ReadRecord("   \n") == kNothingYet);

}  // namespace tarvek::host::runner_link
