/*
 * Turns the words of a command line into an Invocation and builds the help text from the same
 * tables. ParseCommandLine first sorts the words into options and plain words, applying each
 * option through its row in kOptions, and only then picks the command and checks options, output
 * form and operand count against its row, since an option may stand before the command. Any misuse
 * is thrown as a HostError with kExitUsage, often with a suggestion from Nearest. HelpText walks
 * the command, option, note and exit status tables, so a new row shows up in the help by itself.
 */
#include "host/harness/portable/command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <string_view>

#include "host/harness/portable/exit_status.h"
#include "host/harness/portable/text_forms.h"

namespace tarvek::host {
namespace {

// The column no wrapped line passes, unless a single word is longer than the room it has. Lines of
// kNotes that are kept as they are must respect it by hand.
constexpr std::size_t kWidth = 80;

// The option that asks for help, and the words that ask for it the way Unix and Windows programs
// are asked; `shown`: the help names it beside the help command and the option.
constexpr char kHelpOption[] = "--help";
struct HelpWord {
  std::string_view word;
  bool shown;
};
// The order here is the order in which the help lists the shown words.
constexpr HelpWord kHelpWords[] = {{"-h", true},  {"-?", true},    {"/?", true},
                                   {"/h", false}, {"/help", true}, {"-help", false}};

// The sizes are compared first because std::equal reads as many characters of b as a has.
bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for a negative char, so a byte from 0x80 on has to pass through
           // unsigned char.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Windows' /help and /? ignore case, as Windows does; Unix's -h does not (-H is no option).
bool IsHelpWord(std::string_view word) {
  return std::any_of(std::begin(kHelpWords), std::end(kHelpWords), [&](const HelpWord& h) {
    // The leading slash selects the loose comparison: /HELP matches /help, while -H matches
    // nothing here and goes on to be refused as an unknown option.
    return h.word == word || (h.word[0] == '/' && SameLetters(h.word, word));
  });
}

// The word a person most likely meant: one that `word` begins, else one within two letters'
// change (case aside), the nearest; empty when none is near. Dashes in front do not count.
std::string Nearest(std::string_view word, const std::vector<std::string_view>& candidates) {
  // Lower case without the leading dashes. For a word of dashes alone find_first_not_of gives
  // npos, which min brings back to the size, so the result is empty instead of substr throwing.
  const auto bare = [](std::string_view w) {
    std::string lower;
    for (const char c : w.substr(std::min(w.find_first_not_of('-'), w.size())))
      lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  };
  const std::string typed = bare(word);
  if (typed.empty()) return "";
  std::string best;
  // One more than the largest distance accepted, so only 0, 1 or 2 changes can win.
  std::size_t bestDistance = 3;
  for (const std::string_view candidate : candidates) {
    const std::string name = bare(candidate);
    // A beginning wins at once, even over a near word found earlier in the list: -H becomes h,
    // which begins help, and --help is suggested.
    if (name.starts_with(typed)) return std::string(candidate);
    // Levenshtein distance, one row at a time.
    std::vector<std::size_t> row(name.size() + 1);
    // Row zero: making the first j letters of the name out of nothing takes j insertions.
    for (std::size_t j = 0; j <= name.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= typed.size(); ++i) {
      // diagonal holds the previous row's value one column to the left. Since row is overwritten
      // in place, that value must be saved before each cell is replaced.
      std::size_t diagonal = row[0];
      row[0] = i;
      for (std::size_t j = 1; j <= name.size(); ++j) {
        const std::size_t above = row[j];
        row[j] = std::min(
            {row[j] + 1, row[j - 1] + 1, diagonal + (typed[i - 1] == name[j - 1] ? 0 : 1)});
        diagonal = above;
      }
    }
    // The distance must also be below the typed length, or a one- or two-letter word could be
    // replaced entirely and still count as near. This also keeps the option --, whose bare name is
    // empty, from being suggested. On a tie the earlier candidate stays. Example: jsn is one
    // insertion from json, and 1 is below both 3 and the length 3, so --json is kept.
    if (row[name.size()] < bestDistance && row[name.size()] < typed.size()) {
      bestDistance = row[name.size()];
      best = candidate;
    }
  }
  return best;
}

// Gives an empty string when nothing is near, so callers can append the result without a test.
std::string Suggestion(std::string_view word, const std::vector<std::string_view>& candidates) {
  const std::string nearest = Nearest(word, candidates);
  return nearest.empty() ? std::string() : "; did you mean '" + nearest + "'?";
}

// Declared ahead because ParseState keeps pointers to rows while a row's apply function takes a
// ParseState.
struct OptionRow;

// The parser's state while it reads the words; an option row changes it.
struct ParseState {
  // The Invocation that ParseCommandLine returns; option rows write their values straight into it.
  Invocation& run;
  bool options = true;            // false after --
  const char* command = nullptr;  // a command an option chose (help, version)
  // The rows applied so far, kept because whether an option suits the command can be judged only
  // once the command is known.
  std::vector<const OptionRow*> given;
};

// A word of the command line as a message shows it: on one line, whatever it holds.
std::string PlainWord(std::string_view word) {
  std::string shown;
  AppendPlainField(shown, word);
  return shown;
}

// from_chars takes no sign for an unsigned number and stops at the first other character, so -5
// and 10s are both refused, the latter because the end was not reached. A number too large for
// unsigned fails through ec.
unsigned ReadSeconds(const std::string& text) {
  unsigned seconds = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || seconds == 0 ||
      seconds > 86400) {
    throw HostError(kExitUsage, "--timeout takes a whole number of seconds from 1 to 86400, not '" +
                                    PlainWord(text) + "'");
  }
  return seconds;
}

struct OptionRow {
  const char* name;
  const char* value;  // null for a flag
  bool inUsage;       // shown in the usage line
  const char* only;   // the one command that takes it; null: every command
  const char* summary;
  // cppcheck-suppress unusedStructMember ; called through the row the parser finds
  void (*apply)(ParseState& state, const std::string& value);
};

// Searched by exact name, listed in this order by the help, and used as the candidates for
// suggestions. A flag's apply function receives an empty value. When an option that stores a value
// is repeated, the last one stands.
constexpr OptionRow kOptions[] = {
    {"--library", "PATH", true, nullptr,
     "load PATH instead of TARVEK.dll beside this program (a relative path is the current "
     "folder's; also --library=PATH)",
     [](ParseState& r, const std::string& value) {
       // Reached by --library= or by an empty word after --library.
       if (value.empty()) throw HostError(kExitUsage, "--library needs a path");
       r.run.library = value;
     }},
    {"--json", nullptr, true, nullptr,
     "JSON for list and call, JSON Lines for batch and check (see below)",
     [](ParseState& r, const std::string&) { r.run.form = OutputForm::kJson; }},
    {"--timeout", "SECONDS", true, "check",
     "for check: the longest one call into the library may take before its rule fails "
     "(default 10)",
     [](ParseState& r, const std::string& value) { r.run.timeoutSeconds = ReadSeconds(value); }},
    {kHelpOption, nullptr, false, nullptr, "this text",
     [](ParseState& r, const std::string&) { r.command = "help"; }},
    {"--version", nullptr, false, nullptr, "the versions, as the version command",
     [](ParseState& r, const std::string&) {
       // Help wins over version in either order: --help overwrites the command, while --version
       // sets it only when none is set.
       if (r.command == nullptr) r.command = "version";
     }},
    {"--", nullptr, false, nullptr,
     "end of the options: every later word is an argument (one that begins with - and a letter "
     "needs it)",
     [](ParseState& r, const std::string&) { r.options = false; }},
    {kArgumentsFrom, "FILE", false, nullptr,
     "as the only two words: every word from FILE instead, each ended by a NUL byte, byte for "
     "byte (./tarvek passes its words this way)",
     [](ParseState&, const std::string&) {
       // Applying this row is an error wherever it stands; the row gives the option its help entry
       // and its own message instead of "unknown option".
       throw HostError(kExitUsage, std::string(kArgumentsFrom) + " FILE must be the only words");
     }},
};

// The number a summary ends with as "(default N)": the help states the default time limit, whose
// one home is kDefaultTimeoutSeconds.
constexpr unsigned StatedDefault(std::string_view summary) {
  constexpr std::string_view kOpen = "(default ";
  const std::size_t at = summary.rfind(kOpen);
  unsigned n = 0;
  // Reads digits up to the closing parenthesis: "(default 10)" gives 1 and then 10. It runs at
  // compile time for the assertion below, so changing the constant without the help text stops the
  // build.
  for (std::size_t i = at + kOpen.size(); i < summary.size() && summary[i] != ')'; ++i)
    n = n * 10 + static_cast<unsigned>(summary[i] - '0');
  return n;
}
// Empty for a name that is not in the table.
constexpr std::string_view SummaryOf(std::string_view option) {
  const auto* found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                   [&](const OptionRow& o) { return option == o.name; });
  return found != std::end(kOptions) ? found->summary : "";
}
static_assert(StatedDefault(SummaryOf("--timeout")) == kDefaultTimeoutSeconds,
              "--timeout's help states the default time limit");

// The paragraphs after the tables; each line of one that starts with two blanks is kept as it is.
constexpr const char* kNotes[] = {
    "Function names are matched as written, else without regard to case (datetimetodate calls "
    "DateTimeToDate).",
    "Arguments, by the type the function's signature declares:",
    "  String    the bytes given (as typed, or the bytes of a batch line)\n"
    "  dateTime  DAY,SECONDS: two whole numbers of 32 bits, each with at most\n"
    "            one sign (2451543,86399 or 0,-1); or a date-time text: 10\n"
    "            characters or more with '-' as the 5th and 8th, and where the\n"
    "            text reaches them a blank as the 11th and ':' as the 14th and\n"
    "            17th (1999-12-31 23:59:59), which the library's String-to-\n"
    "            DateTime function converts first\n"
    "  Date      a whole number; Time a whole number; Number a decimal number",
    "Batch input: a line ends at LF, and a CR before it is dropped. A UTF-8 byte-order mark is "
    "skipped. A file in UTF-16 with its mark (as Windows PowerShell 5.1 writes) is read as the "
    "same text in UTF-8; a line with a UTF-16 unit that lacks its pair is an error row. UTF-16 "
    "without a mark, and UTF-32, are refused (exit status 4): save it as UTF-8. From a console or "
    "a pipe "
    "each line is answered as it comes. Typed at a console, lines are read as the same text in "
    "UTF-8 whatever its code page; Ctrl-Z and Enter end them (Ctrl-D and Enter under Wine).",
    "Batch output, one row per line, in input order, tab-separated: argument, status, then by "
    "result type:",
    "  DateTime: day, seconds, reading   Date: day, reading   Time: seconds, reading\n"
    "  Number: value                     String: text",
    "Readable output (rows, call, messages) writes tab, LF, CR, NUL and backslash as \\t, \\n, "
    "\\r, \\0 and \\\\, other control bytes, 0x7F and bytes that are no UTF-8 as \\xHH. A "
    "line that cannot be given has the status \"error\", its function's columns empty and "
    "the reason in one more column; a non-zero status the same, with the library's message.",
    "JSON: call and each batch row give one object with the keys function, argument, "
    "argument_day and argument_seconds (for a dateTime argument), status, the result's values "
    "(day, seconds, number or text), reading (for DateTime, Date and Time), and \"error\" or "
    "\"message\" in a row without a result; null for a value that is not there. A text that is "
    "UTF-8 is a JSON string; other bytes come as {\"bytes\":\"BASE64\"}. list gives library, "
    "interface_version and functions (signature, result, name, arguments, template, example); "
    "check gives one object per rule: rule, pass, why, and sha256 for the rule file.",
};

// Appends text broken at blanks and ends it with one newline. first_column says where the caller
// already stands on the line; the indent is written only before continuation lines, so the caller
// pads the first one.
void AppendWrapped(std::string& out, std::string_view text, std::size_t indent,
                   std::size_t first_column) {
  std::size_t column = first_column;
  bool line_start = true;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    // The 1 is the blank before the word: at column 75 a word of 4 letters ends exactly at 80 and
    // stays, one of 5 moves to the next line. At the start of a line the test is skipped, so an
    // overlong word is written whole rather than breaking forever.
    if (!line_start && column + 1 + word.size() > kWidth) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      line_start = true;
    }
    if (!line_start) {
      out += ' ';
      ++column;
    }
    out.append(word);
    column += word.size();
    line_start = false;
  }
  out += '\n';
}

// A table row: the left column padded to `indent`, the summary wrapped beside it.
void AppendRow(std::string& out, const std::string& left, std::string_view summary,
               std::size_t indent) {
  out += "  " + left;
  std::size_t column = 2 + left.size();
  // At least two blanks must separate the columns. With an indent of 20, "--library PATH" ends at
  // column 16 and is padded by 4, while "--timeout SECONDS" ends at 19 and gets a line of its own.
  // This also keeps the unsigned indent - column below from wrapping round.
  if (column + 2 > indent) {
    out += '\n';
    column = 0;
  }
  out.append(indent - column, ' ');
  AppendWrapped(out, summary, indent, indent);
}

// A command by its name as written, else without regard to case (as function names are).
const CommandRow* FindCommand(CommandTable commands, std::string_view name) {
  // The exact spelling is tried over the whole table first, so it beats an earlier row that
  // differs only in case. Null means that neither pass found one.
  auto found = std::find_if(commands.begin(), commands.end(),
                            [&](const CommandRow& c) { return name == c.name; });
  if (found == commands.end()) {
    found = std::find_if(commands.begin(), commands.end(),
                         [&](const CommandRow& c) { return SameLetters(name, c.name); });
  }
  return found != commands.end() ? &*found : nullptr;
}

// "a, b and c".
std::string Listed(const std::vector<std::string_view>& words) {
  std::string listed;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The last word is joined with "and", the earlier ones with a comma; a single word gets
    // neither.
    if (i > 0) listed += i + 1 < words.size() ? ", " : " and ";
    listed += words[i];
  }
  return listed;
}

// "list, call, batch and check do": the commands that take `form`.
std::string FormCommands(CommandTable commands, OutputForm form) {
  std::vector<std::string_view> names;
  for (const CommandRow& c : commands)
    if (Takes(c.forms, form)) names.emplace_back(c.name);
  return Listed(names) + (names.size() == 1 ? " does" : " do");
}

// A summary in the help; the help command's and the help option's name the other ways to ask.
std::string Summary(std::string_view name, std::string_view summary) {
  // The help command's row ends in "(also --help, -h, -?, /? and /help)"; the option's row leaves
  // out --help, which is its own name.
  if (name != "help" && name != kHelpOption) return std::string(summary);
  std::vector<std::string_view> also;
  if (name != kHelpOption) also.emplace_back(kHelpOption);
  for (const HelpWord& h : kHelpWords)
    if (h.shown) also.push_back(h.word);
  return std::string(summary) + " (also " + Listed(also) + ")";
}

}  // namespace

// alsoCommands are names offered as suggestions only; a word that matches one of them and no row
// of commands is still refused.
Invocation ParseCommandLine(const std::vector<std::string>& words, CommandTable commands,
                            std::span<const std::string_view> alsoCommands) {
  Invocation run;
  ParseState state{run, true, nullptr, {}};
  std::vector<std::string> plain;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // A word such as -1,0, -001-01-01 or - is an argument; an option begins with two dashes, or
    // with one and a letter (-v: no such option).
    const bool option_like =
        IsHelpWord(word) ||
        (word.size() >= 2 && word[0] == '-' &&
         (word[1] == '-' || std::isalpha(static_cast<unsigned char>(word[1])) != 0));
    // After -- even --help and -h are plain words. The first plain word becomes the command and
    // the rest its operands.
    if (!state.options || !option_like) {
      plain.push_back(word);
      continue;
    }
    if (IsHelpWord(word)) {
      // Reading goes on after a help word, so a bad option later on the line is still reported.
      state.command = "help";
      continue;
    }
    // Split at the first '=', so --library=a=b gives the value a=b. Without one, npos makes the
    // name the whole word.
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const auto* option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                      [&](const OptionRow& o) { return name == o.name; });
    if (option == std::end(kOptions)) {
      std::vector<std::string_view> names;
      std::transform(std::begin(kOptions), std::end(kOptions), std::back_inserter(names),
                     [](const OptionRow& o) { return std::string_view(o.name); });
      // The message shows the whole word, but only the name is compared, as a value after '='
      // would count as extra letters.
      throw HostError(kExitUsage, "unknown option '" + PlainWord(word) + "'" +
                                      Suggestion(name, names) + " (see --help)");
    }
    std::string value;
    if (option->value != nullptr) {
      if (equals != std::string::npos) {
        value = word.substr(equals + 1);
      } else if (i + 1 < words.size()) {
        // The next word is taken whatever it looks like, and the increment keeps the loop from
        // reading it again: --library --json makes --json the path.
        value = words[++i];
      } else {
        throw HostError(kExitUsage, PlainWord(name) + " needs " + option->value);
      }
    } else if (equals != std::string::npos) {
      throw HostError(kExitUsage, PlainWord(name) + " takes no value");
    }
    option->apply(state, value);
    state.given.push_back(option);
  }
  // A help or version option overrides any plain words and skips the checks below, so --json
  // --help is not refused for its form. The table needs a row of that name, or run.command is
  // null.
  if (state.command != nullptr) {
    run.command = FindCommand(commands, state.command);
    run.form = OutputForm::kText;
    run.operands.clear();
    return run;
  }
  // With no plain word the table's first row is the default command, so the table must not be
  // empty.
  const CommandRow* row = plain.empty() ? &commands.front() : FindCommand(commands, plain[0]);
  if (row == nullptr) {
    std::vector<std::string_view> names(alsoCommands.begin(), alsoCommands.end());
    std::transform(commands.begin(), commands.end(), std::back_inserter(names),
                   [](const CommandRow& c) { return std::string_view(c.name); });
    throw HostError(kExitUsage, "unknown command '" + PlainWord(plain[0]) + "'" +
                                    Suggestion(plain[0], names) + " (see --help)");
  }
  run.command = row;
  if (!plain.empty()) run.operands.assign(plain.begin() + 1, plain.end());
  for (const OptionRow* o : state.given) {
    // Compared as text, since the two pointers need not be equal for equal names. For example,
    // --timeout 5 list is refused here because that option is for check.
    if (o->only != nullptr && std::string_view(o->only) != row->name) {
      throw HostError(kExitUsage,
                      std::string(o->name) + " is for " + o->only + " only, not for " + row->name);
    }
  }
  const std::size_t given = run.operands.size();
  if (!Takes(row->forms, run.form)) {
    // (with no command given, the default one was not asked for by name)
    throw HostError(
        kExitUsage,
        (plain.empty() ? std::string(OptionOf(run.form)) + " goes with a command"
                       : std::string(row->name) + " does not take " + OptionOf(run.form)) +
            "; " + FormCommands(commands, run.form));
  }
  if (given < row->least || given > row->most) {
    // As long as a row's least is not above its most, a wrong count for a command that takes none
    // means at least one operand, so front() exists.
    if (row->most == 0) {
      // A Windows user's /json for --json is named, as /HELP is understood.
      const std::string& first = run.operands.front();
      const auto* option =
          std::find_if(std::begin(kOptions), std::end(kOptions), [&](const OptionRow& o) {
            // A slash does not mark an option, so /json arrives as an operand. Its text after the
            // slash is compared with the option name after the two dashes; the size test keeps a
            // lone / from matching the empty rest of --.
            return first.size() > 1 && first[0] == '/' &&
                   SameLetters(std::string_view(first).substr(1),
                               std::string_view(o.name).substr(2));
          });
      throw HostError(
          kExitUsage,
          std::string(row->name) + " takes no arguments, not '" + PlainWord(first) + "'" +
              (option != std::end(kOptions) ? std::string("; did you mean '") + option->name + "'?"
                                            : std::string(" (see --help)")));
    }
    // The command takes operands and got none, which has its own message; other wrong counts use
    // the row's countProblem.
    if (given == 0) {
      throw HostError(kExitUsage, std::string(row->name) + " needs a function name (see --help)");
    }
    if (row->countProblem != nullptr) throw HostError(kExitUsage, row->countProblem);
  }
  return run;
}

std::string HelpText(CommandTable commands) {
  std::string out = "usage: tarvek-host";
  for (const OptionRow& o : kOptions) {
    if (!o.inUsage) continue;
    out += std::string(" [") + o.name;
    if (o.value != nullptr) out += std::string(" ") + o.value;
    out += ']';
  }
  out += " COMMAND ...\n\n";
  AppendWrapped(out,
                "Loads a user-function library (default: TARVEK.dll beside this program) the way "
                "the reporting host does, and tries its functions.",
                0, 0);
  out += "\ncommands:\n";
  constexpr std::size_t kIndent = 20;
  for (const CommandRow& c : commands) {
    std::string left = c.name;
    // operands must be an empty string, not null, for a command without any.
    if (*c.operands != '\0') left += std::string(" ") + c.operands;
    AppendRow(out, left, Summary(c.name, c.summary), kIndent);
  }
  out += "\noptions:\n";
  for (const OptionRow& o : kOptions) {
    std::string left = o.name;
    if (o.value != nullptr) left += std::string(" ") + o.value;
    AppendRow(out, left, Summary(o.name, o.summary), kIndent);
  }
  // The first character decides for the whole note: one that begins with a blank is copied with
  // its own line breaks, any other is wrapped from column 0 after an empty line.
  for (const char* note : kNotes) {
    if (note[0] != ' ') out += '\n';  // a table stays with the paragraph that introduces it
    if (note[0] == ' ')
      out += std::string(note) + '\n';
    else
      AppendWrapped(out, note, 0, 0);
  }
  out += "\nexit status:\n";
  // The codes are short, so a narrower indent than for the other tables is enough.
  for (const ExitStatus& s : kExitStatuses) AppendRow(out, std::to_string(s.status), s.meaning, 8);
  return out;
}

}  // namespace tarvek::host
