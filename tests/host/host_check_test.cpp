// check as a person uses it on libraries that break one rule each, on files that are no library,
// and on copies of TARVEK.dll with one byte changed: each fails the rule it breaks, with its
// reason, the report within 80 columns.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "host/contract/tarvek_answers.h"
#include "host/harness/windows/host_library.h"
#include "host_cases.h"
#include "process.h"

namespace {

using tarvek::host::ReadWholeFile;

// check, rule by rule: each faulty library fails exactly the rules it breaks (a rule that cannot
// be checked without the broken one fails with it), with its reason. The rules that only
// TARVEK.dll is held to, its answers, are broken by the library's own faults in the tests of the
// DLL, not here.
struct CheckFault {
  std::string library;
  std::set<std::string> failing;
  std::string why;  // in the first failing rule's reason
};

// The sound fixture with its relocations taken away in its headers alone, as a linker cannot
// (without relocations it also drops the dynamic base): the "relocations stripped" flag set, or the
// relocation table's size zero.
void WriteWithoutRelocations(const std::string& folder) {
  std::string dll;
  ASSERT_TRUE(ReadWholeFile(folder + "faulty_sound.dll", dll));
  const std::size_t pe = static_cast<unsigned char>(dll[0x3C]) |
                         static_cast<std::size_t>(static_cast<unsigned char>(dll[0x3D])) << 8;
  std::string stripped = dll;
  stripped[pe + 22] = static_cast<char>(stripped[pe + 22] | 1);  // IMAGE_FILE_RELOCS_STRIPPED
  ASSERT_TRUE(WriteWholeFile(folder + "relocations_stripped.dll", stripped));
  std::string no_table = dll;
  no_table.replace(pe + 24 + 96 + 5 * 8 + 4, 4, 4, '\0');  // the size of data directory 5
  ASSERT_TRUE(WriteWholeFile(folder + "no_relocation_table.dll", no_table));
}

// Files that are no library, and libraries that refuse the host or fault in a function: the
// commands other than check stop with the load's reason (status 3), or give the function's own
// status and message, or its crash.
TEST(Host, LibrariesThatAreNoneOrFaulty) {
  const std::string folder = ProgramFolder();
  WriteFilesThatAreNoLibrary(folder);
  ExpectCases({
      {{"--library", folder + "no_such_library.dll", "list"},
       3,
       {},
       {"cannot load", "no_such_library.dll", "there is no such file", "--library"}},
      {{"--library", folder + "no_such_library.dll", "version"},
       3,
       {"tarvek-host 1."},
       {"cannot load", "no_such_library.dll", "there is no such file"}},
      {{"--library", folder + "not_a_library.dll", "list"},
       3,
       {},
       {folder + "not_a_library.dll is not a Windows DLL (it does not start as one)"}},
      {{"--library", folder + "empty.dll", "list"}, 3, {}, {"empty.dll is an empty file"}},
      {{"--library", folder + "sixty_four.dll", "list"},
       3,
       {},
       {"sixty_four.dll is a DLL for 64-bit x86; the host and this harness are 32-bit x86"}},
      {{"--library", folder, "list"}, 3, {}, {" is a folder, not a DLL"}},
      {{"--library", folder + "cut_short.dll", "list"}, 3, {}, {"cut_short.dll is cut short: "}},
      {{"--library", folder + "faulty_exports.dll", "list"}, 3, {}, {"does not export UFEndJob"}},
      {{"--library", folder + "faulty_version.dll"},
       3,
       {},
       {"refuses interface version 1280 (UF5Initialize returned -1; the library speaks version "
        "1024)"}},
      // A function's own status and message, and a crash inside a library's function.
      {{"--library", folder + "faulty_status.dll", "call", "Half", "1"},
       1,
       {"status    7 (Fixture error seven.)\n"},
       {}},
      {{"--library", folder + "faulty_crash.dll", "call", "Half", "1"},
       6,
       {},
       {"the library's function Half crashed: exception 0xC0000005 (access violation)"}},
  });
}

// check on TARVEK.dll, on a sound library, on each kind of fault and on files that are no
// library, as a person reads its report.
TEST(Check, ReportsOnLibrariesAndFilesThatAreNone) {
  const std::string folder = ProgramFolder();
  WriteFilesThatAreNoLibrary(folder);
  ExpectCases({
      // check: every rule passes on TARVEK.dll and on a sound library; one fault fails its rule.
      {{"check"},
       0,
       {"pass  file                  ", ", as its headers describe\n      SHA-256 ",
        "pass  answers: dates", "pass  answers: text reader", "pass  answers: frame",
        "pass  answers: tables", "pass  answers: seconds", " passed, 0 failed\n"},
       {}},
      {{"--library", folder + "faulty_sound.dll", "check"}, 0, {" passed, 0 failed\n"}, {}},
      // A version right in AX with EAX's upper half set passes, and is said as information.
      {{"--library", folder + "faulty_wide_version.dll", "check"},
       0,
       {"pass  version handshake", "EAX's upper 16 bits set (0x651C0500)", " passed, 0 failed\n"},
       {}},
      {{"--library", folder + "faulty_version.dll", "check"},
       1,
       {"FAIL  version handshake     UF5Initialize (1280) returned -1", ": 15 passed, 1 failed"},
       {}},
      {{"--library", folder + "faulty_exports.dll", "check"},
       1,
       {"FAIL  entry points          missing UFEndJob\n"},
       {}},
      {{"--library", folder + "faulty_cdecl.dll", "check"},
       1,
       {"FAIL  call Half             left 4 bytes on the stack (not stdcall)",
        ": 15 passed, 1 failed"},
       {}},
      {{"--library", folder + "faulty_unterminated.dll", "check"},
       1,
       {"FAIL  function table        not terminated within its count of 2 slots",
        ": 14 passed, 1 failed"},
       {}},
      {{"--library", folder + "faulty_count.dll", "check"},
       1,
       {"FAIL  function table        a count of 5 slots, but the table ends after 1 function (2 "
        "slots)",
        ": 14 passed, 1 failed"},
       {}},
      {{"--library", folder + "faulty_crash.dll", "check"},
       1,
       {"FAIL  call Half             crashed: exception 0xC0000005 (access violation)\n",
        ": 15 passed, 1 failed"},
       {}},
      // A library that never returns: its rule fails after the limit, the rules that need no
      // call still run, and the check ends.
      {{"--library", folder + "faulty_hang.dll", "--timeout", "1", "check"},
       1,
       {"FAIL  call Half             the call did not return within 1 s\n",
        "FAIL  error message 0       not called: an earlier call into the library did not return",
        "pass  protections", "pass  version resource"},
       {}},
      {{"--library", folder + "faulty_hang_on_load.dll", "--timeout=1", "check"},
       3,
       {"pass  file",
        "FAIL  loads                 loading the library (its DllMain) did not return "
        "within 1 s\n"},
       {}},
      {{"check", "--timeout", "0"}, 2, {}, {"--timeout takes a whole number of seconds from 1"}},
      {{"--library", folder + "faulty_decorated.dll", "check"},
       1,
       {"FAIL  entry points          missing UF5Initialize,", "decorated names UF5Initialize@4"},
       {}},
      // A library that does not load: status 3, as for every other command.
      {{"--library", folder + "not_a_library.dll", "check"},
       3,
       {"FAIL  file                  34 bytes, not a Windows image", "FAIL  loads",
        "is not a Windows DLL"},
       {}},
      {{"--library", folder + "no_such_library.dll", "check"}, 3, {"FAIL  loads"}, {}},
      {{"--library", folder + "sixty_four.dll", "check"}, 3, {"an image for 64-bit x86"}, {}},
      // A download cut short or padded loads, but its size gives it away.
      {{"--library", folder + "cut_short.dll", "check"}, 3, {"(cut short)"}, {}},
      {{"--library", folder + "padded.dll", "check"}, 1, {"(bytes added after it)"}, {}},
      {{"check", "--json"}, 0, {"{\"rule\":\"answers: documented\",\"pass\":true,"}, {}},
  });
}

TEST(Check, EachFaultFailsItsRule) {
  const std::string folder = ProgramFolder();
  WriteWithoutRelocations(folder);
  std::string dll;
  ASSERT_TRUE(ReadWholeFile(folder + "TARVEK.dll", dll));
  ASSERT_TRUE(WriteWholeFile(folder + "padded.dll", dll + std::string(512, '\0')));
  const CheckFault faults[] = {
      {"padded.dll", {"file"}, "(bytes added after it)"},
      {"faulty_hang_on_load.dll", {"loads"}, "did not return within 1 s"},
      {"faulty_exports.dll", {"entry points"}, "missing UFEndJob"},
      // No plain name at all: nothing that calls an entry point can be checked.
      {"faulty_decorated.dll",
       {"entry points", "version handshake", "entry point calls", "function descriptor",
        "template descriptor", "example descriptor", "function table", "error message 0"},
       "decorated names"},
      {"faulty_version.dll", {"version handshake"}, "UF5Initialize (1280) returned -1"},
      {"faulty_high_version.dll", {"version handshake"}, "also accepts 66816"},
      {"faulty_other_version.dll", {"version handshake"}, "UFGetVersion gives 1281, not 1280"},
      // Each register the host keeps, and each byte of a descriptor's or an entry's zero tail.
      {"faulty_clobber_ebx.dll", {"entry point calls"}, "UFStartJob changed EBX, ESI or EDI"},
      {"faulty_clobber_esi.dll", {"entry point calls"}, "UFStartJob changed EBX, ESI or EDI"},
      {"faulty_clobber_edi.dll", {"entry point calls"}, "UFStartJob changed EBX, ESI or EDI"},
      {"faulty_function_clobber_esi.dll", {"call Half"}, "changed EBX, ESI or EDI"},
      {"faulty_descriptor_tail_low.dll",
       {"function descriptor", "function table"},
       "bytes 6-7 are not zero"},
      {"faulty_descriptor_tail_high.dll",
       {"function descriptor", "function table"},
       "bytes 6-7 are not zero"},
      {"faulty_row_tail_first.dll", {"function table"}, "Half: bytes 8-15 of its entry"},
      {"faulty_row_tail_last.dll", {"function table"}, "Half: bytes 8-15 of its entry"},
      {"faulty_zero_templates.dll", {"template descriptor"}, "a count of 0 slots"},
      {"faulty_no_examples.dll", {"example descriptor"}, "returned no descriptor"},
      {"faulty_unterminated.dll", {"function table"}, "not terminated within its count"},
      {"faulty_count.dll", {"function table"}, "a count of 5 slots"},
      {"faulty_template_count.dll", {"template table"}, "a count of 3 slots for 1 texts"},
      {"faulty_example_missing.dll", {"example table"}, "0 texts for 1 functions"},
      {"faulty_cdecl.dll", {"call Half"}, "left 4 bytes on the stack"},
      {"faulty_crash.dll", {"call Half"}, "crashed: exception 0xC0000005"},
      {"faulty_wide_result.dll", {"call Half"}, "wrote byte 10 of the CallBlock"},
      {"faulty_writes_argument.dll", {"call Half"}, "wrote into its argument"},
      {"faulty_hang.dll", {"call Half", "error message 0"}, "did not return within 1 s"},
      {"faulty_no_message.dll", {"error message 0"}, "no message for error number 0"},
      {"faulty_imports.dll", {"imports"}, "fixture_helper.dll"},
      {"faulty_no_aslr.dll", {"protections"}, "no ASLR"},
      {"faulty_no_dep.dll", {"protections"}, "no DEP"},
      {"relocations_stripped.dll", {"protections"}, "no relocations"},
      {"faulty_writable_code.dll", {"protections"}, "section .wxcode is writable and executable"},
      {"faulty_no_seh.dll", {"protections"}, "no SEH protection"},
      {"faulty_no_version.dll", {"version resource"}, "none"},
  };
  for (const CheckFault& f : faults) {
    const ProcessResult r =
        Host({"--library", folder + f.library, "--timeout", "1", "--json", "check"});
    EXPECT_EQ(r.exitCode, f.failing.count("loads") != 0 ? 3U : 1U) << f.library << "\n" << r.err;
    std::set<std::string> failing;
    std::string first_why;
    for (std::size_t from = 0, end; (end = r.out.find('\n', from)) != std::string::npos;
         from = end + 1) {
      const std::string line = r.out.substr(from, end - from);
      const std::string rule_key = "{\"rule\":\"";
      if (line.rfind(rule_key, 0) != 0 || line.find("\"pass\":false") == std::string::npos)
        continue;
      const std::string rule =
          line.substr(rule_key.size(), line.find('"', rule_key.size()) - rule_key.size());
      if (failing.empty()) first_why = line;
      failing.insert(rule);
    }
    EXPECT_EQ(failing, f.failing) << f.library << "\n" << r.out;
    EXPECT_NE(first_why.find(f.why), std::string::npos) << f.library << ": " << first_why;
  }
  // A library whose relocation table is empty, though it asks to be moved: where Wine loads it at
  // its own base it fails the protections rule; where Wine moves it, its DllMain crashes inside
  // the loader, which that thread then holds for good. Either way check ends with its verdict.
  const ProcessResult r = Host({"--library", folder + "no_relocation_table.dll", "check"});
  const bool loaded = r.exitCode == 1;
  EXPECT_TRUE(loaded || r.exitCode == 3) << r.exitCode << "\n" << r.out;
  EXPECT_NE(Report(r.out).find(loaded ? "FAIL  protections           no relocations"
                                      : "FAIL  loads                 loading the library (its "
                                        "DllMain) crashed"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" failed\n"), std::string::npos) << r.out;
}

// check's count of rules is its report's: one line per rule, one call rule per function the
// library lists, whatever the number of functions (TARVEK.dll's five, the sound fixture's one).
TEST(Check, CountsTheRulesItReports) {
  const std::string folder = ProgramFolder();
  for (const std::string& library : {folder + "TARVEK.dll", folder + "faulty_sound.dll"}) {
    const ProcessResult check = Host({"--library", library, "check"});
    const ProcessResult list = Host({"--library", library, "list"});
    ASSERT_EQ(check.exitCode, 0U) << check.out;
    std::size_t rules = 0;
    std::size_t calls = 0;
    std::size_t functions = 0;
    for (std::size_t from = 0, end; (end = check.out.find('\n', from)) != std::string::npos;
         from = end + 1) {
      rules += check.out.compare(from, 6, "pass  ") == 0 ? 1U : 0U;
      calls += check.out.compare(from, 11, "pass  call ") == 0 ? 1U : 0U;
    }
    for (std::size_t from = 0, end; (end = list.out.find('\n', from)) != std::string::npos;
         from = end + 1) {
      functions +=
          end - from > 5 && list.out[from + 2] >= '1' && list.out[from + 2] <= '9' ? 1U : 0U;
    }
    const std::string all = std::to_string(rules);
    EXPECT_NE(check.out.find("\n" + all + " rules: " + all + " passed, 0 failed\n"),
              std::string::npos)
        << library << ": " << rules << " rules reported\n"
        << check.out;
    EXPECT_GT(functions, 0U) << list.out;
    EXPECT_EQ(calls, functions) << library << "\n" << check.out << list.out;
  }
}

// Every file a user might take for the library is named for what it is, by every command that
// loads it: a DLL cut inside its headers or after them, a program, a DLL or a program for another
// machine. check's loads rule says the same, and its report keeps within 80 columns whatever it
// says (a long path alone on its line), the path as it was written.
TEST(Host, LoadFailuresInAUsersTerms) {
  const std::string folder = ProgramFolder();
  std::string dll;
  std::string program;
  ASSERT_TRUE(ReadWholeFile(folder + "TARVEK.dll", dll));
  ASSERT_TRUE(ReadWholeFile(folder + "tarvek-host.exe", program));
  const auto for_machine = [](std::string image, unsigned machine) {
    const auto pe = static_cast<std::size_t>((image[0x3C] & 0xFF) | (image[0x3D] & 0xFF) << 8);
    image[pe + 4] = static_cast<char>(machine & 0xFF);
    image[pe + 5] = static_cast<char>(machine >> 8);
    return image;
  };
  const std::string other = "; the host and this harness are 32-bit x86 and load 32-bit x86 DLLs";
  const struct {
    const char* name;
    std::string bytes;
    std::string says;
  } files[] = {
      {"cut_2.dll", dll.substr(0, 2), "is cut short: its 2 bytes end inside its headers"},
      {"cut_64.dll", dll.substr(0, 64), "is cut short: its 64 bytes end inside its headers"},
      {"cut_200.dll", dll.substr(0, 200), "is cut short: its 200 bytes end inside its headers"},
      {"cut_400.dll", dll.substr(0, 400), "is cut short: its 400 bytes end inside its headers"},
      {"cut_1024.dll", dll.substr(0, 1024),
       "is cut short: 1024 bytes where its headers describe " + std::to_string(dll.size())},
      {"program.dll", program, "is a Windows program, not a DLL"},
      {"x64.dll", for_machine(dll, 0x8664), "is a DLL for 64-bit x86" + other},
      {"arm64.dll", for_machine(dll, 0xAA64), "is a DLL for 64-bit ARM" + other},
      {"arm.dll", for_machine(dll, 0x1C4), "is a DLL for 32-bit ARM" + other},
      {"program_x64.dll", for_machine(program, 0x8664),
       "is a Windows program for 64-bit x86, not a DLL" + other},
  };
  for (const auto& f : files) {
    const std::string path = folder + f.name;
    ASSERT_TRUE(WriteWholeFile(path, f.bytes));
    const ProcessResult r = Host({"--library", path, "call", "DTSToDateTime", "1999-12-31"});
    EXPECT_EQ(r.exitCode, 3U) << f.name;
    EXPECT_NE(Message(r).find(path + " " + f.says), std::string::npos) << f.name << ": " << r.err;
    ExpectOneMessage(r.err, f.name);
    const ProcessResult check = Host({"--library", path, "check"});
    EXPECT_EQ(check.exitCode, 3U) << f.name;
    const std::string report = Report(check.out);
    const std::size_t loads = report.find("FAIL  loads ");
    EXPECT_NE(loads, std::string::npos) << f.name << ":\n" << check.out;
    EXPECT_NE(report.find(path + " " + f.says, loads), std::string::npos) << f.name << ":\n"
                                                                          << check.out;
    ExpectWithin80Columns(check.out, f.name);
  }
  // Reports that run long: a library whose names are all decorated, and the sound one.
  for (const std::string& library : {folder + "faulty_decorated.dll", folder + "TARVEK.dll"}) {
    const ProcessResult check = Host({"--library", library, "check"});
    const std::string report = Report(check.out);
    const std::size_t loads = report.find("pass  loads ");
    EXPECT_NE(loads, std::string::npos) << check.out;
    EXPECT_EQ(report.find(library + "\n", loads), report.find('\n', loads) - library.size())
        << check.out;
    ExpectWithin80Columns(check.out, library);
  }
}

// check holds TARVEK.dll against its documented behaviour as a whole: copies of it with one byte
// of their data changed each fail the rule that covers what changed.
TEST(Host, CheckFindsAChangedTarvek) {
  const std::string folder = ProgramFolder();
  std::string dll;
  ASSERT_TRUE(ReadWholeFile(folder + "TARVEK.dll", dll));
  const std::string month_lengths(
      "\0\0\x1f\0\x1c\0\x1f\0\x1e\0\x1f\0\x1e\0\x1f\0\x1f\0\x1e\0\x1f\0\x1e\0\x1f\0", 26);
  // The message for 0 as the library holds it, and the same text with its last character changed.
  const std::string no_error(tarvek::host::contract::kTarvekNoError);
  const std::string other_message = no_error.substr(0, no_error.size() - 1) + '!';
  const struct {
    std::string name, find, replace, fails;
  } faults[] = {
      {"november", month_lengths,
       [&] {
         std::string s = month_lengths;
         s[22] = '\x1f';  // November of 31 days
         return s;
       }(),
       "FAIL  answers: dates        DTSToDateTime (\"-999-11-31 12:34:56\")"},
      {"template", std::string("DateTimeToTime (!)\0", 19), std::string("DateTimeToTime (?)\0", 19),
       "FAIL  answers: tables       template 4 is \"DateTimeToTime (?)\""},
      {"message", no_error + '\0', other_message + '\0',
       "FAIL  answers: tables       UFErrorRecovery for 0 gives \"" + other_message + "\""},
  };
  for (const auto& fault : faults) {
    const std::size_t at = dll.find(fault.find);
    ASSERT_NE(at, std::string::npos) << fault.name;
    ASSERT_EQ(dll.find(fault.find, at + 1), std::string::npos) << fault.name << " is not unique";
    std::string changed = dll;
    changed.replace(at, fault.find.size(), fault.replace);
    const std::string place = folder + "changed_" + fault.name + "\\";
    ASSERT_TRUE(MakeFolder(place));
    ASSERT_TRUE(WriteWholeFile(place + "TARVEK.dll", changed));
    const ProcessResult r = Host({"--library", place + "TARVEK.dll", "check"});
    EXPECT_EQ(r.exitCode, 1u) << fault.name;
    EXPECT_NE(r.out.find(fault.fails), std::string::npos) << fault.name << "\n" << r.out;
  }
}

}  // namespace
