// tarvek-host's commands, the first the default; the help lists them in this order. `Handlers`
// supplies what runs each (RunDemo, RunList, ...): the program's own (host/main.cpp) under Windows,
// none where the table is only read, as by the Linux runner that starts the program under Wine.
#pragma once

#include "host/harness/portable/command_line.h"

namespace tarvek::host {

template <typename Handlers>
inline constexpr CommandRow kCommandTable[] = {
    {"demo", "", "list the functions and call each with a sample value (the default)", 0, 0,
     CommandRow::kNoInput, kForPeople, true, nullptr, Handlers::RunDemo},
    {"list", "", "interface version, then each function's signature, template and example", 0, 0,
     CommandRow::kNoInput, kForPeopleAndPrograms, true, nullptr, Handlers::RunList},
    {"call", "NAME ARG", "call one function with one argument and print the decoded result", 2, 2,
     CommandRow::kNoInput, kForPeopleAndPrograms, true,
     nullptr,  // a wrong count is told by the function's own signature
     Handlers::RunCall},
    {"batch", "NAME [FILE]",
     "one argument per line of FILE (or of standard input, also for -), one result per line", 1, 2,
     1, kForPeopleAndPrograms, true, "batch takes a function name and at most one file",
     Handlers::RunBatch},
    // check loads the library itself: a faulty one must still be checked rule by rule.
    {"check", "",
     "check the library against what the host requires, one line per rule as it is decided "
     "(for TARVEK.dll also its documented answers)",
     0, 0, CommandRow::kNoInput, kForPeopleAndPrograms, false, nullptr, Handlers::RunCheck},
    {"help", "", "this text", 0, 0, CommandRow::kNoInput, kForPeople, false, nullptr,
     Handlers::RunHelp},
    {"version", "", "this program's version and the library's (also --version)", 0, 0,
     CommandRow::kNoInput, kForPeople, false, nullptr, Handlers::RunVersion},
};

// The table read without running it.
struct NoHandlers {
  static constexpr Handler RunDemo = nullptr, RunList = nullptr, RunCall = nullptr,
                           RunBatch = nullptr, RunCheck = nullptr, RunHelp = nullptr,
                           RunVersion = nullptr;
};

}  // namespace tarvek::host
