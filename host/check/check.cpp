// The rules a reporting host sets for a user-function library, each checked on the loaded DLL:
// it loads; it exports the nine entry points by their plain names; it agrees on interface version
// 1280 and refuses others; its three descriptors and tables are well formed and terminated within
// their counts; every entry point and function keeps the stdcall discipline and writes nothing
// outside its result; it imports only system DLLs; its image asks for ASLR and DEP and has no
// writable code; it carries a version resource; its file is as long as its headers say. For
// TARVEK.dll also a set of known answers. Every call into the library runs on a probe thread under
// a time limit, so that a crash or a call that never returns fails its rule and the check goes on;
// each rule's line is written as soon as it is decided.
#include "host/check/check.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "host/check/known_answers.h"
#include "host/check/rules.h"
#include "host/check/verdicts.h"
#include "host/contract/contract.h"
#include "host/contract/loaded_image.h"
#include "host/contract/signatures.h"
#include "host/contract/stdcall_check.h"
#include "host/contract/tarvek_answers.h"
#include "host/harness/windows/crash_report.h"
#include "host/harness/portable/exit_status.h"
#include "host/harness/windows/host_library.h"
#include "host/harness/windows/run_end.h"
#include "host/harness/windows/windows_io.h"

namespace tarvek::host {
namespace {

using namespace contract;
using namespace rules;

const ListedFunction* Named(const std::vector<ListedFunction>& functions, std::string_view name) {
  const auto found = std::find_if(functions.begin(), functions.end(), [&](const ListedFunction& f) {
    return f.signature.name == name;
  });
  return found != functions.end() ? &*found : nullptr;
}

// TARVEK's known answers, rule by rule, each on a probe thread of its own.
void CheckKnownAnswers(Checker& c, const Library& lib, const std::vector<ListedFunction>& functions,
                       const void* const (&tables)[3]) {
  TarvekEntries tarvek;
  std::string missing;
  for (std::size_t i = 0; i < std::size(kTarvekFunctions); ++i) {
    const std::string_view signature = kTarvekFunctions[i].signature;
    Signature split;
    SplitSignature(std::string(signature), split);
    const ListedFunction* f = Named(functions, split.name);
    if (f == nullptr) missing += (missing.empty() ? "" : ", ") + split.name;
    tarvek.functions[i] = f != nullptr ? f->address : nullptr;
  }
  tarvek.errorRecovery = lib.entry[kErrorRecovery];
  tarvek.functionTable = tables[0];
  tarvek.templateTable = tables[1];
  tarvek.exampleTable = tables[2];
  for (std::size_t r = 0; r < kAnswerRuleCount; ++r) {
    const AnswerRule& rule = kAnswerRules[r];
    if (!missing.empty() || tarvek.errorRecovery == nullptr) {
      c.Rule(rule.name, false,
             "not checked: " + (missing.empty() ? std::string("UFErrorRecovery") : missing) +
                 " missing");
      continue;
    }
    Answers answers;
    const DWORD crash = c.Probe([&] { rule.run(tarvek, answers); });
    if (crash != 0)
      answers.why = c.CrashText(CurrentCall() != nullptr ? CurrentCall() : "a function", crash);
    c.Rule(rule.name, answers.why.empty(),
           answers.why.empty() ? std::to_string(answers.compared) + " answers as documented"
                               : answers.why);
  }
}

// What the rules have found so far, which the later ones build on.
struct Findings {
  std::string path;
  std::string bytes;
  bool readable = false;
  Library lib;
  const void* tables[3] = {};
  unsigned counts[3] = {};
  bool usable[3] = {};
  std::vector<ListedFunction> functions;
  // cppcheck-suppress unusedStructMember ; written and read by the rows' functions
  std::string original;  // the version resource's original file name
};

// A rule once the library has loaded: its name; what it needs, as the reason it cannot be
// checked without it (null: it has it, or needs nothing); what it runs, which either only reads
// what was found or adds to it for the later rules. A rule that lacks what it needs fails as "not
// checked: <reason>", or, where the report would say nothing new by it, is left out.
struct RuleRow {
  const char* name;
  const char* (*lacking)(const Findings& f);
  void (*reads)(Checker& c, const Findings& f);
  void (*adds)(Checker& c, Findings& f) = nullptr;  // where `reads` is null
  bool leftOutWhenLacking = false;
};

template <int kEntry>
void RunDescriptor(Checker& c, Findings& f) {
  const int i = kEntry - kFunctionDefs;
  f.usable[i] = CheckDescriptor(c, f.lib, kEntry, f.tables[i], f.counts[i]);
}
template <int kEntry>
const char* EntryLacking(const Findings& f) {
  return f.lib.Has(kEntry) ? nullptr : "the entry point is missing";
}
std::size_t KnownFunctions(const Findings& f) {
  return f.usable[0] && !f.functions.empty() ? f.functions.size() : kUnknown;
}

constexpr RuleRow kRules[] = {
    {kRuleEntryPoints, nullptr, nullptr, [](Checker& c, Findings& f) { CheckExports(c, f.lib); }},
    {kRuleHandshake,
     [](const Findings& f) -> const char* {
       return f.lib.Has(kInitialize) && f.lib.Has(kGetVersion)
                  ? nullptr
                  : "UF5Initialize or UFGetVersion is missing";
     },
     [](Checker& c, const Findings& f) { CheckHandshake(c, f.lib); }},
    {kRuleEntryPointCalls,
     [](const Findings& f) -> const char* {
       for (int i = 0; i < kEntryCount; ++i) {
         if (f.lib.Has(i)) return nullptr;
       }
       return "no entry point to call";
     },
     [](Checker& c, const Findings& f) { CheckEntryPointCalls(c, f.lib); }},
    {kRuleDescriptors[0], EntryLacking<kFunctionDefs>, nullptr, RunDescriptor<kFunctionDefs>},
    {kRuleDescriptors[1], EntryLacking<kTemplates>, nullptr, RunDescriptor<kTemplates>},
    {kRuleDescriptors[2], EntryLacking<kExamples>, nullptr, RunDescriptor<kExamples>},
    {kRuleFunctionTable,
     [](const Findings& f) -> const char* {
       return f.usable[0] ? nullptr : "no usable descriptor";
     },
     nullptr,
     [](Checker& c, Findings& f) {
       f.functions = CheckFunctionTable(c, f.tables[0], f.counts[0]);
     }},
    // A text table without a usable descriptor: its descriptor's rule has said why.
    {kRuleTemplateTable,
     [](const Findings& f) -> const char* {
       return f.usable[1] ? nullptr : "no usable descriptor";
     },
     [](Checker& c, const Findings& f) {
       CheckTextTable(c, kRuleTemplateTable, f.tables[1], f.counts[1], KnownFunctions(f));
     },
     nullptr, true},
    {kRuleExampleTable,
     [](const Findings& f) -> const char* {
       return f.usable[2] ? nullptr : "no usable descriptor";
     },
     [](Checker& c, const Findings& f) {
       CheckTextTable(c, kRuleExampleTable, f.tables[2], f.counts[2], KnownFunctions(f));
     },
     nullptr, true},
    // One rule per function of the table, each named by its function.
    {nullptr, nullptr, [](Checker& c, const Findings& f) { CheckFunctionCalls(c, f.functions); }},
    {kRuleErrorMessage,
     [](const Findings& f) -> const char* {
       return f.lib.Has(kErrorRecovery) ? nullptr : "UFErrorRecovery is missing";
     },
     [](Checker& c, const Findings& f) { CheckErrorMessage(c, f.lib); }},
    {kRuleImports, nullptr, [](Checker& c, const Findings& f) { CheckImports(c, f.lib.module); }},
    {kRuleProtections,
     [](const Findings& f) -> const char* {
       return f.readable ? nullptr : "the file cannot be read";
     },
     [](Checker& c, const Findings& f) { CheckProtections(c, f.bytes); }},
    {kRuleVersionResource, nullptr, nullptr,
     [](Checker& c, Findings& f) { CheckVersionResource(c, f.path, f.original); }},
    // TARVEK's known answers, one rule each, for TARVEK.dll alone.
    {nullptr,
     [](const Findings& f) -> const char* {
       return _stricmp(f.original.c_str(), "TARVEK.dll") == 0 ? nullptr : "not TARVEK.dll";
     },
     [](Checker& c, const Findings& f) {
       const void* const tables[3] = {f.usable[0] ? f.tables[0] : nullptr,
                                      f.usable[1] ? f.tables[1] : nullptr,
                                      f.usable[2] ? f.tables[2] : nullptr};
       CheckKnownAnswers(c, f.lib, f.functions, tables);
     },
     nullptr, true},
};

int CheckRules(const std::string& path, Checker& c) {
  Findings f;
  f.path = path;
  f.readable = ReadWholeFile(path, f.bytes);
  if (f.readable) CheckFile(c, f.bytes);
  DWORD error = 0;
  const DWORD crash = c.Probe([&] {
    f.lib.module = LoadAsHost(path);
    error = GetLastError();
  });
  if (crash != 0) {
    c.Rule(kRuleLoads, false, c.CrashText("loading the library (its DllMain)", crash));
  } else if (f.lib.module == nullptr) {
    c.Rule(kRuleLoads, false, LoadFailure(path, error));
  }
  if (f.lib.module == nullptr) {
    c.Summary();
    return kExitLibrary;
  }
  if (IsProgram(f.lib.module)) {
    c.Rule(kRuleLoads, false, path + " is a Windows program, not a DLL");
    FreeLibrary(f.lib.module);
    c.Summary();
    return kExitLibrary;
  }
  c.Rule(kRuleLoads, true, path);
  for (const RuleRow& row : kRules) {
    const char* lacking = row.lacking != nullptr ? row.lacking(f) : nullptr;
    if (lacking != nullptr) {
      if (!row.leftOutWhenLacking) c.Rule(row.name, false, std::string("not checked: ") + lacking);
    } else if (row.reads != nullptr) {
      row.reads(c, f);
    } else {
      row.adds(c, f);
    }
  }
  if (f.lib.Has(kTerminate)) c.Probe([&] { CallChecked(f.lib.entry[kTerminate], {}); });
  c.Summary();
  return c.Failed() ? kExitFailed : kExitDone;
}

}  // namespace

int CheckLibrary(const std::string& path, OutputForm form, unsigned timeoutSeconds,
                 Output& output) {
  Checker c(form, timeoutSeconds, output);
  const int status = CheckRules(path, c);
  if (c.Abandoned()) {
    // A thread stopped inside the library, or ended by its crash, may hold the loader's lock
    // (a DllMain that crashed holds it for good), which an orderly exit waits for: the verdict is
    // written, so the process ends at once.
    output.Flush();
    EndNow(status);
  }
  return status;
}

}  // namespace tarvek::host
