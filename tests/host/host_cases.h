// What the tests of the harness share: running tarvek-host.exe, and reading its messages, check's
// report and batch rows as a person reads them (their wrapping undone, within 80 columns).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "host/harness/windows/host_library.h"
#include "process.h"

inline ProcessResult Host(const std::vector<std::string>& arguments,
                          const std::string& input = "") {
  return RunProcess(ProgramFolder() + "tarvek-host.exe", arguments, input);
}

// The message on standard error with its wrapping undone: the lines after the first go on from
// two blanks.
inline std::string Message(const ProcessResult& r) {
  std::string message;
  for (std::size_t i = 0; i < r.err.size(); ++i) {
    if (r.err.compare(i, 3, "\n  ") == 0) {
      message += ' ';
      i += 2;
    } else {
      message += r.err[i];
    }
  }
  return message;
}

// check's report with its wrapping undone: a reason goes on from the 28th column, or from the
// third for a word too long for that (a long path).
inline std::string Report(const std::string& out) {
  const std::string wrap = "\n" + std::string(28, ' ');
  std::string report;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out.compare(i, wrap.size(), wrap) == 0) {
      report += ' ';
      i += wrap.size() - 1;
    } else if (out.compare(i, 3, "\n  ") == 0 && i + 3 < out.size() && out[i + 3] != ' ') {
      report += ' ';
      i += 2;
    } else {
      report += out[i];
    }
  }
  return report;
}

// Every line within 80 columns, but for a line that is one word after its indent (a long path).
inline void ExpectWithin80Columns(const std::string& out, const std::string& shown) {
  for (std::size_t from = 0, end; (end = out.find('\n', from)) != std::string::npos;
       from = end + 1) {
    const std::string line = out.substr(from, end - from);
    std::size_t columns = 0;
    for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
    const std::size_t word = line.find_first_not_of(' ');
    const bool one_word = word != std::string::npos && line.find(' ', word) == std::string::npos;
    EXPECT_TRUE(columns <= 80 || one_word) << shown << ": wider than 80 columns: " << line;
  }
}

// One message, ended by a line end, within 80 columns: wrapped onto lines that start with two
// blanks, where a word too long for any line stands alone.
inline void ExpectOneMessage(const std::string& err, const std::string& shown) {
  if (err.empty()) return;  // check says what failed on standard output
  EXPECT_EQ(err.back(), '\n') << shown;
  // "tarvek-host:" alone on its line when a long path follows.
  EXPECT_EQ(err.rfind("tarvek-host:", 0), 0U) << shown << ": " << err;
  for (std::size_t from = 0, end; (end = err.find('\n', from)) != std::string::npos;
       from = end + 1) {
    const std::string line = err.substr(from, end - from);
    if (from > 0) {
      EXPECT_EQ(line.rfind("  ", 0), 0U) << shown << ": a second message\n" << err;
    }
    std::size_t columns = 0;
    for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
    const bool one_word = line.find(' ', from > 0 ? 2 : 0) == std::string::npos;
    EXPECT_TRUE(columns <= 80 || one_word) << shown << ": wider than 80 columns: " << line;
  }
}

// Splits output into rows and tab-separated columns.
inline std::vector<std::vector<std::string>> Rows(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::vector<std::string> columns;
    for (std::size_t from = start, tab;; from = tab + 1) {
      tab = out.find('\t', from);
      if (tab == std::string::npos || tab > end) tab = end;
      columns.push_back(out.substr(from, tab - from));
      if (tab == end) break;
    }
    rows.push_back(std::move(columns));
  }
  return rows;
}

// One run of the harness: its words, the exit status, and texts its output and its message hold
// (check's report and the message read with their wrapping undone). A message that ends the run
// is one line of its own, and no message holds an insert left unfilled.
struct HostCase {
  std::vector<std::string> arguments;
  unsigned long exitCode;
  std::vector<std::string> outHas, errHas;
};

inline void ExpectCases(const std::vector<HostCase>& cases) {
  for (const HostCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += " [" + a + "]";
    const ProcessResult r = Host(c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << shown << "\n" << r.out << r.err;
    const bool check =
        std::find(c.arguments.begin(), c.arguments.end(), "check") != c.arguments.end();
    for (const std::string& s : c.outHas) {
      EXPECT_NE((check ? Report(r.out) : r.out).find(s), std::string::npos)
          << shown << ": no '" << s << "' in\n"
          << r.out;
    }
    for (const std::string& s : c.errHas) {
      EXPECT_NE(Message(r).find(s), std::string::npos) << shown << ": no '" << s << "' in\n"
                                                       << r.err;
    }
    if (c.exitCode != 0 && c.exitCode != 1) ExpectOneMessage(r.err, shown);
    EXPECT_EQ(r.err.find('%'), std::string::npos) << shown << ": an insert left in\n" << r.err;
  }
}

// Files beside the harness that a user could take for the library: text, nothing, a 64-bit image
// (TARVEK.dll with the machine of its headers changed), a download cut short and one with bytes
// added.
inline void WriteFilesThatAreNoLibrary(const std::string& folder) {
  std::string dll;
  ASSERT_TRUE(tarvek::host::ReadWholeFile(folder + "TARVEK.dll", dll));
  std::string sixty_four = dll;
  const auto pe = static_cast<unsigned char>(dll[0x3C]) | static_cast<unsigned char>(dll[0x3D])
                                                              << 8;
  sixty_four[static_cast<std::size_t>(pe) + 4] = '\x64';
  sixty_four[static_cast<std::size_t>(pe) + 5] = '\x86';
  ASSERT_TRUE(WriteWholeFile(folder + "not_a_library.dll", "this is text, not a Windows image\n"));
  ASSERT_TRUE(WriteWholeFile(folder + "empty.dll", ""));
  ASSERT_TRUE(WriteWholeFile(folder + "sixty_four.dll", sixty_four));
  ASSERT_TRUE(WriteWholeFile(folder + "cut_short.dll", dll.substr(0, dll.size() * 2 / 3)));
  ASSERT_TRUE(WriteWholeFile(folder + "padded.dll", dll + std::string(512, '\0')));
}
