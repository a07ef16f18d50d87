// The harness's failures: one line and an exit status, never a crash. The statuses are one table,
// shown by every help text and kept by every command.
#pragma once

#include <stdexcept>
#include <string>

namespace tarvek::host {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;    // a row, a function's status or a rule of check failed
inline constexpr int kExitUsage = 2;     // unknown command, option or function; wrong arguments
inline constexpr int kExitLibrary = 3;   // the library does not load, lacks an entry point, refuses
inline constexpr int kExitInput = 4;     // the input cannot be read
inline constexpr int kExitOutput = 5;    // the output cannot be written
inline constexpr int kExitCrash = 6;     // a function of the library crashed
inline constexpr int kExitCutShort = 7;  // ended from outside before the run could end itself
inline constexpr int kExitInterrupted = 130;  // Ctrl-C or a signal: 128 + SIGINT, as shells say
inline constexpr int kExitPipeClosed = 141;  // the reader of the output went away, as after SIGPIPE

struct ExitStatus {
  int status;
  const char* meaning;
};
inline constexpr ExitStatus kExitStatuses[] = {
    {kExitDone, "done"},
    {kExitFailed,
     "a batch row was an error, a function returned a non-zero status, or a rule of check "
     "failed"},
    {kExitUsage, "usage: an unknown command, option or function, or wrong arguments"},
    {kExitLibrary,
     "the library does not load, lacks an entry point or refuses the host's interface version"},
    {kExitInput, "the input cannot be read"},
    {kExitOutput, "the output cannot be written"},
    {kExitCrash, "a function of the library crashed"},
    {kExitCutShort,
     "cut short from outside before the run could end itself (./tarvek stop, its Wine process or "
     "wineserver ended): a batch's output holds whole rows only, their count said on standard "
     "error"},
    {kExitInterrupted,
     "interrupted (Ctrl-C, Ctrl-Break, SIGINT, SIGTERM, the console closed): a batch's output "
     "holds whole rows only, their count said on standard error"},
    {kExitPipeClosed,
     "the output pipe was closed early (quietly, as a Unix tool ended by SIGPIPE)"},
};

struct HostError : std::runtime_error {
  HostError(int exit_code, const std::string& message)
      : std::runtime_error(message), exitCode(exit_code) {}
  int exitCode;
};

// The reader of the output has gone away: the run ends quietly with kExitPipeClosed.
struct PipeClosed {};

}  // namespace tarvek::host
