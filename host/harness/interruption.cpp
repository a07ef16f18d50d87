#include "host/harness/interruption.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "host/harness/exit_status.h"
#include "host/harness/windows_io.h"

namespace tarvek::host {
namespace {

std::atomic<bool> g_stoppable{false};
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

// Runs on a thread of its own, which the system starts for the event.
BOOL WINAPI OnInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  // One interrupt is enough: a second (Ctrl-C pressed again, the copy ./tarvek passes on) changes
  // nothing of what the first began.
  if (g_stopping.exchange(true)) return TRUE;
  if (!g_stoppable) {
    WriteErrorLine("tarvek-host: interrupted");
    EndInterrupted();
  }
  if (!g_waiting) {
    // The batch sees the request between two rows. A closed console ends the process when
    // the handler returns, so the batch is given a moment to write what it has.
    if (event == CTRL_CLOSE_EVENT) Sleep(2000);
    return TRUE;
  }
  // Waiting for input, with every row written: ends here, never in the middle of a write. The
  // lock is kept until the process is gone: the batch, back from its read, must not write a row
  // that the line below does not count.
  const std::lock_guard<std::mutex> writing(StoppableRun::lock());
  char line[96];
  WriteErrorLine(InterruptedLine(g_written, line));
  EndInterrupted();
}

}  // namespace

void CatchInterrupts() { SetConsoleCtrlHandler(OnInterrupt, TRUE); }

StoppableRun::StoppableRun() {
  g_written = 0;
  g_stoppable = true;
}
StoppableRun::~StoppableRun() { g_stoppable = false; }

std::mutex& StoppableRun::lock() {
  static std::mutex writing;
  return writing;
}

void StoppableRun::Written(std::uint64_t rows) { g_written = rows; }

StoppableRun::Waiting::Waiting() { g_waiting = true; }
StoppableRun::Waiting::~Waiting() { g_waiting = false; }

bool Stopping() { return g_stopping.load(std::memory_order_relaxed); }

const char* InterruptedLine(std::uint64_t rows, char (&line)[96]) {
  std::snprintf(line, sizeof line,
                "tarvek-host: interrupted after %llu %s; the output holds those whole rows",
                static_cast<unsigned long long>(rows), rows == 1 ? "row" : "rows");
  return line;
}

}  // namespace tarvek::host
