// tarvek-host's commands, the first the default; the help lists them in this order. `Handlers`
// supplies what runs each (RunDemo, RunList, ...): the program's own (host/main.cpp) under Windows,
// none where the table is only read, as by the Linux runner that starts the program under Wine.
#pragma once

#include "host/harness/portable/command_line.h"

namespace tarvek::host {

template <typename Handlers>
inline constexpr CommandRow kCommandTable[] = {
    {.name = "demo",
     .summary = "list the functions and call each with a sample value (the default)",
     .forms = kForPeople,
     .needsLibrary = true,
     .run = Handlers::RunDemo},
    {.name = "list",
     .summary = "interface version, then each function's signature, template and example",
     .forms = kForPeopleAndPrograms,
     .needsLibrary = true,
     .run = Handlers::RunList},
    // A wrong count is told by the function's own signature.
    {.name = "call",
     .operands = "NAME ARG",
     .summary = "call one function with one argument and print the decoded result",
     .least = 2,
     .most = 2,
     .forms = kForPeopleAndPrograms,
     .needsLibrary = true,
     .run = Handlers::RunCall},
    {.name = "batch",
     .operands = "NAME [FILE]",
     .summary = "one argument per line of FILE (or of standard input, also for -), one result per "
                "line",
     .least = 1,
     .most = 2,
     .inputOperand = 1,
     .forms = kForPeopleAndPrograms,
     .needsLibrary = true,
     .countProblem = "batch takes a function name and at most one file",
     .run = Handlers::RunBatch},
    // check loads the library itself: a faulty one must still be checked rule by rule.
    {.name = "check",
     .summary = "check the library against what the host requires, one line per rule as it is "
                "decided (for TARVEK.dll also its documented answers)",
     .forms = kForPeopleAndPrograms,
     .run = Handlers::RunCheck},
    {.name = "help", .summary = "this text", .forms = kForPeople, .run = Handlers::RunHelp},
    {.name = "version",
     .summary = "this program's version and the library's (also --version)",
     .forms = kForPeople,
     .run = Handlers::RunVersion},
};

// The table read without running it.
struct NoHandlers {
  static constexpr Handler RunDemo = nullptr, RunList = nullptr, RunCall = nullptr,
                           RunBatch = nullptr, RunCheck = nullptr, RunHelp = nullptr,
                           RunVersion = nullptr;
};

}  // namespace tarvek::host
