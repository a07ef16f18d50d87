// The README and the documents beside it as a newcomer reads them: every command of the README's
// "Try it" is run with the words ./tarvek hands to the harness, and what it shows of its output
// (the demo's lines, the result after a "#") must be what the harness prints; the exit-status
// table and the options of docs/harness.md and the README's function table must be the harness's
// own; the facts the documents state must be the harness's and check's. An example edited by
// hand, or a harness that changes under it, fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "host/harness/portable/output_form.h"
#include "host/harness/windows/host_library.h"
#include "host/harness/windows/windows_io.h"
#include "process.h"

namespace {

using tarvek::host::ReadWholeFile;

// Where the README shows that it leaves out: a line of its own stands for any lines, within a
// line for any text.
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

ProcessResult Host(const std::vector<std::string>& words, const std::string& input = "") {
  return RunProcess(ProgramFolder() + "tarvek-host.exe", words, input);
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// A file of the checkout, by its path from the top ("README.md").
std::string SourceFile(const std::string& path) {
  std::string text;
  EXPECT_TRUE(ReadWholeFile(TARVEK_SOURCE + path, text)) << TARVEK_SOURCE << path;
  return text;
}

std::string Readme() { return SourceFile("README.md"); }

// The lines of the part under the heading `## name`, up to the next heading of that level.
std::vector<std::string> Section(const std::string& readme, std::string_view name) {
  const std::vector<std::string> lines = Lines(readme);
  std::vector<std::string> part;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line.rfind("## ", 0) == 0) inside = line.substr(3) == name;
    if (inside) part.push_back(line);
  }
  return part;
}

struct Block {
  std::string language;  // "sh" for commands, empty for output
  std::vector<std::string> lines;
};

std::vector<Block> Blocks(const std::vector<std::string>& lines) {
  std::vector<Block> blocks;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line.rfind("```", 0) == 0) {
      inside = !inside;
      if (inside) blocks.push_back({line.substr(3), {}});
    } else if (inside) {
      blocks.back().lines.push_back(line);
    }
  }
  return blocks;
}

// A command line as the shell splits it, up to a comment: the words, and the comment's text.
struct ShellLine {
  std::vector<std::string> words;
  std::string comment;
};

// Takes what the README's commands use: blanks, '...' (printf's \n and \\ kept for Printf),
// "..." and the operators | and > as words of their own.
ShellLine SplitShell(std::string_view line) {
  ShellLine split;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ') {
      if (in_word) split.words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '#' && !in_word) {
      split.comment = std::string(line.substr(line.find_first_not_of(' ', i + 1)));
      return split;
    } else if (c == '\'' || c == '"') {
      const std::size_t end = line.find(c, i + 1);
      if (end == std::string_view::npos) ADD_FAILURE() << "an unended quote in: " << line;
      word += line.substr(i + 1, end - i - 1);
      in_word = true;
      i = end;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) split.words.push_back(word);
  return split;
}

// printf's format as the README writes it: \n and \\ are the only escapes.
std::string Printf(std::string_view format) {
  std::string bytes;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '\\' && i + 1 < format.size()) {
      const char next = format[++i];
      bytes += next == 'n' ? '\n' : next;
    } else {
      bytes += format[i];
    }
  }
  return bytes;
}

// `line` against `pattern`, in which each ellipsis stands for any text.
bool LineMatches(std::string_view pattern, std::string_view line) {
  const std::size_t gap = pattern.find(kEllipsis);
  if (gap == std::string_view::npos) return pattern == line;
  const std::string_view head = pattern.substr(0, gap);
  const std::string_view rest = pattern.substr(gap + kEllipsis.size());
  if (line.substr(0, head.size()) != head) return false;
  for (std::size_t from = head.size(); from <= line.size(); ++from) {
    if (LineMatches(rest, line.substr(from))) return true;
  }
  return false;
}

// `lines` against `shown`, in which a line that is only an ellipsis stands for any lines.
bool LinesMatch(const std::vector<std::string>& shown, std::size_t s,
                const std::vector<std::string>& lines, std::size_t l) {
  if (s == shown.size()) return l == lines.size();
  if (shown[s] == kEllipsis) {
    for (std::size_t from = l; from <= lines.size(); ++from) {
      if (LinesMatch(shown, s + 1, lines, from)) return true;
    }
    return false;
  }
  return l < lines.size() && LineMatches(shown[s], lines[l]) &&
         LinesMatch(shown, s + 1, lines, l + 1);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(Readme, TryItRunsAsShown) {
  const std::vector<Block> blocks = Blocks(Section(Readme(), "Try it"));
  ASSERT_GE(blocks.size(), 3U) << "the README has no \"Try it\" with its examples";
  ProcessResult last;
  std::string last_command;
  std::vector<std::string> written;
  // The files the examples write go to a folder of this run's own (the README's /tmp/NAME is
  // every reader's, and so every other run's and clone's on this machine).
  wchar_t temp[MAX_PATH + 1] = {};
  ASSERT_NE(GetTempPathW(MAX_PATH + 1, temp), 0U);
  const std::string folder =
      tarvek::host::Utf8(temp) + "readme-" + std::to_string(GetCurrentProcessId()) + "\\";
  ASSERT_TRUE(CreateDirectoryW(tarvek::host::Wide(folder).c_str(), nullptr)) << folder;
  std::vector<std::pair<std::string, std::string>> moved;  // the README's path, this run's
  int commands = 0;
  for (const Block& block : blocks) {
    if (block.language.empty()) {
      // What the command above shows.
      ASSERT_FALSE(last_command.empty()) << "output shown before any command:\n"
                                         << Joined(block.lines);
      EXPECT_TRUE(LinesMatch(block.lines, 0, Lines(last.out), 0))
          << last_command << "\nshows in the README:\n"
          << Joined(block.lines) << "but prints:\n"
          << last.out;
      continue;
    }
    ASSERT_EQ(block.language, "sh");
    for (const std::string& line : block.lines) {
      if (line.empty()) continue;
      const ShellLine split = SplitShell(line);
      std::vector<std::string> words = split.words;
      std::string input;
      // printf 'TEXT' > FILE writes a file, printf 'TEXT' | ./tarvek ... gives standard input.
      if (words.size() == 4 && words[0] == "printf" && words[2] == ">") {
        // Where a reader's copy goes: outside the checkout, which the examples leave as it was.
        EXPECT_EQ(words[3].rfind("/tmp/", 0), 0U)
            << "an example writes into the checkout: " << line;
        const std::string mine = folder + words[3].substr(words[3].find_last_of('/') + 1);
        ASSERT_TRUE(WriteWholeFile(mine, Printf(words[1]))) << mine;
        moved.emplace_back(words[3], mine);
        written.push_back(mine);
        continue;
      }
      for (std::string& word : words) {
        for (const auto& [readmes, mine] : moved)
          if (word == readmes) word = mine;
      }
      if (words.size() > 3 && words[0] == "printf" && words[2] == "|") {
        input = Printf(words[1]);
        words.erase(words.begin(), words.begin() + 3);
      }
      ASSERT_TRUE(!words.empty() && words[0] == "./tarvek")
          << "a line of \"Try it\" that this test cannot run: " << line;
      words.erase(words.begin());
      last = Host(words, input);
      last_command = line;
      ++commands;
      EXPECT_EQ(last.exitCode, 0U) << line << "\n" << last.err;
      EXPECT_EQ(last.err, "") << line;
      if (!split.comment.empty()) {
        EXPECT_NE(last.out.find(split.comment), std::string::npos)
            << line << "\nshows in the README: " << split.comment << "\nbut prints:\n"
            << last.out;
      }
    }
  }
  EXPECT_GE(commands, 8) << "fewer commands in \"Try it\" than it had";
  for (const std::string& file : written) DeleteFileW(tarvek::host::Wide(file).c_str());
  RemoveDirectoryW(tarvek::host::Wide(folder).c_str());
}

// The lines of the help's part `heading:`, up to the blank line that ends it.
std::vector<std::string> HelpPart(std::string_view heading) {
  const ProcessResult help = Host({"--help"});
  EXPECT_EQ(help.exitCode, 0U);
  std::vector<std::string> part;
  bool inside = false;
  for (const std::string& line : Lines(help.out)) {
    if (line.empty()) inside = false;
    if (inside) part.push_back(line);
    if (line == std::string(heading) + ":") inside = true;
  }
  EXPECT_FALSE(part.empty()) << "the help has no part '" << heading << ":'";
  return part;
}

// The first word of each row of a two-column table (the rows start with two blanks, the wrapped
// summaries with more).
std::vector<std::string> RowNames(const std::vector<std::string>& part) {
  std::vector<std::string> names;
  for (const std::string& line : part) {
    if (line.size() > 2 && line[2] != ' ') names.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return names;
}

TEST(Readme, ExitStatusesAreTheHarnesss) {
  std::set<std::string> readme;
  bool inside = false;
  for (const std::string& line : Lines(SourceFile("docs/harness.md"))) {
    if (line == "| exit status | meaning |") inside = true;
    if (!inside || line.rfind("|-", 0) == 0) continue;
    if (line.rfind("| ", 0) != 0) break;
    const std::string status = line.substr(2, line.find(' ', 2) - 2);
    if (status != "exit" && status.find_first_not_of("0123456789") == std::string::npos)
      readme.insert(status);
  }
  const std::vector<std::string> help_rows = RowNames(HelpPart("exit status"));
  const std::set<std::string> help(help_rows.begin(), help_rows.end());
  EXPECT_EQ(readme, help) << "docs/harness.md's exit-status table and the help's list differ";
}

TEST(Readme, NamesEveryOptionOfTheHarness) {
  const std::string readme = SourceFile("docs/harness.md");
  for (const std::string& option : RowNames(HelpPart("options"))) {
    EXPECT_NE(readme.find("`" + option), std::string::npos)
        << "docs/harness.md does not name the harness's option " << option;
  }
  // And the options it lists as the harness's are the harness's.
  const std::vector<std::string> help_options = RowNames(HelpPart("options"));
  const std::size_t start = readme.find("- **Options.**");
  ASSERT_NE(start, std::string::npos);
  const std::string bullet = readme.substr(start, readme.find("\n- ", start + 1) - start);
  for (std::size_t at = bullet.find("`--"); at != std::string::npos;
       at = bullet.find("`--", at + 1)) {
    const std::string named = bullet.substr(at + 1, bullet.find_first_of(" `=", at + 1) - at - 1);
    EXPECT_NE(std::find(help_options.begin(), help_options.end(), named), help_options.end())
        << "docs/harness.md names " << named << " as an option of the harness, which has none such";
  }
}

// Every output form of the harness other than the readable one is asked for by its option (which
// list, as every command that writes each form, takes), and the rows test and the batch
// benchmark run its rows (the option among the words of a run, `flag=(--json)`): a form added
// without them fails here.
TEST(Readme, EveryOutputFormIsTakenAndRun) {
  using tarvek::host::OutputForm;
  const std::string rows = SourceFile("tests/scripts/rows_test.sh");
  const std::string batch = SourceFile("bench/batch.sh");
  for (int i = 0; i < static_cast<int>(OutputForm::kFormCount); ++i) {
    const std::string option = tarvek::host::OptionOf(static_cast<OutputForm>(i));
    if (option.empty()) continue;  // (the readable form)
    const ProcessResult list = Host({"list", option});
    EXPECT_EQ(list.exitCode, 0u) << "list " << option << " is refused: " << list.err;
    EXPECT_NE(rows.find("=(" + option + ")"), std::string::npos)
        << "tests/scripts/rows_test.sh runs no rows with " << option;
    EXPECT_NE(batch.find("=(" + option + ")"), std::string::npos)
        << "bench/batch.sh times no rows with " << option;
  }
}

TEST(Readme, FunctionTableIsWhatTheLibraryLists) {
  std::vector<std::string> readme;
  for (const std::string& line : Section(Readme(), "The functions")) {
    if (line.rfind("| `", 0) == 0) readme.push_back(line.substr(3, line.find('`', 3) - 3));
  }
  const ProcessResult list = Host({"list"});
  ASSERT_EQ(list.exitCode, 0U) << list.err;
  std::vector<std::string> listed;
  for (const std::string& line : Lines(list.out)) {
    // "  1  DateTime DTSToDateTime (String)"
    if (line.size() > 5 && line[2] >= '1' && line[2] <= '9') listed.push_back(line.substr(5));
  }
  EXPECT_EQ(readme, listed);
}

// The text with each run of blanks and line ends as one blank, and without the comment marks that
// start the lines of a script's or a header's comment (# and //), so that a phrase wrapped across
// lines reads whole.
std::string OneLine(const std::string& text) {
  std::string line;
  for (std::string part : Lines(text)) {
    part.erase(0, part.find_first_not_of(' '));
    if (part.rfind("//", 0) == 0)
      part.erase(0, 2);
    else if (part.rfind('#', 0) == 0)
      part.erase(0, part.find_first_not_of('#'));
    for (const char c : part + "\n") {
      const bool blank = c == ' ' || c == '\n' || c == '\r';
      if (!blank)
        line += c;
      else if (line.empty() || line.back() != ' ')
        line += ' ';
    }
  }
  return line;
}

// The facts the documents state in prose are what the harness and check say: the number of check's
// answers, the library's message for status 0, the number of functions wherever it is written as a
// word. A document left stale by a change elsewhere fails here.
TEST(Readme, DocumentsStateTheLibrarysFacts) {
  const std::string readme = OneLine(Readme());
  const std::string release = OneLine(SourceFile("docs/release.md"));
  const std::string reference = OneLine(SourceFile("docs/TARVEK-reference.txt"));

  // check's answers, the sum of its answer rules.
  const ProcessResult check = Host({"check"});
  ASSERT_EQ(check.exitCode, 0U) << check.out;
  const std::regex answer_rule(R"(pass  answers: [a-z ]+ +([0-9]+) answers as documented)");
  long answers = 0;
  for (std::sregex_iterator it(check.out.begin(), check.out.end(), answer_rule), end; it != end;
       ++it)
    answers += std::stol((*it)[1]);
  ASSERT_GT(answers, 0) << check.out;
  const std::regex stated(R"(\b([0-9][0-9,]*) (known )?answers\b)");
  for (const auto& [name, document] :
       {std::pair{"docs/release.md", release}, {"the reference", reference}}) {
    int found = 0;
    for (std::sregex_iterator it(document.begin(), document.end(), stated), end; it != end;
         ++it, ++found) {
      std::string number = (*it)[1];
      number.erase(std::remove(number.begin(), number.end(), ','), number.end());
      EXPECT_EQ(std::stol(number), answers) << name << " says \"" << it->str() << "\"";
    }
    EXPECT_GT(found, 0) << name << " no longer says how many answers check holds";
  }

  // The message for status 0, as the harness shows it from the library.
  const ProcessResult call = Host({"call", "DTSToDateTime", "1999-12-31 23:59:59"});
  std::smatch message;
  const std::string out = call.out;
  ASSERT_TRUE(std::regex_search(out, message, std::regex(R"(status    0 \(([^)]*)\))"))) << out;
  const std::string text = message[1];
  EXPECT_NE(readme.find("has the message \"" + text + "\" for error number 0"), std::string::npos)
      << "the README quotes another message for status 0 than \"" << text << "\"";
  EXPECT_NE(reference.find("The message for status 0 is \"" + text + "\""), std::string::npos)
      << "the reference quotes another message for status 0 than \"" << text << "\"";

  // The number of functions, wherever a document writes it as a word: the README and the
  // reference say what the library adds; the other documents say "the functions", and a count
  // that one of them writes all the same must be the library's.
  const ProcessResult list = Host({"list"});
  std::size_t functions = 0;
  for (const std::string& line : Lines(list.out))
    if (line.size() > 5 && line[2] >= '1' && line[2] <= '9') ++functions;
  static const char* const kWords[] = {"no",  "one",   "two",   "three", "four", "five",
                                       "six", "seven", "eight", "nine",  "ten"};
  ASSERT_LT(functions, std::size(kWords));
  const std::regex counted(
      R"(\b(one|two|three|four|five|six|seven|eight|nine|ten) ([a-z-]+ )?functions\b)",
      std::regex::icase);
  const struct {
    const char* file;
    bool counts;  // (must name the number)
  } documents[] = {{"README.md", true},
                   {"docs/TARVEK-reference.txt", true},
                   {"docs/harness.md", false},
                   {"docs/performance.md", false},
                   {"docs/release.md", false},
                   {"docs/setup.md", false},
                   {"docs/tests.md", false},
                   {"library/README.md", false},
                   {"library/functions/README.md", false},
                   {"tarvek", false},
                   {"bench/bench.sh", false},
                   {"bench/suite.h", false}};
  for (const auto& [file, counts] : documents) {
    const std::string document = OneLine(SourceFile(file));
    int found = 0;
    for (std::sregex_iterator it(document.begin(), document.end(), counted), end; it != end;
         ++it, ++found) {
      std::string word = (*it)[1];
      std::transform(word.begin(), word.end(), word.begin(),
                     [](char c) { return static_cast<char>(std::tolower(c)); });
      EXPECT_EQ(word, kWords[functions])
          << file << " says \"" << it->str() << "\"; the library lists " << functions;
    }
    if (counts) {
      EXPECT_GT(found, 0) << file << " no longer names the number of functions";
    }
  }
}

// Every file and folder of the checkout that a document names is there: a path from the top
// (`host/contract/tarvek_answers.h`, `tests/`), and in a folder's README a file of that folder by
// its name (`calendar.h`). A file moved or renamed takes its documents along.
TEST(Readme, EveryPathADocumentNamesIsThere) {
  const std::regex fromTop(
      "`((library|host|runner|tests|fuzz|bench|setup|cmake|docs)/[A-Za-z0-9_./-]*)`");
  const std::regex inFolder("`([A-Za-z0-9_]+\\.(h|cpp|sh|cmake|def|rc|in))`");
  const auto there = [](const std::string& path) {
    const DWORD attributes = GetFileAttributesW(tarvek::host::Wide(TARVEK_SOURCE + path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (path.back() != '/' || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  };
  int paths = 0;
  for (const char* file :
       {"README.md", "docs/extending.md", "docs/harness.md", "docs/performance.md",
        "docs/release.md", "docs/setup.md", "docs/tests.md", "library/README.md",
        "library/records/README.md", "library/calendar/README.md", "library/functions/README.md",
        "library/exports/README.md", "host/contract/README.md", "host/harness/README.md",
        "host/harness/portable/README.md", "host/harness/windows/README.md", "host/check/README.md",
        "runner/README.md", "tests/README.md"}) {
    const std::string document = SourceFile(file);
    const std::string name = file;
    const std::string folder = name.substr(0, name.rfind('/') + 1);
    for (std::sregex_iterator it(document.begin(), document.end(), fromTop), end; it != end;
         ++it, ++paths) {
      EXPECT_TRUE(there((*it)[1])) << file << " names " << (*it)[1] << ", which is not there";
    }
    if (name.ends_with("/README.md")) {
      for (std::sregex_iterator it(document.begin(), document.end(), inFolder), end; it != end;
           ++it, ++paths) {
        EXPECT_TRUE(there(folder + std::string((*it)[1])))
            << file << " names " << (*it)[1] << ", which is not in " << folder;
      }
    }
  }
  // (the patterns find the documents' names: these documents name over fifty)
  EXPECT_GT(paths, 50);
}

}  // namespace
