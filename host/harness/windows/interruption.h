// Ctrl-C, Ctrl-Break, a closed console, or SIGINT (which Wine hands a program as Ctrl-C) end a run
// as interrupted, never as done: a batch stops, writes only its whole rows and says on standard
// error how many it wrote; any other command ends at once. Either way the exit status is
// kExitInterrupted.
#pragma once

#include <cstdint>
#include <mutex>

namespace tarvek::host {

// Installs the handler of those events.
void CatchInterrupts();

// A batch, while it runs: an interrupt asks it to stop between two rows (Stopping()), or, while it
// waits for input with every row so far written, ends the run at once with their count. It writes
// its rows under lock(), so that the end never comes in the middle of a write.
class StoppableRun {
 public:
  StoppableRun();
  ~StoppableRun();
  StoppableRun(const StoppableRun&) = delete;
  StoppableRun& operator=(const StoppableRun&) = delete;

  static std::mutex& lock();
  // The rows now written in full.
  static void Written(std::uint64_t rows);
  // The batch is done, every row written: whether an interrupt came first (the batch then
  // reports it). An interrupt after this, or after a batch that ended by an error, ends the run
  // at once, with the count of the rows written.
  static bool Finish();

  // A read of the input that may wait; not begun (false) when the run has been asked to stop.
  class Waiting {
   public:
    Waiting();
    ~Waiting();
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
    explicit operator bool() const { return entered_; }

   private:
    bool entered_;
  };
};

// Whether the run has been asked to stop.
bool Stopping();

// Thrown by a batch that stopped when asked: the rows it wrote.
struct Interrupted {
  std::uint64_t rows;
};

// The line that says so.
const char* InterruptedLine(std::uint64_t rows, char (&line)[96]);

}  // namespace tarvek::host
