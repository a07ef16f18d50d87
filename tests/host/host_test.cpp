// The host harness as a person uses it: each command, each documented failure with its message
// and exit code, and the two batch forms, checked by running tarvek-host.exe.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "host/harness/windows/host_library.h"
#include "host_cases.h"
#include "process.h"
#include "random_text.h"
#include "host/contract/reckoning.h"
#include "host/contract/tarvek_answers.h"

namespace reckoning = tarvek::host::reckoning;

namespace {

using tarvek::host::ReadWholeFile;

// call: each result type decoded, the argument read in the function's notation, readings.
TEST(Host, CallShowsResultsAndReadsItsArgument) {
  ExpectCases({
      {{"call", "DTSToDateTime", "1999-12-31 23:59:59"},
       0,
       {"status    0 (" + std::string(tarvek::host::contract::kTarvekNoError) + ")",
        "DateTime  day 2451543, seconds 86399   1999-12-31 23:59:59"},
       {}},
      {{"call", "DTSToDateTime", "2001-02-29 10:00:00"},
       0,
       {"day -1, seconds 36000   no valid date; 10:00:00"},
       {}},
      {{"call", "DateTimeToSeconds", "0,-1"}, 0, {"Number    6553500\n"}, {}},
      {{"call", "DateTimeToSeconds", "1999-12-31 23:59:59"},
       0,
       {"argument  day 2451543, seconds 86399", "Number    8639900\n"},
       {}},
      {{"call", "datetimetodate", "2299165,0"}, 0, {"Date      day 2299165   1582-10-20"}, {}},
      {{"call", "DateTimeToTime", "0,90060"}, 0, {"Time      seconds 90060\n"}, {}},
      {{"call", "DTSToTimeField", "-001-01-01 -1:00:00"}, 0, {"seconds 235926000\n"}, {}},
      {{"call", "Nope", "x"},
       2,
       {},
       {"unknown function 'Nope'", "offers DTSToDateTime, DTSToTimeField"}},
      {{"call", "DTSToDateTime"}, 2, {}, {"DTSToDateTime takes 1 argument (String), got 0"}},
      {{"call", "DTSToDateTime", "a", "b"}, 2, {}, {"takes 1 argument (String), got 2"}},
      {{"call", "DateTimeToDate", "abc"},
       2,
       {},
       {"DateTimeToDate takes a dateTime: 'abc' is neither DAY,SECONDS (two whole numbers: "
        "2451543,86399) nor a date-time text (1999-12-31 23:59:59)"}},
      {{"call", "DateTimeToDate", "1,99999999999"},
       2,
       {},
       {"DAY,SECONDS with a number beyond 32 bits"}},
      // A text with a comma is a text: DAY,SECONDS only when both parts are whole numbers.
      {{"call", "DateTimeToSeconds", "1999-12-31 23:59:59,123"},
       0,
       {"argument  day 2451543, seconds 86399", "Number    8639900\n"},
       {}},
      // The dateTime notation takes exactly its two forms: slips are errors, not a text read as -1.
      {{"call", "DateTimeToDate", "2451543;86399"}, 2, {}, {"is neither DAY,SECONDS"}},
      {{"call", "DateTimeToDate", "2451543 86399"}, 2, {}, {"is neither DAY,SECONDS"}},
      {{"call", "DateTimeToDate", "2451543,86399,1"}, 2, {}, {"is neither DAY,SECONDS"}},
      {{"call", "DateTimeToDate", "2451543.0,86399.0"}, 2, {}, {"is neither DAY,SECONDS"}},
      {{"call", "DateTimeToDate", "0x25A0B7,0"}, 2, {}, {"is neither DAY,SECONDS"}},
      {{"call", "DateTimeToDate", "+-1,5"}, 2, {}, {"is neither DAY,SECONDS"}},
      {{"call", "DateTimeToDate", "1999/12/31 23:59:59"}, 2, {}, {"is neither DAY,SECONDS"}},
      {{"call", "DateTimeToDate", "1999-12-31"}, 0, {"Date      day 2451543   1999-12-31\n"}, {}},
      {{"call", "DateTimeToTime", "-001-01-01 -1:00:00"},
       0,
       {"argument  day 1721058, seconds 235926000   0000-01-01\n"},
       {}},
      {{"call", "DateTimeToDate", " -1 , +5 "},
       0,
       {"argument  day -1, seconds 5   no valid date; 00:00:05"},
       {}},
      // Readings: every day the calendar has, in the form DTSToDateTime reads back.
      {{"call", "DateTimeToDate", "2299170,0"}, 0, {"Date      day 2299170   1582-10-25\n"}, {}},
      {{"call", "DateTimeToDate", "1356539,0"}, 0, {"Date      day 1356539   -999-01-01\n"}, {}},
      {{"call", "DateTimeToDate", "1685264,0"}, 0, {"   -099-01-01\n"}, {}},
      {{"call", "DateTimeToDate", "0,0"},
       0,
       {"Date      day 0   no text reads back to this day\n"},
       {}},
      // After a phrase the clock time stands apart, as text and in JSON.
      {{"call", "DateTimeToSeconds", "0,1"},
       0,
       {"argument  day 0, seconds 1   no text reads back to this day; 00:00:01\n"},
       {}},
      {{"call", "--json", "DTSToDateTime", "2001-02-29 10:00:00"},
       0,
       {R"("reading":"no valid date; 10:00:00")"},
       {}},
      {{"call", "--json", "DTSToDateTime", "1999-12-31 23:59:59"},
       0,
       {"{\"function\":\"DTSToDateTime\",\"argument\":\"1999-12-31 "
        "23:59:59\",\"status\":0,\"day\":2451543,"
        "\"seconds\":86399,\"reading\":\"1999-12-31 23:59:59\"}\n"},
       {}},
      // The argument as passed, and null where there is no reading.
      {{"call", "--json", "DateTimeToTime", "0,-1"},
       0,
       {"{\"function\":\"DateTimeToTime\",\"argument\":\"0,-1\",\"argument_day\":0,"
        "\"argument_seconds\":-1,\"status\":0,\"seconds\":-1,\"reading\":null}\n"},
       {}},
      {{"call", "DateTimeToDate", "-1,0"}, 0, {"day -1"}, {}},
  });
}

// list, demo and version.
TEST(Host, ListDemoAndVersion) {
  ExpectCases({
      {{"list"},
       0,
       {"interface version 1280 (5.0)", "DateTime DTSToDateTime (String)", "DTSToDateTime (!)",
        "Number DateTimeToSeconds (dateTime)", "DateTimeToSeconds (dateTime)"},
       {}},
      {{}, 0, {"Time DTSToTimeField (String)", "Number    4504500", "2000-02-29 12:30:45"}, {}},
      {{"--version"}, 0, {"tarvek-host 1.", "TARVEK.dll: file version 1."}, {}},
      {{"list", "--json"},
       0,
       {"{\"library\":", "\"interface_version\":1280,", "\"name\":\"DTSToTimeField\""},
       {}},
  });
}

// The command line as people type it: options and where they go, help as Unix and Windows
// programs are asked for it, unknown words with the nearest one named, files that are not there.
TEST(Host, CommandLineAsPeopleTypeIt) {
  const std::string folder = ProgramFolder();
  ExpectCases({
      // Options: -- ends them, "help" after the command is an argument, unknown ones are errors.
      {{"call", "DTSToDateTime", "--", "--help"}, 0, {"DTSToDateTime (\"--help\")"}, {}},
      {{"call", "DTSToDateTime", "help"}, 0, {"DTSToDateTime (\"help\")"}, {}},
      // Help as Unix and Windows programs are asked for it, also after a command.
      {{"/?"}, 0, {"usage: tarvek-host"}, {}},
      {{"-h"}, 0, {"usage: tarvek-host"}, {}},
      {{"-?"}, 0, {"usage: tarvek-host"}, {}},
      {{"/h"}, 0, {"usage: tarvek-host"}, {}},
      {{"call", "/help"}, 0, {"usage: tarvek-host"}, {}},
      {{"list", "-help"}, 0, {"usage: tarvek-host"}, {}},
      {{"--json", "--arguments-from", "words"}, 2, {}, {"--arguments-from FILE must be the only"}},
      {{"list", "--bogus"}, 2, {}, {"unknown option '--bogus'"}},
      {{"demo", "--json"}, 2, {}, {"demo does not take --json"}},
      {{"help"}, 0, {"usage: tarvek-host"}, {}},
      {{"batch", "DTSToDateTime", folder}, 4, {}, {"it is a folder, not a file"}},
      {{"call"}, 2, {}, {"call needs a function name"}},
      {{"frobnicate"}, 2, {}, {"unknown command 'frobnicate' (see --help)"}},
      // Words a person types: the nearest command or option named, commands in any case (as
      // function names), Windows' help switch in any case, Unix's not, an option only where the
      // command takes it.
      {{"lsit"}, 2, {}, {"unknown command 'lsit'; did you mean 'list'?"}},
      {{"chek", "--json"}, 2, {}, {"did you mean 'check'?"}},
      {{"LIST"}, 0, {"interface version 1280"}, {}},
      {{"Version"}, 0, {"tarvek-host "}, {}},
      {{"/HELP"}, 0, {"usage: tarvek-host"}, {}},
      {{"-H"}, 2, {}, {"unknown option '-H'; did you mean '--help'?"}},
      {{"-v"}, 2, {}, {"unknown option '-v'; did you mean '--version'?"}},
      {{"list", "--jsno"}, 2, {}, {"unknown option '--jsno'; did you mean '--json'?"}},
      {{"--json"}, 2, {}, {"--json goes with a command; list, call, batch and check do"}},
      // Windows' switch for an option is named, as Windows' /HELP is understood.
      {{"check", "/json"},
       2,
       {},
       {"check takes no arguments, not '/json'; did you mean '--json'?"}},
      {{"list", "extra"}, 2, {}, {"list takes no arguments, not 'extra' (see --help)"}},
      {{"--timeout", "5", "list"}, 2, {}, {"--timeout is for check only, not for list"}},
      {{"call", "DTSToDateTime", "-x"}, 2, {}, {"unknown option '-x'"}},
      {{"call", "DTSToDateTime", "--", "-x"}, 0, {"DTSToDateTime (\"-x\")"}, {}},
      {{"batch", "DTSToDateTime", folder + "no_such_batch.txt"},
       4,
       {},
       {"cannot read", "no_such_batch.txt"}},
      {{"--help"}, 0, {"usage: tarvek-host", "DAY,SECONDS"}, {}},
  });
}

// The readable output of the commands a person reads whole keeps within 80 columns, as every
// message does: a line too wide holds one word only after its indent (the library's path, as
// long as the folder the project lies in).
TEST(Host, ReadableOutputWithin80Columns) {
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"list"}, {"check"}, {"--help"}, {"/?"}, {}}) {
    const ProcessResult r = Host(words);
    EXPECT_EQ(r.exitCode, 0U) << (words.empty() ? "demo" : words[0]);
    ExpectWithin80Columns(r.out, words.empty() ? "demo" : words[0]);
  }
}

TEST(Host, BatchTabSeparated) {
  const ProcessResult r = Host({"batch", "DTSToDateTime"},
                               std::string("1999-12-31 23:59:59\n2001-02-29 10:00:00\r\n\nab\tc\n"
                                           "1999-12-31\0 23:59:59\na\rb\\c\n1999-12-31 24:00:00",
                                           93));
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(
      r.out,
      "1999-12-31 23:59:59\t0\t2451543\t86399\t1999-12-31 23:59:59\n"
      "2001-02-29 10:00:00\t0\t-1\t36000\tno valid date; 10:00:00\n"
      "\t0\t-1\t0\tno valid date; 00:00:00\n"
      "ab\\tc\t0\t-1\t0\tno valid date; 00:00:00\n"
      "1999-12-31\\0 23:59:59\t0\t2451543\t0\t1999-12-31 00:00:00\n"  // the text ends at the NUL
      "a\\rb\\\\c\t0\t-1\t0\tno valid date; 00:00:00\n"
      "1999-12-31 24:00:00\t0\t2451543\t86400\t1999-12-31\n");
  // A bad line keeps the function's columns, empty, and gives its reason in one more.
  const ProcessResult bad = Host({"batch", "DateTimeToDate"}, "abc\n5,0\n");
  EXPECT_EQ(bad.exitCode, 1u);
  EXPECT_EQ(
      bad.out,
      "abc\terror\t\t\tDateTimeToDate takes a dateTime: 'abc' is neither DAY,SECONDS (two whole "
      "numbers: 2451543,86399) nor a date-time text (1999-12-31 23:59:59)\n"
      "5,0\t0\t5\tno text reads back to this day\n");
}

TEST(Host, BatchJsonLinesAndBadLines) {
  const std::string path = ProgramFolder() + "batch_input.txt";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("0,-1\n2451543,86399\nbad\n1999-12-31 23:59:59\n", f);
  std::fclose(f);
  const ProcessResult r = Host({"batch", "DateTimeToSeconds", path, "--json"});
  EXPECT_EQ(r.exitCode, 1u) << "a bad line makes the batch fail";
  EXPECT_EQ(
      r.out,
      "{\"function\":\"DateTimeToSeconds\",\"argument\":\"0,-1\",\"argument_day\":0,"
      "\"argument_seconds\":-1,\"status\":0,\"number\":6553500}\n"
      "{\"function\":\"DateTimeToSeconds\",\"argument\":\"2451543,86399\",\"argument_day\":2451543,"
      "\"argument_seconds\":86399,\"status\":0,\"number\":8639900}\n"
      "{\"function\":\"DateTimeToSeconds\",\"argument\":\"bad\",\"argument_day\":null,"
      "\"argument_seconds\":null,\"status\":null,\"number\":null,\"error\":\"DateTimeToSeconds "
      "takes a dateTime: 'bad' is neither DAY,SECONDS (two whole numbers: 2451543,86399) nor a "
      "date-time text (1999-12-31 23:59:59)\"}\n"
      "{\"function\":\"DateTimeToSeconds\",\"argument\":\"1999-12-31 23:59:59\","
      "\"argument_day\":2451543,\"argument_seconds\":86399,\"status\":0,\"number\":8639900}\n");
  // UTF-8 passes through as it is; other bytes come as base64, exactly.
  const ProcessResult dt = Host({"batch", "DTSToDateTime", "--json"},
                                "1999-12-31 23:59:59\n\xe9t\xe9\n\xc3\xa9t\xc3\xa9\n");
  EXPECT_EQ(dt.out,
            "{\"function\":\"DTSToDateTime\",\"argument\":\"1999-12-31 23:59:59\",\"status\":0,"
            "\"day\":2451543,\"seconds\":86399,\"reading\":\"1999-12-31 23:59:59\"}\n"
            "{\"function\":\"DTSToDateTime\",\"argument\":{\"bytes\":\"6XTp\"},\"status\":0,"
            "\"day\":-1,\"seconds\":0,\"reading\":\"no valid date; 00:00:00\"}\n"
            "{\"function\":\"DTSToDateTime\",\"argument\":\"\xc3\xa9t\xc3\xa9\",\"status\":0,"
            "\"day\":-1,\"seconds\":0,\"reading\":\"no valid date; 00:00:00\"}\n");
}

// Lines of arbitrary bytes (all but the line ends), every length 0 to 40: one row each, with the
// day number and seconds the independent model gives.
TEST(Host, BatchOfArbitraryBytes) {
  RandomBytes random(41);
  std::vector<std::string> lines;
  std::string input;
  for (std::size_t length = 0; length <= 40; ++length) {
    for (int round = 0; round < 20; ++round) {
      lines.push_back(random.Text(length, 1, "\n\r"));
      input += lines.back() + "\n";
    }
  }
  const ProcessResult r = Host({"batch", "DTSToDateTime"}, input);
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  const auto rows = Rows(r.out);
  std::size_t row = 0;
  for (; row < rows.size(); ++row) {
    ASSERT_LT(row, lines.size());
    const std::vector<std::string>& columns = rows[row];
    ASSERT_GE(columns.size(), 4u) << "row " << row;
    const reckoning::DateTime expected = reckoning::Read(lines[row]);
    EXPECT_EQ(columns[1], "0") << "row " << row;
    EXPECT_EQ(columns[2], std::to_string(expected.day)) << "row " << row;
    EXPECT_EQ(columns[3], std::to_string(expected.seconds)) << "row " << row;
  }
  EXPECT_EQ(row, lines.size());
}

// Every exit status the help lists, each met by one case of its own, and no case whose status the
// help does not list.
TEST(Host, ExitStatusesAreTheHelps) {
  const std::string folder = ProgramFolder();
  const ProcessResult help = Host({"--help"});
  ASSERT_EQ(help.exitCode, 0U);
  std::set<unsigned long> listed;
  const std::size_t table = help.out.find("\nexit status:\n");
  ASSERT_NE(table, std::string::npos) << help.out;
  for (std::size_t from = help.out.find('\n', table + 1) + 1, end;
       (end = help.out.find('\n', from)) != std::string::npos; from = end + 1) {
    const std::string line = help.out.substr(from, end - from);
    if (line.size() > 2 && line[2] >= '0' && line[2] <= '9')
      listed.insert(std::stoul(line.substr(2)));
  }
  struct StatusCase {
    unsigned long status;
    std::vector<std::string> arguments;
    std::string input;
    OutputEnd output;
  };
  const StatusCase cases[] = {
      {0, {"list"}, "", OutputEnd::kRead},
      {1, {"batch", "DateTimeToDate"}, "abc\n", OutputEnd::kRead},
      {2, {"frobnicate"}, "", OutputEnd::kRead},
      {3, {"--library", folder + "no_such_library.dll", "list"}, "", OutputEnd::kRead},
      {4, {"batch", "DTSToDateTime", folder + "no_such_batch.txt"}, "", OutputEnd::kRead},
      {5, {"list"}, "", OutputEnd::kUnwritable},
      {6, {"--library", folder + "faulty_crash.dll", "call", "Half", "1"}, "", OutputEnd::kRead},
      {141, {"list"}, "", OutputEnd::kClosed},
  };
  std::set<unsigned long> met;
  // 130, an interrupt, comes from a signal that Wine turns into Ctrl-C, which a Windows program
  // here cannot send (Wine's consoles pass no generated event on): entry_script's interrupt tests
  // meet it, into a file and into a pipe.
  met.insert(130);
  // 7, a run cut short from outside, is the Linux runner's (runner.early_ends meets it).
  met.insert(7);
  for (const StatusCase& c : cases) {
    const ProcessResult r = RunProcess(folder + "tarvek-host.exe", c.arguments, c.input, c.output);
    EXPECT_EQ(r.exitCode, c.status) << c.arguments[0] << "\n" << r.err;
    met.insert(r.exitCode);
  }
  EXPECT_EQ(listed, met) << "the help's exit statuses and those the harness returns differ";
}

// What the harness's text forms hold, read back here by readers of this test's own: a JSON string
// (every escape JSON has, \u pairs included) or {"bytes":"BASE64"}, and a TSV column.
std::string Utf8Of(unsigned code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// The JSON string that starts at `at` (its opening quote); `at` ends past its closing quote.
std::string JsonString(const std::string& json, std::size_t& at) {
  EXPECT_EQ(json[at], '"');
  std::string out;
  for (++at; at < json.size() && json[at] != '"'; ++at) {
    const auto c = static_cast<unsigned char>(json[at]);
    EXPECT_GE(c, 0x20) << "a raw control byte in a JSON string";
    if (c != '\\') {
      out += json[at];
      continue;
    }
    const char e = json[++at];
    const std::string plain = "\"\\/bfnrt";
    const std::string meant = "\"\\/\b\f\n\r\t";
    if (plain.find(e) != std::string::npos) {
      out += meant[plain.find(e)];
      continue;
    }
    EXPECT_EQ(e, 'u') << "an unknown escape \\" << e;
    unsigned code = std::stoul(json.substr(at + 1, 4), nullptr, 16);
    at += 4;
    if (code >= 0xD800 && code < 0xDC00 && json.compare(at + 1, 2, "\\u") == 0) {
      const unsigned low = std::stoul(json.substr(at + 3, 4), nullptr, 16);
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      at += 6;
    }
    out += Utf8Of(code);
  }
  ++at;
  return out;
}

std::string Base64Decoded(const std::string& text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  EXPECT_EQ(text.size() % 4, 0U) << "base64 of a length that is no multiple of 4: " << text;
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    const std::size_t v = alphabet.find(c);
    EXPECT_NE(v, std::string::npos) << "not base64: " << text;
    bits = bits << 6 | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>(bits >> count & 0xFF);
    }
  }
  return out;
}

// The bytes of the JSON text value of `key` in the object `row`: a string, or {"bytes":...}.
std::string JsonTextOf(const std::string& row, const std::string& key) {
  std::size_t at = row.find("\"" + key + "\":");
  EXPECT_NE(at, std::string::npos) << "no " << key << " in " << row;
  if (at == std::string::npos) return {};
  at += key.size() + 3;
  if (row.compare(at, 10, "{\"bytes\":\"") == 0) {
    at += 9;
    return Base64Decoded(JsonString(row, at));
  }
  return JsonString(row, at);
}

std::string TsvUnescaped(const std::string& column) {
  std::string out;
  for (std::size_t i = 0; i < column.size(); ++i) {
    if (column[i] != '\\') {
      out += column[i];
      continue;
    }
    const char e = column[++i];
    if (e == 'x') {
      out += static_cast<char>(std::stoi(column.substr(i + 1, 2), nullptr, 16));
      i += 2;
      continue;
    }
    const std::string plain = "tnr0\\";
    EXPECT_NE(plain.find(e), std::string::npos) << "an unknown TSV escape \\" << e;
    out += std::string("\t\n\r\0\\", 5)[plain.find(e)];
  }
  return out;
}

// Every byte that JSON must escape, quote, backslash and 0x7F, characters of two to four bytes,
// and bytes that are no UTF-8 in every length modulo 3, through the shipped harness's JSON and
// TSV forms and back.
TEST(Host, TextFormsReadBack) {
  std::vector<std::string> lines = {"1999-12-31 23:59:59", "a\"b", "a\\b",
                                    "a\x7F"
                                    "b",
                                    "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E 1999-12-31"};
  for (int byte = 0; byte < 0x20; ++byte) {
    if (byte != '\n') lines.push_back(std::string("a") + static_cast<char>(byte) + "b");
  }
  const std::string not_utf8[] = {"\xFF",
                                  "\xFF"
                                  "a",
                                  "\xFF"
                                  "ab",
                                  "\xC3",
                                  "1999-12-31\xFF",
                                  "\xED\xA0\x80",
                                  "\xC0\x80",
                                  "\xF4\x90\x80\x80",
                                  "ab\xFE\xFD\xFC"};
  for (const std::string& bytes : not_utf8) lines.push_back(bytes);
  std::string input;
  for (const std::string& line : lines) input += line + "\n";

  const ProcessResult json = Host({"--json", "batch", "DTSToTimeField"}, input);
  ASSERT_EQ(json.exitCode, 0U) << json.err;
  std::vector<std::string> rows;
  for (std::size_t from = 0, end; (end = json.out.find('\n', from)) != std::string::npos;
       from = end + 1) {
    rows.push_back(json.out.substr(from, end - from));
  }
  ASSERT_EQ(rows.size(), lines.size()) << json.out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(JsonTextOf(rows[i], "argument"), lines[i]) << rows[i];
    const bool utf8 =
        std::find(std::begin(not_utf8), std::end(not_utf8), lines[i]) == std::end(not_utf8);
    EXPECT_EQ(rows[i].find("\"argument\":{\"bytes\":") == std::string::npos, utf8) << rows[i];
  }

  const ProcessResult tsv = Host({"batch", "DTSToTimeField"}, input);
  ASSERT_EQ(tsv.exitCode, 0U) << tsv.err;
  const auto tsv_rows = Rows(tsv.out);
  ASSERT_EQ(tsv_rows.size(), lines.size()) << tsv.out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(TsvUnescaped(tsv_rows[i][0]), lines[i]) << "row " << i;
  }

  // A line feed, which no batch line holds, as a word of the command line.
  const std::string path = ProgramFolder() + "line_feed.bin";
  constexpr char kWords[] = "--json\0call\0DTSToTimeField\0a\nb";  // each ended by a NUL
  ASSERT_TRUE(WriteWholeFile(path, std::string(kWords, sizeof kWords)));
  const ProcessResult call = Host({"--arguments-from", path});
  ASSERT_EQ(call.exitCode, 0U) << call.err;
  EXPECT_EQ(JsonTextOf(call.out, "argument"), "a\nb") << call.out;
}

// A command line as Windows gives it: split by the harness where no quote follows the program's
// name (blanks and tabs between the words, backslashes as they stand), by the system's rules for
// quotes and the backslashes before them otherwise; the program's name quoted or not.
TEST(Host, CommandLinesSplitAsTheSystemSplitsThem) {
  const std::string program = ProgramFolder() + "tarvek-host.exe";
  const std::string call = " --json call DTSToTimeField ";
  const struct {
    std::string line;
    std::string argument;
  } kCases[] = {
      {program + call + "a\\b\\", "a\\b\\"},
      {'"' + program + '"' + call + "x", "x"},
      {program + "\t--json\tcall   DTSToTimeField \t y \t", "y"},
      {program + call + "\"a b\"", "a b"},
      {program + call + "\"a\\\\\"b", "a\\b"},    // 2 backslashes, then a quote that ends
      {program + call + "a\\\\\\\"b", "a\\\"b"},  // 3 backslashes: one and a quote
      {'"' + program + '"' + call + "\"p  q\"", "p  q"},
  };
  for (const auto& c : kCases) {
    const ProcessResult r = RunCommandLine(program, c.line);
    ASSERT_EQ(r.exitCode, 0U) << c.line << "\n" << r.err;
    EXPECT_EQ(JsonTextOf(r.out, "argument"), c.argument) << c.line;
  }
}

// Readings as dates: the day number of a written date, by the host's own reckoning, must read as
// that date, not merely as some text that gives the number back. The ten days 5-14 October 1582,
// counted as 15-24 October, read as those, as the written year -1 reads as 0000; where the day
// before or after a date has the same
// number (the odd day numbers of negative years), either of the two is right.
std::string WrittenDate(int year, int month, int day) {
  char text[16];
  if (year < 0)
    std::snprintf(text, sizeof text, "-%03d-%02d-%02d", -year, month, day);
  else
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

TEST(Host, ReadingsAreTheDatesOfTheirDays) {
  struct Date {
    int year, month, day;
  };
  std::vector<Date> dates;
  for (const int year : {-999, -997, -996, -101, -100, -4,   -1,   0,    1,    4,   100,
                         1581, 1582, 1583, 1600, 1700, 1900, 2000, 2023, 2024, 9999}) {
    for (int month = 1; month <= 12; ++month) {
      dates.push_back({year, month, 1});
      dates.push_back({year, month, reckoning::WrittenMonthLength(year, month)});
    }
  }
  for (int day = 1; day <= 31; ++day) dates.push_back({1582, 10, day});
  const auto before = [](Date d) {
    if (--d.day > 0) return d;
    if (--d.month == 0) {
      d.month = 12;
      --d.year;
    }
    d.day = reckoning::WrittenMonthLength(d.year, d.month);
    return d;
  };
  const auto after = [](Date d) {
    if (++d.day <= reckoning::WrittenMonthLength(d.year, d.month)) return d;
    d.day = 1;
    if (++d.month == 13) {
      d.month = 1;
      ++d.year;
    }
    return d;
  };
  const auto number = [](Date d) { return reckoning::DayNumber(d.year, d.month, d.day); };
  std::string input;
  for (const Date& d : dates) input += std::to_string(number(d)) + ",0\n";
  const ProcessResult r = Host({"batch", "DateTimeToDate"}, input);
  ASSERT_EQ(r.exitCode, 0U) << r.err;
  const auto rows = Rows(r.out);
  ASSERT_EQ(rows.size(), dates.size());
  for (std::size_t i = 0; i < dates.size(); ++i) {
    Date expected = dates[i];
    if (expected.year == 1582 && expected.month == 10 && expected.day >= 5 && expected.day <= 14)
      expected.day += 10;
    if (expected.year == -1) expected.year = 0;  // written years -1 and 0 are one year, read as 0
    std::set<std::string> right = {WrittenDate(expected.year, expected.month, expected.day)};
    for (const Date& other : {before(dates[i]), after(dates[i])}) {
      if (number(other) == number(dates[i]))
        right.insert(WrittenDate(other.year, other.month, other.day));
    }
    ASSERT_GE(rows[i].size(), 4U) << r.out;
    EXPECT_EQ(right.count(rows[i][3]), 1U)
        << "day " << number(dates[i]) << " of "
        << WrittenDate(dates[i].year, dates[i].month, dates[i].day) << " reads " << rows[i][3];
  }
}

// Every day number a text can give, and a few beyond, read by the harness and its reading given
// back to DTSToDateTime: the same number again. A day that the harness says no text reads back to
// is one that no written date of years -999 to 9999 reaches, by the independent reckoning.
TEST(Host, EveryReadingReadsBackToItsDay) {
  const std::int32_t first = reckoning::DayNumber(-999, 1, 1) - 3;
  const std::int32_t last = reckoning::DayNumber(9999, 12, 31) + 3;
  std::vector<bool> reached(static_cast<std::size_t>(last - first + 1), false);
  for (int year = -999; year <= 9999; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 31; ++day) {
        const std::int32_t n = reckoning::DayNumber(year, month, day);
        if (n != -1) reached[static_cast<std::size_t>(n - first)] = true;
      }
    }
  }
  std::string days;
  for (std::int32_t n = first; n <= last; ++n) days += std::to_string(n) + ",0\n";
  const ProcessResult read = Host({"batch", "DateTimeToDate"}, days);
  ASSERT_EQ(read.exitCode, 0u) << read.err;
  // Rows "DAY,0 <tab> 0 <tab> DAY <tab> reading"; the reading is the text after the last tab.
  std::string texts;
  std::vector<std::int32_t> expected;
  long long unreached = 0, failures = 0, rows = 0;
  for (std::size_t start = 0, end; (end = read.out.find('\n', start)) != std::string::npos;
       start = end + 1, ++rows) {
    const std::int32_t n = first + static_cast<std::int32_t>(rows);
    ASSERT_LE(n, last);
    const std::size_t tab = read.out.rfind('\t', end);
    ASSERT_TRUE(tab != std::string::npos && tab > start) << n;
    const std::string reading = read.out.substr(tab + 1, end - tab - 1);
    if (reading == "no text reads back to this day") {
      ++unreached;
      if (reached[static_cast<std::size_t>(n - first)] && ++failures <= 10) {
        ADD_FAILURE() << "day " << n << " has a text but no reading";
      }
    } else {
      texts += reading + "\n";
      expected.push_back(n);
    }
  }
  ASSERT_EQ(rows, last - first + 1);
  const ProcessResult back = Host({"batch", "DTSToDateTime"}, texts);
  ASSERT_EQ(back.exitCode, 0u) << back.err;
  std::size_t i = 0;
  // Rows "text <tab> 0 <tab> DAY <tab> 0 <tab> reading": the day is the third column.
  for (std::size_t start = 0, end; (end = back.out.find('\n', start)) != std::string::npos;
       start = end + 1, ++i) {
    ASSERT_LT(i, expected.size());
    const std::size_t status = back.out.find('\t', start) + 1;
    const std::size_t day = back.out.find('\t', status) + 1;
    const std::string got = back.out.substr(day, back.out.find('\t', day) - day);
    if (got != std::to_string(expected[i]) && ++failures <= 10) {
      ADD_FAILURE() << "day " << expected[i] << " reads as "
                    << back.out.substr(start, status - 1 - start) << ", which gives " << got;
    }
  }
  EXPECT_EQ(i, expected.size());
  EXPECT_EQ(failures, 0);
  std::printf("%lld day numbers read and read back; %lld have no text\n", rows, unreached);
}

// The bytes given are the bytes passed, whether they come as a word of the command line (through
// --arguments-from, as ./tarvek gives them) or as a line of a batch.
TEST(Host, CallAndBatchPassTheSameBytes) {
  const std::string path = ProgramFolder() + "arguments.bin";
  const std::string texts[] = {
      "\xef\xbc\x91\xef\xbc\x99\xef\xbc\x99\xef\xbc\x99-12-31 23:59:59",  // full-width digits
      "1999\35112\20031\37723:59:59",  // bytes above 0x7F at the separators (octal escapes)
      "\303\251999-12-31 23:59:59", std::string(40000, '7')};
  for (const std::string& text : texts) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string words = std::string("call\0DTSToDateTime\0", 19) + text + '\0';
    std::fwrite(words.data(), 1, words.size(), f);
    std::fclose(f);
    const ProcessResult call = Host({"--arguments-from", path});
    const ProcessResult batch = Host({"batch", "DTSToDateTime"}, text + "\n");
    ASSERT_EQ(call.exitCode, 0u) << call.err;
    ASSERT_EQ(batch.exitCode, 0u) << batch.err;
    const reckoning::DateTime expected = reckoning::Read(text);
    const std::string values =
        "day " + std::to_string(expected.day) + ", seconds " + std::to_string(expected.seconds);
    EXPECT_NE(call.out.find(values), std::string::npos) << call.out;
    const auto rows = Rows(batch.out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2] + " " + rows[0][3],
              std::to_string(expected.day) + " " + std::to_string(expected.seconds));
  }
}

}  // namespace

// Folders and files named outside ASCII, as Windows profiles often are: the library loads from
// there, batch files are read from there, and the paths are shown as they were written.
TEST(Host, PathsOutsideAscii) {
  const std::string folder = ProgramFolder() + "J\xc3\xbcrgen \xd0\x9f\xd1\x91\xd1\x82\xd1\x80\\";
  ASSERT_TRUE(MakeFolder(folder));
  std::string dll;
  std::string host;
  ASSERT_TRUE(ReadWholeFile(ProgramFolder() + "TARVEK.dll", dll));
  ASSERT_TRUE(ReadWholeFile(ProgramFolder() + "tarvek-host.exe", host));
  ASSERT_TRUE(WriteWholeFile(folder + "TARVEK.dll", dll));
  ASSERT_TRUE(WriteWholeFile(folder + "tarvek-host.exe", host));
  ASSERT_TRUE(WriteWholeFile(folder + "vals \xc3\xbc.txt", "1999-12-31 23:59:59\n"));

  const ProcessResult list = Host({"--library", folder + "TARVEK.dll", "list"});
  EXPECT_EQ(list.exitCode, 0u) << list.err;
  EXPECT_EQ(list.out.substr(0, folder.size()), folder);
  const ProcessResult batch = Host({"batch", "DTSToDateTime", folder + "vals \xc3\xbc.txt"});
  EXPECT_EQ(batch.exitCode, 0u) << batch.err;
  EXPECT_EQ(batch.out, "1999-12-31 23:59:59\t0\t2451543\t86399\t1999-12-31 23:59:59\n");
  const ProcessResult missing =
      Host({"batch", "DTSToDateTime", folder + "n\xc3\xa4, nicht da.txt"});
  EXPECT_EQ(missing.exitCode, 4u);
  EXPECT_NE(Message(missing).find(folder + "n\xc3\xa4, nicht da.txt"), std::string::npos)
      << missing.err;
  // The harness unpacked there finds the library beside itself, as the release is used.
  const ProcessResult check = RunProcess(folder + "tarvek-host.exe", {"check"});
  EXPECT_EQ(check.exitCode, 0u) << check.out << check.err;
  const std::string report = Report(check.out);
  const std::size_t loads = report.find("pass  loads ");
  EXPECT_NE(report.find(" " + folder + "TARVEK.dll\n", loads), std::string::npos) << check.out;
}

// A harness with no TARVEK.dll beside it, as the MSI installs it: it takes the library from the
// folder the installer recorded, and says where it looked when that has none either.
TEST(Host, FindsTheInstalledLibrary) {
  const std::string alone = ProgramFolder() + "installed harness\\";
  ASSERT_TRUE(MakeFolder(alone));
  std::string host;
  ASSERT_TRUE(ReadWholeFile(ProgramFolder() + "tarvek-host.exe", host));
  ASSERT_TRUE(WriteWholeFile(alone + "tarvek-host.exe", host));
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\TARVEK", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const auto record = [&](const std::wstring& folder) {
    RegSetValueExW(key, L"InstallFolder", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  };
  // The folder of the test programs, as the installer writes it: without a trailing separator.
  std::wstring bin(MAX_PATH, L'\0');
  bin.resize(GetModuleFileNameW(nullptr, bin.data(), MAX_PATH));
  bin.resize(bin.find_last_of(L'\\'));
  record(bin);
  const ProcessResult found = RunProcess(alone + "tarvek-host.exe", {"list"});
  EXPECT_EQ(found.exitCode, 0U) << found.err;
  EXPECT_EQ(found.out.rfind(ProgramFolder() + "TARVEK.dll\n", 0), 0U) << found.out;
  const ProcessResult version = RunProcess(alone + "tarvek-host.exe", {"version"});
  EXPECT_NE(version.out.find(ProgramFolder() + "TARVEK.dll: file version 1."), std::string::npos)
      << version.out << version.err;
  // A recorded folder that lost the file, and no library in the system folder.
  record(L"C:\\nowhere");
  for (const char* command : {"list", "check", "version"}) {
    const ProcessResult missing = RunProcess(alone + "tarvek-host.exe", {command});
    EXPECT_EQ(missing.exitCode, 3U) << command;
    EXPECT_EQ(missing.out.find("TARVEK.dll"), std::string::npos) << command << "\n" << missing.out;
    for (const std::string& part :
         {"no TARVEK.dll beside this program (" + alone + ")",
          std::string("in the folder the installer recorded (C:\\nowhere\\)"),
          std::string("or in the system folder ("), std::string("--library PATH")}) {
      EXPECT_NE(Message(missing).find(part), std::string::npos) << command << ": " << missing.err;
    }
  }
  // An installer that recorded the system folder (in other letter case): named once, as both.
  std::wstring system(MAX_PATH, L'\0');
  system.resize(GetSystemDirectoryW(system.data(), MAX_PATH));
  std::wstring upper = system;
  CharUpperW(upper.data());
  record(upper);
  const ProcessResult once = RunProcess(alone + "tarvek-host.exe", {"list"});
  EXPECT_EQ(once.exitCode, 3U);
  const std::string said = Message(once);
  EXPECT_NE(said.find("in the folder the installer recorded, which is also the system folder ("),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("or in the system folder"), std::string::npos) << said;
  RegCloseKey(key);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\TARVEK");
}

// Batch files as Windows tools write them: Notepad's UTF-8 with a byte-order mark, and Windows
// PowerShell 5.1's UTF-16LE (big-endian too) give the rows of the same text in plain UTF-8.
TEST(Host, BatchFilesFromWindowsTools) {
  const std::string folder = ProgramFolder();
  const std::string text = "1999-12-31 23:59:59\r\n2451543,86399\r\n\xc3\xa4 \xf0\x9f\x98\x80\r\n";
  auto utf16 = [](const std::string& ascii_and_more, bool little) {
    // The code points of `text` above, as UTF-16 with a mark.
    const std::u16string units =
        u"\uFEFF1999-12-31 23:59:59\r\n2451543,86399\r\n\u00e4 \U0001F600\r\n";
    (void)ascii_and_more;
    std::string bytes;
    for (const char16_t u : units) {
      const char low = static_cast<char>(u & 0xFF);
      const char high = static_cast<char>(u >> 8);
      bytes += little ? low : high;
      bytes += little ? high : low;
    }
    return bytes;
  };
  const ProcessResult plain = Host({"batch", "DateTimeToSeconds", "-"}, text);
  ASSERT_EQ(plain.exitCode, 1u) << plain.err;  // the third line is no dateTime
  ASSERT_TRUE(WriteWholeFile(folder + "with_mark.txt", "\xEF\xBB\xBF" + text));
  ASSERT_TRUE(WriteWholeFile(folder + "utf16le.txt", utf16(text, true)));
  ASSERT_TRUE(WriteWholeFile(folder + "utf16be.txt", utf16(text, false)));
  for (const char* file : {"with_mark.txt", "utf16le.txt", "utf16be.txt"}) {
    const ProcessResult r = Host({"batch", "DateTimeToSeconds", folder + file});
    EXPECT_EQ(r.out, plain.out) << file;
    EXPECT_EQ(r.exitCode, plain.exitCode) << file;
  }
  EXPECT_EQ(plain.out.substr(0, plain.out.find('\n')), "1999-12-31 23:59:59\t0\t8639900");
  // A unit without its pair has no text: an error row, never a different character.
  std::string lone = "\xFF\xFE";
  for (const char16_t u : std::u16string(u"1999-12-31\n") + char16_t{0xD800} + u"x\n")
    lone += std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  ASSERT_TRUE(WriteWholeFile(folder + "lone.txt", lone));
  const ProcessResult r = Host({"batch", "DTSToDateTime", folder + "lone.txt"});
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_NE(r.out.find("\terror\t\t\t\ta line of a UTF-16 file with a unit that lacks its pair"),
            std::string::npos)
      << r.out;
  // What is plainly another encoding is refused in one line that says how to save it, before
  // any row; from a file and from standard input: UTF-16 without its mark whatever its first
  // character (the zero bytes of its first line give it away), UTF-32 with or without its mark.
  const auto encoded = [](const std::u32string& code_points, int width, bool little) {
    std::string bytes;
    for (const char32_t c : code_points) {
      for (int i = 0; i < width; ++i) {
        const int shift = 8 * (little ? i : width - 1 - i);
        bytes += static_cast<char>(c >> shift & 0xFF);
      }
    }
    return bytes;
  };
  const std::string utf16_says = "is UTF-16 without a byte-order mark";
  const std::string utf32_says = "is UTF-32, which is not read; save it as UTF-8";
  const struct {
    std::u32string text;
    int width;
    bool little;
    const std::string& says;
  } refused[] = {
      {U"1999-12-31 23:59:59\r\n2451543,86399\r\n", 2, true, utf16_says},
      {U"1999-12-31 23:59:59\r\n2451543,86399\r\n", 2, false, utf16_says},
      {U"\u00dc 1999-12-31\r\n", 2, true, utf16_says},
      {U"\u00dc 1999-12-31\r\n", 2, false, utf16_says},
      {U"\u65e5 1999-12-31\n", 2, true, utf16_says},
      {U"\n1999-12-31\n", 2, true, utf16_says},
      {U"\uFEFF1999-12-31\n", 4, true, utf32_says},
      {U"\uFEFF1999-12-31\n", 4, false, utf32_says},
      {U"1999-12-31\n", 4, true, utf32_says},
      {U"1\n", 4, false, utf32_says},
  };
  for (const auto& c : refused) {
    const std::string bytes = encoded(c.text, c.width, c.little);
    char shown[64];
    std::snprintf(shown, sizeof shown, "UTF-%d%s, starting %02X %02X %02X %02X", 8 * c.width,
                  c.little ? "LE" : "BE", bytes[0] & 0xFF, bytes[1] & 0xFF, bytes[2] & 0xFF,
                  bytes[3] & 0xFF);
    ASSERT_TRUE(WriteWholeFile(folder + "other.txt", bytes));
    const ProcessResult file = Host({"batch", "DateTimeToSeconds", folder + "other.txt"});
    EXPECT_EQ(file.exitCode, 4U) << shown << "\n" << file.out;
    EXPECT_EQ(file.out, "") << shown;
    EXPECT_NE(Message(file).find("other.txt " + c.says), std::string::npos) << shown << file.err;
    EXPECT_NE(Message(file).find("save it as UTF-8"), std::string::npos) << shown << file.err;
    const ProcessResult piped = Host({"batch", "DateTimeToSeconds"}, bytes);
    EXPECT_EQ(piped.exitCode, 4U) << shown << "\n" << piped.out;
    EXPECT_NE(Message(piped).find("the standard input " + c.says), std::string::npos) << shown;
  }
  // A NUL or two in a line of UTF-8 are that line's own: rows, not a refusal.
  const ProcessResult nul =
      Host({"batch", "DateTimeToSeconds"}, std::string("\0\n1,0\nab\0\0\n", 10));
  EXPECT_EQ(nul.err.find("not read"), std::string::npos) << nul.err;
  EXPECT_EQ(std::count(nul.out.begin(), nul.out.end(), '\n'), 3) << nul.out;
  EXPECT_NE(nul.out.find("\n1,0\t0\t"), std::string::npos) << nul.out;
}
