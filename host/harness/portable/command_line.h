// tarvek-host's command line: one table of commands, which the program supplies with their
// handlers, and one of options; the parser, the usage line and the help text are made from them,
// so that the three cannot disagree.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/harness/portable/output_form.h"

namespace tarvek::host {

class HostLibrary;
class Output;
struct CommandRow;

// How long one call into the library may take in check, unless --timeout says otherwise.
inline constexpr unsigned kDefaultTimeoutSeconds = 10;

struct Invocation {
  const CommandRow* command = nullptr;
  std::string library;  // empty: TARVEK.dll beside the program
  OutputForm form = OutputForm::kText;
  unsigned timeoutSeconds = kDefaultTimeoutSeconds;  // for check
  std::vector<std::string> operands;
};

// What a command runs with: the output, the path of the library, and the library loaded when the
// command's row needs it (else null).
struct Session {
  Output& output;
  const std::string& libraryPath;
  const HostLibrary* library;
};

using Handler = int (*)(const Invocation& run, const Session& session);

// A row of the commands' table, written with its fields' names; a field left out has the value
// given here.
struct CommandRow {
  static constexpr std::uint8_t kNoInput = 0xFF;
  const char* name = "";
  const char* operands = "";  // as the help shows them
  const char* summary = "";
  std::uint8_t least = 0, most = 0;  // how many operands
  // The operand that names the command's input file, read from standard input when that operand
  // is absent or "-"; kNoInput for a command that reads no input. The Linux runner reads it too,
  // to hand the harness a file that Windows cannot open by its name.
  std::uint8_t inputOperand = kNoInput;
  FormSet forms = {};                  // the forms it writes (OutputForm)
  bool needsLibrary = false;           // the program loads the library before the handler runs
  const char* countProblem = nullptr;  // the message for a wrong count; null: the handler tells it
  Handler run = nullptr;
};

using CommandTable = std::span<const CommandRow>;

// The word that, with a file as the only other word, carries the whole command line in that file;
// the program reads it before the parser sees the words (see CommandLineWords).
inline constexpr char kArgumentsFrom[] = "--arguments-from";

// Reads the words after the program's name against `commands`, whose first row is the default
// and which has rows named help and version; throws HostError(kExitUsage) with one line for a word
// it does not take, naming the nearest command or option where one is near. A command name matches
// as written, else without regard to case. `alsoCommands` are further names a person may have
// meant (the entry script's own jobs), for that suggestion only.
Invocation ParseCommandLine(const std::vector<std::string>& words, CommandTable commands,
                            std::span<const std::string_view> alsoCommands = {});

// The help text, within 80 columns.
std::string HelpText(CommandTable commands);

}  // namespace tarvek::host
