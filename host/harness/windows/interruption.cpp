#include "host/harness/windows/interruption.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "host/harness/portable/exit_status.h"
#include "host/harness/windows/run_end.h"
#include "host/harness/windows/windows_io.h"

namespace tarvek::host {
namespace {

// What the run is doing, as an interrupt must know it: one state, changed and read under the
// writing lock (under which the batch writes its rows), and the request to stop, which the batch
// also reads between rows without the lock. One object, which the handler reaches by its name.
class RunState {
 public:
  enum class Batch : std::uint8_t {
    kNone,     // no batch (yet): an interrupt ends the run with a plain line
    kRunning,  // a batch between reads: it sees the request and stops between two rows
    kWaiting,  // a batch waiting for input with every row written: ended at once, with its count
    kEnded     // a batch that ended: ended at once, with the count it wrote
  };

  std::mutex writing;
  Batch batch = Batch::kNone;  // under `writing`
  std::uint64_t written = 0;   // under `writing`: the rows written in full
  std::atomic<bool> stopping{false};
};

RunState g_run;

// Runs on a thread of its own, which the system starts for the event. What the batch is doing is
// read under the writing lock, under which the batch changes it: the batch either sees the
// request itself and reports it, or is ended here with its count, never both or neither.
BOOL WINAPI OnInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  // One interrupt is enough: a second (Ctrl-C pressed again, the copy ./tarvek passes on) changes
  // nothing of what the first began.
  if (g_run.stopping.exchange(true)) return TRUE;
  std::unique_lock<std::mutex> writing(g_run.writing);
  if (g_run.batch == RunState::Batch::kRunning) {
    // The batch sees the request between two rows or before its next read. A closed console
    // ends the process when the handler returns, so the batch is given a moment to write what it
    // has.
    writing.unlock();
    if (event == CTRL_CLOSE_EVENT) Sleep(2000);
    return TRUE;
  }
  // Waiting for input, or after the batch, with every row counted, or no batch at all: ends
  // here, unless the run is ending already (the batch, done, returns its status: the run ends
  // with that, and this thread waits). The lock is kept until the process is gone: the batch,
  // back from its read, must not write a row that the line below does not count.
  ClaimEnd();
  char line[96];
  WriteErrorLine(g_run.batch != RunState::Batch::kNone ? InterruptedLine(g_run.written, line)
                                                       : "tarvek-host: interrupted");
  EndNow(kExitInterrupted);
}

}  // namespace

void CatchInterrupts() { SetConsoleCtrlHandler(OnInterrupt, TRUE); }

StoppableRun::StoppableRun() {
  const std::lock_guard<std::mutex> writing(lock());
  g_run.written = 0;
  g_run.batch = RunState::Batch::kRunning;
}
// A batch that stopped when asked reports it itself: to the handler it stays a batch.
bool StoppableRun::Finish() {
  const std::lock_guard<std::mutex> writing(lock());
  if (g_run.stopping) return true;
  g_run.batch = RunState::Batch::kEnded;
  return false;
}
StoppableRun::~StoppableRun() { Finish(); }

std::mutex& StoppableRun::lock() { return g_run.writing; }

void StoppableRun::Written(std::uint64_t rows) { g_run.written = rows; }

StoppableRun::Waiting::Waiting() {
  const std::lock_guard<std::mutex> writing(lock());
  entered_ = !g_run.stopping;
  if (entered_ && g_run.batch == RunState::Batch::kRunning) g_run.batch = RunState::Batch::kWaiting;
}
StoppableRun::Waiting::~Waiting() {
  const std::lock_guard<std::mutex> writing(lock());
  if (g_run.batch == RunState::Batch::kWaiting) g_run.batch = RunState::Batch::kRunning;
}

bool Stopping() { return g_run.stopping.load(std::memory_order_relaxed); }

const char* InterruptedLine(std::uint64_t rows, char (&line)[96]) {
  std::snprintf(line, sizeof line,
                "tarvek-host: interrupted after %llu %s; the output holds those whole rows",
                static_cast<unsigned long long>(rows), rows == 1 ? "row" : "rows");
  return line;
}

}  // namespace tarvek::host
