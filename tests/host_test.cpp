// The host harness as a person uses it: each command, each documented failure with its message
// and exit code, and the two batch forms, checked by running tarvek-host.exe.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "process.h"
#include "random_text.h"
#include "text_model.h"

namespace {

// The second parameter becomes the child's input, which the batch tests use when they name no
// file; the other calls leave it empty.
ProcessResult Host(const std::vector<std::string>& arguments, const std::string& input = "") {
  return RunProcess(ProgramFolder() + "tarvek-host.exe", arguments, input);
}

// The strings in outHas and errHas are fragments that may stand anywhere in their stream and in
// any order. An empty list leaves that stream's fragments unchecked.
struct HostCase {
  std::vector<std::string> arguments;
  unsigned long exitCode;
  std::vector<std::string> outHas, errHas;
};

TEST(Host, CommandsAndErrors) {
  const std::string folder = ProgramFolder();
  {
    std::FILE* f = std::fopen((folder + "not_a_library.dll").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The text lacks the header of a Windows image, so loading it fails with error 193 (bad
    // format), where a missing file gives 126.
    std::fputs("this is text, not a Windows image\n", f);
    std::fclose(f);
  }
  // Exit code 2 goes with a wrong command line, 3 with a library that cannot be used, 4 with an
  // unreadable batch file. Numbers follow the library's 16-bit clock parts: "0,-1" has a seconds
  // part of -1, taken as 65535, times 100 is 6553500; an hour of -1 gives 65535 * 3600 =
  // 235926000. Day 2299165 belongs to both 10 and 20 October 1582 and is shown as the Gregorian
  // date.
  const HostCase cases[] = {
      {{"call", "DTSToDateTime", "1999-12-31 23:59:59"}, 0,
       {"status    0 (No Error.)", "DateTime  day 2451543, seconds 86399   1999-12-31 23:59:59"}, {}},
      {{"call", "DTSToDateTime", "2001-02-29 10:00:00"}, 0,
       {"day -1, seconds 36000   no valid date 10:00:00"}, {}},
      {{"call", "DateTimeToSeconds", "0,-1"}, 0, {"Number    6553500\n"}, {}},
      {{"call", "DateTimeToSeconds", "1999-12-31 23:59:59"}, 0,
       {"argument  day 2451543, seconds 86399", "Number    8639900\n"}, {}},
      {{"call", "datetimetodate", "2299165,0"}, 0, {"Date      day 2299165   1582-10-20"}, {}},
      {{"call", "DateTimeToTime", "0,90060"}, 0, {"Time      seconds 90060\n"}, {}},
      {{"call", "DTSToTimeField", "-001-01-01 -1:00:00"}, 0, {"seconds 235926000\n"}, {}},
      {{"list"}, 0,
       {"interface version 1280 (5.0)", "DateTime DTSToDateTime (String)", "DTSToDateTime (!)",
        "Number DateTimeToSeconds (dateTime)", "DateTimeToSeconds (dateTime)"}, {}},
      {{}, 0, {"Time DTSToTimeField (String)", "Number    4504500", "2000-02-29 12:30:45"}, {}},
      {{"--library", folder + "no_such_library.dll", "list"}, 3, {},
       {"cannot load", "no_such_library.dll", "(Windows error 126)"}},
      {{"--library", folder + "not_a_library.dll", "list"}, 3, {}, {"(Windows error 193)"}},
      {{"--library", folder + "faulty_exports.dll", "list"}, 3, {}, {"does not export UFEndJob"}},
      {{"--library", folder + "faulty_version.dll"}, 3, {},
       {"refuses interface version 1280 (UF5Initialize returned -1; the library speaks version 1024)"}},
      {{"call", "Nope", "x"}, 2, {}, {"unknown function 'Nope'", "offers DTSToDateTime, DTSToTimeField"}},
      {{"call", "DTSToDateTime"}, 2, {}, {"DTSToDateTime takes 1 argument (String), got 0"}},
      {{"call", "DTSToDateTime", "a", "b"}, 2, {}, {"takes 1 argument (String), got 2"}},
      {{"call", "DateTimeToDate", "abc"}, 2, {},
       {"DateTimeToDate takes a dateTime: 'abc' is neither DAY,SECONDS nor a date-time text"}},
      {{"call", "DateTimeToDate", "1,99999999999"}, 2, {}, {"two 32-bit whole numbers"}},
      {{"call"}, 2, {}, {"call needs a function name"}},
      {{"frobnicate"}, 2, {}, {"unknown command 'frobnicate'"}},
      {{"batch", "DTSToDateTime", folder + "no_such_batch.txt"}, 4, {},
       {"cannot read", "no_such_batch.txt"}},
      {{"--help"}, 0, {"usage: tarvek-host", "DAY,SECONDS"}, {}},
  };
  for (const HostCase& c : cases) {
    std::string shown;
    // Brackets keep arguments that contain blanks apart in a failure message.
    for (const std::string& a : c.arguments) shown += " [" + a + "]";
    const ProcessResult r = Host(c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << shown << "\n" << r.out << r.err;
    for (const std::string& s : c.outHas) {
      EXPECT_NE(r.out.find(s), std::string::npos) << shown << ": no '" << s << "' in\n" << r.out;
    }
    for (const std::string& s : c.errHas) {
      EXPECT_NE(r.err.find(s), std::string::npos) << shown << ": no '" << s << "' in\n" << r.err;
    }
    if (c.exitCode != 0) {
      // The first line feed must also be the last character, so a message that runs on to a second
      // line fails.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << shown << ": one line expected\n" << r.err;
    }
  }
}

TEST(Host, BatchTabSeparated) {
  // One input mixes the line forms: LF, CRLF, an empty line, a tab inside the text and a last line
  // without a line feed.
  const ProcessResult r = Host({"batch", "DTSToDateTime"},
                               "1999-12-31 23:59:59\n2001-02-29 10:00:00\r\n\nab\tc\n1999-12-31 24:00:00");
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  // Columns are argument, status, day, seconds and reading. The empty line still gets its row, and
  // the inner tab comes out as a backslash and a t, so the column count holds. 24:00:00 stays
  // 86400 seconds on the same day instead of moving to the next.
  EXPECT_EQ(r.out,
            "1999-12-31 23:59:59\t0\t2451543\t86399\t1999-12-31 23:59:59\n"
            "2001-02-29 10:00:00\t0\t-1\t36000\tno valid date 10:00:00\n"
            "\t0\t-1\t0\tno valid date 00:00:00\n"
            "ab\\tc\t0\t-1\t0\tno valid date 00:00:00\n"
            "1999-12-31 24:00:00\t0\t2451543\t86400\t1999-12-31\n");
}

TEST(Host, BatchJsonLinesAndBadLines) {
  const std::string path = ProgramFolder() + "batch_input.txt";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The bad line stands third so that the good one after it shows that the batch carries on.
  std::fputs("0,-1\n2451543,86399\nbad\n1999-12-31 23:59:59\n", f);
  std::fclose(f);
  const ProcessResult r = Host({"batch", "DateTimeToSeconds", path, "--json"});
  EXPECT_EQ(r.exitCode, 1u) << "a bad line makes the batch fail";
  // The bad line's row has an error in place of status and number. The pair and the text for the
  // same moment both give 86399 * 100 = 8639900.
  EXPECT_EQ(r.out,
            "{\"argument\":\"0,-1\",\"status\":0,\"number\":6553500}\n"
            "{\"argument\":\"2451543,86399\",\"status\":0,\"number\":8639900}\n"
            "{\"argument\":\"bad\",\"error\":\"DateTimeToSeconds takes a dateTime: 'bad' is neither "
            "DAY,SECONDS nor a date-time text\"}\n"
            "{\"argument\":\"1999-12-31 23:59:59\",\"status\":0,\"number\":8639900}\n");
  const ProcessResult dt = Host({"batch", "DTSToDateTime", "--json"}, "1999-12-31 23:59:59\n\xe9t\xe9\n");
  EXPECT_EQ(dt.out,
            "{\"argument\":\"1999-12-31 23:59:59\",\"status\":0,\"day\":2451543,\"seconds\":86399,"
            "\"reading\":\"1999-12-31 23:59:59\"}\n"
            "{\"argument\":\"\\u00e9t\\u00e9\",\"status\":0,\"day\":-1,\"seconds\":0,"
            "\"reading\":\"no valid date 00:00:00\"}\n");
}

// Lines of arbitrary bytes (all but the line ends), every length 0 to 40: one row each, with the
// day number and seconds the independent model gives.
TEST(Host, BatchOfArbitraryBytes) {
  RandomBytes random(41);
  std::vector<std::string> lines;
  std::string input;
  for (std::size_t length = 0; length <= 40; ++length) {
    for (int round = 0; round < 20; ++round) {
      // A line end inside a text would split it in two and shift every later row against lines.
      lines.push_back(random.Text(length, 1, "\n\r"));
      input += lines.back() + "\n";
    }
  }
  const ProcessResult r = Host({"batch", "DTSToDateTime"}, input);
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  std::size_t row = 0, start = 0;
  for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1, ++row) {
    // Stops on a surplus row before lines[row] is read out of range; the count after the loop
    // catches missing rows.
    ASSERT_LT(row, lines.size());
    std::vector<std::string> columns;
    for (std::size_t from = start, tab;; from = tab + 1) {
      tab = r.out.find('\t', from);
      // A tab found beyond this row's line feed belongs to a later row, so the last column is cut
      // at end.
      if (tab == std::string::npos || tab > end) tab = end;
      columns.push_back(r.out.substr(from, tab - from));
      if (tab == end) break;
    }
    ASSERT_GE(columns.size(), 4u) << "row " << row;
    const model::DateTime expected = model::Read(lines[row]);
    // Bytes that form no date are still an answer with status 0; the day of -1 tells them apart.
    EXPECT_EQ(columns[1], "0") << "row " << row;
    EXPECT_EQ(columns[2], std::to_string(expected.day)) << "row " << row;
    EXPECT_EQ(columns[3], std::to_string(expected.seconds)) << "row " << row;
  }
  EXPECT_EQ(row, lines.size());
}

}  // namespace
