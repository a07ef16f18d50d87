#include "host/harness/interruption.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "host/harness/exit_status.h"
#include "host/harness/windows_io.h"

namespace tarvek::host {
namespace {

std::atomic<bool> g_stoppable{false};
std::atomic<bool> g_ended{false};  // a batch that ended: g_written says what it wrote
std::atomic<bool> g_waiting{false};
std::atomic<bool> g_stopping{false};
std::atomic<std::uint64_t> g_written{0};

// Not ExitProcess: a thread stopped inside a library may hold the loader's lock. Should the call
// return before the other threads have stopped, this thread waits for the end, keeping what it
// holds.
[[noreturn]] void EndInterrupted() {
  TerminateProcess(GetCurrentProcess(), kExitInterrupted);
  for (;;) Sleep(INFINITE);
}

// Runs on a thread of its own, which the system starts for the event. What the batch is doing is
// read under the writing lock, under which the batch changes it: the batch either sees the
// request itself and reports it, or is ended here with its count, never both or neither.
BOOL WINAPI OnInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  // One interrupt is enough: a second (Ctrl-C pressed again, the copy ./tarvek passes on) changes
  // nothing of what the first began.
  if (g_stopping.exchange(true)) return TRUE;
  std::unique_lock<std::mutex> writing(StoppableRun::lock());
  if (g_stoppable && !g_waiting) {
    // The batch sees the request between two rows or before its next read. A closed console
    // ends the process when the handler returns, so the batch is given a moment to write what it
    // has.
    writing.unlock();
    if (event == CTRL_CLOSE_EVENT) Sleep(2000);
    return TRUE;
  }
  // Waiting for input, or after the batch, with every row counted, or no batch at all: ends
  // here. The lock is kept until the process is gone: the batch, back from its read, must not
  // write a row that the line below does not count.
  char line[96];
  WriteErrorLine(g_stoppable || g_ended ? InterruptedLine(g_written, line)
                                        : "tarvek-host: interrupted");
  EndInterrupted();
}

}  // namespace

void CatchInterrupts() { SetConsoleCtrlHandler(OnInterrupt, TRUE); }

StoppableRun::StoppableRun() {
  const std::lock_guard<std::mutex> writing(lock());
  g_written = 0;
  g_ended = false;
  g_stoppable = true;
}
// A batch that stopped when asked reports it itself: to the handler it stays a batch.
bool StoppableRun::Finish() {
  const std::lock_guard<std::mutex> writing(lock());
  if (g_stopping) return true;
  g_stoppable = false;
  g_ended = true;
  return false;
}
StoppableRun::~StoppableRun() { Finish(); }

std::mutex& StoppableRun::lock() {
  static std::mutex writing;
  return writing;
}

void StoppableRun::Written(std::uint64_t rows) { g_written = rows; }

StoppableRun::Waiting::Waiting() {
  const std::lock_guard<std::mutex> writing(lock());
  entered_ = !g_stopping;
  g_waiting = entered_;
}
StoppableRun::Waiting::~Waiting() {
  const std::lock_guard<std::mutex> writing(lock());
  g_waiting = false;
}

bool Stopping() { return g_stopping.load(std::memory_order_relaxed); }

const char* InterruptedLine(std::uint64_t rows, char (&line)[96]) {
  std::snprintf(line, sizeof line,
                "tarvek-host: interrupted after %llu %s; the output holds those whole rows",
                static_cast<unsigned long long>(rows), rows == 1 ? "row" : "rows");
  return line;
}

}  // namespace tarvek::host
