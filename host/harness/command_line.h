// tarvek-host's command line: one table of commands and one of options, from which both the
// parser and the help text are made, so that the two cannot disagree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvek::host {

enum class Command : std::uint8_t { kDemo, kList, kCall, kBatch, kCheck, kHelp, kVersion };

struct Invocation {
  Command command = Command::kDemo;
  std::string library;  // empty: TARVEK.dll beside the program
  bool json = false;
  unsigned timeoutSeconds = 10;  // for check: how long one call into the library may take
  std::vector<std::string> operands;
};

// Reads the words after the program's name; throws HostError(kExitUsage) with one line for a
// word it does not take.
Invocation ParseCommandLine(const std::vector<std::string>& words);

// The help text, within 80 columns.
std::string HelpText();

}  // namespace tarvek::host
