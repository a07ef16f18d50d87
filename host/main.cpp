// tarvek-host: a small stand-in for the reporting host. It loads a user-function library as the
// host does, lists what it offers, and calls its functions with arguments given on the command
// line or one per line of a batch, printing each result decoded for a person; `check` holds the
// library against the host's rules.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "host/check/check.h"
#include "host/harness/command_line.h"
#include "host/harness/commands.h"
#include "host/harness/crash_report.h"
#include "host/harness/exit_status.h"
#include "host/harness/host_library.h"
#include "host/harness/windows_io.h"

namespace tarvek::host {
namespace {

int Run(Output& output) {
  const Invocation run = ParseCommandLine(CommandLineWords());
  const std::string library = run.library.empty() ? BesideThisProgram("TARVEK.dll") : run.library;
  int status = kExitDone;
  switch (run.command) {
    case Command::kHelp: output.buffer() += HelpText(); break;
    case Command::kVersion: status = ShowVersions(output, library); break;
    case Command::kCheck:
      // Before anything else loads the library: a faulty one must still be checked rule by rule.
      status = CheckLibrary(library, run.json, run.timeoutSeconds, output);
      break;
    default: {
      const HostLibrary lib(library);
      if (run.command == Command::kDemo) {
        status = Demo(output, lib);
      } else if (run.command == Command::kList) {
        status = ListFunctions(output, lib, run.json);
      } else if (run.command == Command::kCall) {
        status = CallFunction(output, lib, run.operands, run.json);
      } else {
        status = BatchCalls(output, lib, run.operands[0],
                            run.operands.size() == 2 ? &run.operands[1] : nullptr, run.json);
      }
      output.Flush();  // before the library is unloaded: its texts may be in the output
    }
  }
  output.Flush();
  return status;
}

}  // namespace
}  // namespace tarvek::host

int main() {
  using tarvek::host::HostError;
  // Plain line ends in the error line, so that it reads the same on Windows and through Wine.
  _setmode(_fileno(stderr), _O_BINARY);
  tarvek::host::Output output;
  tarvek::host::ReportCrashes(&output);
  try {
    return tarvek::host::Run(output);
  } catch (const tarvek::host::PipeClosed&) {
    return tarvek::host::kExitPipeClosed;
  } catch (const HostError& e) {
    try {
      output.Flush();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the first error is the one to report
    }
    std::fprintf(stderr, "tarvek-host: %s\n", e.what());
    return e.exitCode;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarvek-host: unexpected failure: %s\n", e.what());
    return tarvek::host::kExitFailed;
  }
}
