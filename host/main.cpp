// tarvek-host: a small stand-in for the reporting host. It loads a user-function library as the
// host does, lists what it offers, and calls its functions with arguments given on the command
// line or one per line of a batch, printing each result decoded for a person; `check` holds the
// library against the host's rules.
#include <windows.h>

#include <string>

#include "host/check/check.h"
#include "host/harness/portable/command_line.h"
#include "host/harness/portable/command_table.h"
#include "host/harness/windows/commands.h"
#include "host/harness/windows/crash_report.h"
#include "host/harness/portable/exit_status.h"
#include "host/harness/windows/host_library.h"
#include "host/harness/windows/interruption.h"
#include "host/harness/windows/run_end.h"
#include "host/harness/windows/windows_io.h"

namespace tarvek::host {
namespace {

int Help(const Invocation& run, const Session& session);

// What runs each row of the command table.
struct ProgramHandlers {
  static int RunDemo(const Invocation& /*run*/, const Session& s) {
    return Demo(s.output, *s.library);
  }
  static int RunList(const Invocation& run, const Session& s) {
    return ListFunctions(s.output, *s.library, run.form);
  }
  static int RunCall(const Invocation& run, const Session& s) {
    return CallFunction(s.output, *s.library, run.operands, run.form);
  }
  static int RunBatch(const Invocation& run, const Session& s) {
    return BatchCalls(s.output, *s.library, run.operands[0],
                      run.operands.size() == 2 ? &run.operands[1] : nullptr, run.form);
  }
  static int RunCheck(const Invocation& run, const Session& s) {
    return CheckLibrary(s.libraryPath, run.form, run.timeoutSeconds, s.output);
  }
  static int RunHelp(const Invocation& run, const Session& s) { return Help(run, s); }
  static int RunVersion(const Invocation& /*run*/, const Session& s) {
    return ShowVersions(s.output, s.libraryPath);
  }
};

constexpr CommandTable kCommands = kCommandTable<ProgramHandlers>;

int Help(const Invocation& /*run*/, const Session& session) {
  session.output.buffer() += HelpText(kCommands);
  return kExitDone;
}

int Run(Output& output) {
  const Invocation run = ParseCommandLine(CommandLineWords(), kCommands);
  const std::string library = run.library.empty() && run.command->run != ProgramHandlers::RunHelp
                                  ? DefaultLibrary()
                                  : run.library;
  if (!run.command->needsLibrary) {
    MarkRunning();
    const int status = run.command->run(run, Session{output, library, nullptr});
    output.Flush();
    return status;
  }
  const HostLibrary lib(library);
  MarkRunning();
  const int status = run.command->run(run, Session{output, library, &lib});
  output.Flush();  // before the library is unloaded: its texts may be in the output
  return status;
}

// The run and its failures, each one line and its status.
int RunAndReport(Output& output) {
  try {
    return Run(output);
  } catch (const PipeClosed&) {
    return kExitPipeClosed;
  } catch (const Interrupted& stop) {
    char line[96];
    WriteErrorLine(InterruptedLine(stop.rows, line));
    return kExitInterrupted;
  } catch (const HostError& e) {
    try {
      output.Flush();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the first error is the one to report
    }
    WriteErrorLine(std::string("tarvek-host: ") + e.what());
    return e.exitCode;
  } catch (const std::exception& e) {
    WriteErrorLine(std::string("tarvek-host: unexpected failure: ") + e.what());
    return kExitFailed;
  }
}

}  // namespace
}  // namespace tarvek::host

int main() {
  tarvek::host::KeepStatusFile();
  tarvek::host::Output output;
  tarvek::host::ReportCrashes(&output);
  tarvek::host::CatchInterrupts();
  return tarvek::host::EndWith(tarvek::host::RunAndReport(output));
}
