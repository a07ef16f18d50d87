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
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/contract/contract.h"
#include "host/contract/record_readers.h"
#include "host/contract/signatures.h"
#include "host/contract/tarvek_answers.h"
#include "host/harness/crash_report.h"
#include "host/harness/exit_status.h"
#include "host/harness/host_library.h"
#include "host/contract/image_file.h"
#include "host/contract/loaded_image.h"
#include "host/check/known_answers.h"
#include "host/check/verdicts.h"
#include "host/contract/stdcall_check.h"
#include "host/harness/text_forms.h"
#include "host/harness/windows_io.h"

namespace tarvek::host {
namespace {

using namespace contract;

// The rules' names, each written once: the report, its JSON and the tests know a rule by its name.
constexpr const char* kRuleFile = "file";
constexpr const char* kRuleLoads = "loads";
constexpr const char* kRuleEntryPoints = "entry points";
constexpr const char* kRuleHandshake = "version handshake";
constexpr const char* kRuleEntryPointCalls = "entry point calls";
constexpr const char* kRuleDescriptors[] = {"function descriptor", "template descriptor",
                                            "example descriptor"};
constexpr const char* kRuleFunctionTable = "function table";
constexpr const char* kRuleTemplateTable = "template table";
constexpr const char* kRuleExampleTable = "example table";
constexpr std::string_view kRuleCallPrefix = "call ";  // then the function's name
constexpr const char* kRuleErrorMessage = "error message 0";
constexpr const char* kRuleImports = "imports";
constexpr const char* kRuleProtections = "protections";
constexpr const char* kRuleVersionResource = "version resource";

bool Readable(const void* p, std::size_t size) {
  MEMORY_BASIC_INFORMATION info;
  const auto* bytes = static_cast<const std::uint8_t*>(p);
  for (const std::uint8_t* at = bytes; at < bytes + size;) {
    if (VirtualQuery(at, &info, sizeof info) == 0 || info.State != MEM_COMMIT ||
        (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0) {
      return false;
    }
    at = static_cast<const std::uint8_t*>(info.BaseAddress) + info.RegionSize;
  }
  return true;
}

// A zero-ended text at `p`, read only where readable; false when there is none.
bool ReadableText(const void* p, std::string& text) {
  text.clear();
  const auto* c = static_cast<const char*>(p);
  for (std::size_t i = 0; i < 4096; ++i) {
    if (!Readable(c + i, 1)) return false;
    if (c[i] == '\0') return true;
    text += c[i];
  }
  return false;
}

struct Library {
  HMODULE module = nullptr;
  const void* entry[kEntryCount] = {};
  [[nodiscard]] bool Has(int i) const { return entry[i] != nullptr; }
};

void CheckExports(Checker& c, Library& lib) {
  const std::vector<std::string> names = ExportedNames(lib.module);
  std::string missing;
  std::string decorated;
  for (int i = 0; i < kEntryCount; ++i) {
    lib.entry[i] = reinterpret_cast<const void*>(GetProcAddress(lib.module, kEntryPoints[i].name));
    if (lib.entry[i] != nullptr) continue;
    missing += std::string(missing.empty() ? "" : ", ") + kEntryPoints[i].name;
    const std::string plain = kEntryPoints[i].name;
    for (const std::string& n : names) {
      const auto at = n.find(plain);
      if (at <= 1 && n.find('@') != std::string::npos) {  // "Name@N" or "_Name@N"
        decorated += std::string(decorated.empty() ? "" : ", ") + n;
      }
    }
  }
  if (missing.empty()) {
    c.Rule(kRuleEntryPoints, true, "all nine exported by their plain names");
  } else {
    c.Rule(kRuleEntryPoints, false,
           "missing " + missing +
               (decorated.empty() ? "" : "; exported with decorated names " + decorated));
  }
}

void CheckHandshake(Checker& c, const Library& lib) {
  std::string why;
  CheckedCall accepted{};
  CheckedCall version{};
  const DWORD crash = c.Probe([&] {
    for (const std::uint32_t other : kRefusedVersions) {
      const CheckedCall r = CallChecked(lib.entry[kInitialize], {other});
      if (r.eax == 0) why += (why.empty() ? "" : ", ") + std::to_string(other);
    }
    accepted = CallChecked(lib.entry[kInitialize], {kInterfaceVersion});
    version = CallChecked(lib.entry[kGetVersion], {});
  });
  if (crash != 0) {
    c.Rule(kRuleHandshake, false,
           c.CrashText(std::string(kEntryPoints[kInitialize].name) + " or " +
                           kEntryPoints[kGetVersion].name,
                       crash));
    return;
  }
  const unsigned speaks = version.eax & 0xFFFF;
  if (accepted.eax != 0) {
    c.Rule(kRuleHandshake, false,
           std::string(kEntryPoints[kInitialize].name) + " (" + std::to_string(kInterfaceVersion) +
               ") returned " + std::to_string(static_cast<std::int32_t>(accepted.eax)) +
               "; the library speaks version " + std::to_string(speaks));
  } else if (speaks != kInterfaceVersion) {
    c.Rule(kRuleHandshake, false,
           std::string(kEntryPoints[kGetVersion].name) + " gives " + std::to_string(speaks) +
               ", not " + std::to_string(kInterfaceVersion));
  } else if (!why.empty()) {
    c.Rule(kRuleHandshake, false,
           std::string(kEntryPoints[kInitialize].name) + " also accepts " + why);
  } else {
    c.Rule(kRuleHandshake, true,
           "accepts " + std::to_string(kInterfaceVersion) + " (" + VersionText(kInterfaceVersion) +
               ") only; " + kEntryPoints[kGetVersion].name + " gives " +
               std::to_string(kInterfaceVersion));
  }
}

// A descriptor: the 16-bit slot count, the table's address at the unaligned offset 2, two zero
// bytes. Gives the table and its count when they are usable.
bool CheckDescriptor(Checker& c, const Library& lib, int entry, const void*& table,
                     unsigned& count) {
  const std::string rule = kRuleDescriptors[entry - kFunctionDefs];
  const void* d = nullptr;
  const DWORD crash = c.Probe([&] { d = FromAddress(CallChecked(lib.entry[entry], {}).eax); });
  if (crash != 0) {
    c.Rule(rule, false, c.CrashText(kEntryPoints[entry].name, crash));
    return false;
  }
  if (d == nullptr || !Readable(d, kDescriptorSize)) {
    c.Rule(rule, false,
           d == nullptr ? "returned no descriptor" : "returned an address that cannot be read");
    return false;
  }
  const Descriptor descriptor = ReadDescriptor(d);
  count = descriptor.slots;
  table = descriptor.table;
  if (count == 0)
    c.Rule(rule, false, "a count of 0 slots");
  else if (table == nullptr)
    c.Rule(rule, false, "a null table");
  else if (descriptor.tail != 0)
    c.Rule(rule, false,
           "bytes " + std::to_string(kDescriptorTailOffset) + "-" +
               std::to_string(kDescriptorSize - 1) + " are not zero");
  else {
    c.Rule(rule, true,
           std::to_string(count) + " slots, the table at offset " +
               std::to_string(kDescriptorTableOffset) + ", zero after it");
    return true;
  }
  return false;
}

struct ListedFunction {
  Signature signature;
  const void* address = nullptr;
};

// The function table: 16-byte entries (signature, function, two zero words) ending with an entry
// of sixteen zero bytes, which is the last of the descriptor's slots.
std::vector<ListedFunction> CheckFunctionTable(Checker& c, const void* table, unsigned count) {
  std::vector<ListedFunction> functions;
  std::string why;
  unsigned i = 0;
  for (; i < count; ++i) {
    const std::uint8_t* e = FunctionRowAt(table, i);
    if (!Readable(e, kFunctionRowSize)) {
      why = "entry " + std::to_string(i + 1) + " cannot be read";
      break;
    }
    static const std::uint8_t kZero[kFunctionRowSize] = {};
    if (std::memcmp(e, kZero, kFunctionRowSize) == 0) break;
    const FunctionRow row = ReadFunctionRow(table, i);
    ListedFunction f;
    std::string text;
    if (!ReadableText(row.signature, text)) {
      why = "entry " + std::to_string(i + 1) + " has no readable signature text";
      break;
    }
    if (!AcceptedSignature(text, f.signature, why)) break;
    f.address = row.function;
    if (f.address == nullptr)
      why = f.signature.name + " has no function address";
    else if (row.zero[0] != 0 || row.zero[1] != 0) {
      why = f.signature.name + ": bytes " + std::to_string(kRowZeroOffset) + "-" +
            std::to_string(kFunctionRowSize - 1) + " of its entry are not zero";
    }
    if (!why.empty()) break;
    functions.push_back(f);
  }
  if (why.empty() && i == count) {
    why = "not terminated within its count of " + std::to_string(count) + " slots";
  } else if (why.empty() && i + 1 != count) {
    why = "a count of " + std::to_string(count) + " slots, but the table ends after " +
          std::to_string(i) + (i == 1 ? " function (" : " functions (") + std::to_string(i + 1) +
          " slots)";
  }
  if (why.empty()) {
    c.Rule(kRuleFunctionTable, true,
           std::to_string(functions.size()) +
               (functions.size() == 1 ? " signature" : " signatures") +
               " of host types, then the zero entry");
    return functions;
  }
  c.Rule(kRuleFunctionTable, false, why);
  return {};
}

// Template or example texts: one per function, then a null pointer in the last slot. `functions`
// is the number of functions, or kUnknown when the function table is not usable.
constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
void CheckTextTable(Checker& c, const char* rule, const void* table, unsigned count,
                    std::size_t functions) {
  std::string why;
  unsigned i = 0;
  for (; i < count; ++i) {
    if (!Readable(TextSlotAt(table, i), kTextSlotSize)) {
      why = "slot " + std::to_string(i + 1) + " cannot be read";
      break;
    }
    const char* p = TextInSlot(table, i);
    if (p == nullptr) break;
    std::string text;
    if (!ReadableText(p, text)) {
      why = "text " + std::to_string(i + 1) + " cannot be read";
      break;
    }
  }
  if (why.empty() && i == count)
    why = "not terminated within its count of " + std::to_string(count) + " slots";
  else if (why.empty() && functions != kUnknown && i != functions) {
    why = std::to_string(i) + " texts for " + std::to_string(functions) + " functions";
  } else if (why.empty() && i + 1 != count) {
    why = "a count of " + std::to_string(count) + " slots for " + std::to_string(i) + " texts";
  }
  c.Rule(rule, why.empty(), why.empty() ? "one per function, then the null pointer" : why);
}

void CheckEntryPointCalls(Checker& c, const Library& lib) {
  const std::uint8_t record[kErrorRecordSize] = {};
  const std::uint32_t args[kEntryCount][2] = {{kInterfaceVersion, 0}, {},     {},    {}, {}, {},
                                              {Address(record), 0},   {1, 0}, {1, 0}};
  std::string why;
  for (int i = 0; i < kEntryCount; ++i) {
    if (!lib.Has(i)) continue;
    CheckedCall r{};
    const std::uint32_t words = ArgumentWords(static_cast<Entry>(i));
    const DWORD crash = c.Probe([&] {
      if (words == 0)
        r = CallChecked(lib.entry[i], {});
      else if (words == 1)
        r = CallChecked(lib.entry[i], {args[i][0]});
      else
        r = CallChecked(lib.entry[i], {args[i][0], args[i][1]});
    });
    if (crash != 0)
      why += std::string(why.empty() ? "" : "; ") + c.CrashText(kEntryPoints[i].name, crash);
    else if (r.stack_delta != 0)
      why += std::string(why.empty() ? "" : "; ") + kEntryPoints[i].name + " left " +
             std::to_string(-r.stack_delta) + " bytes on the stack (not stdcall)";
    else if (!r.kept_registers)
      why +=
          std::string(why.empty() ? "" : "; ") + kEntryPoints[i].name + " changed EBX, ESI or EDI";
  }
  c.Rule(kRuleEntryPointCalls, why.empty(), why.empty() ? "stdcall, EBX, ESI and EDI kept" : why);
  // The start-up state the host leaves: version agreed.
  if (lib.Has(kInitialize))
    c.Probe([&] { CallChecked(lib.entry[kInitialize], {kInterfaceVersion}); });
}

// One sample value per host type, in the 8 bytes of an argument's value.
void SampleValue(const std::string& type, std::uint8_t* value, const char* text) {
  switch (KindOf(type)) {
    case Kind::kString: WriteAt(value, 0, Address(text)); break;
    case Kind::kDateTime: WriteDateTime(value, kSampleDateTime.day, kSampleDateTime.seconds); break;
    case Kind::kDate: WriteAt(value, 0, kSampleDay); break;
    case Kind::kTime: WriteAt(value, 0, kSampleSeconds); break;
    default: WriteAt(value, 0, kSampleNumber); break;
  }
}

// Each function once, through the checking thunk, with a sample argument of its declared type in
// records wrapped in sentinel bytes: only its result bytes may change.
void CheckFunctionCalls(Checker& c, const std::vector<ListedFunction>& functions) {
  for (const ListedFunction& f : functions) {
    const std::size_t given = std::min(f.signature.arguments.size(), CallFrame::kMaxArguments);
    CallFrame frame(given, kSentinel);
    char text[sizeof kSampleText];
    std::memcpy(text, kSampleText, sizeof text);
    for (std::size_t i = 0; i < given; ++i)
      SampleValue(f.signature.arguments[i], frame.Value(i), text);
    frame.Snapshot();
    CheckedCall r{};
    const DWORD crash = c.Probe([&] {
      const Calling calling(f.signature.name.c_str());
      r = CallChecked(f.address, {Address(frame.Block())});
    });
    const std::size_t result = ResultWidth(KindOf(f.signature.result));
    std::string why;
    if (crash != 0)
      why = c.CrashText("", crash);
    else if (r.stack_delta != 0)
      why = "left " + std::to_string(-r.stack_delta) + " bytes on the stack (not stdcall)";
    else if (!r.kept_registers)
      why = "changed EBX, ESI or EDI";
    std::ptrdiff_t at = 0;
    if (why.empty() && frame.FirstChange(result, at)) {
      why = CallFrame::InBlock(at)
                ? "wrote byte " + std::to_string(at) + " of the CallBlock, outside its " +
                      std::to_string(result) + "-byte result"
                : "wrote into its argument";
    }
    if (why.empty() && std::strcmp(text, kSampleText) != 0) why = "wrote into its argument text";
    c.Rule(std::string(kRuleCallPrefix) + f.signature.name, why.empty(),
           why.empty() ? "stdcall, status " + std::to_string(static_cast<std::int32_t>(r.eax)) +
                             ", wrote only its result"
                       : why);
  }
}

void CheckErrorMessage(Checker& c, const Library& lib) {
  const std::uint8_t record[kErrorRecordSize] = {};
  const void* p = nullptr;
  const DWORD crash = c.Probe([&] {
    p = FromAddress(CallChecked(lib.entry[kErrorRecovery], {Address(record), 0}).eax);
  });
  if (crash != 0) {
    c.Rule(kRuleErrorMessage, false, c.CrashText(kEntryPoints[kErrorRecovery].name, crash));
    return;
  }
  std::string text;
  if (p == nullptr || !ReadableText(p, text))
    c.Rule(kRuleErrorMessage, false, "no message for error number 0");
  else
    c.Rule(kRuleErrorMessage, true, "\"" + text + "\"");
}

void CheckImports(Checker& c, HMODULE module) {
  std::string names;
  std::string why;
  for (const std::string& name : ImportedNames(module)) {
    names += (names.empty() ? "" : ", ") + name;
    std::string where;
    if (!ImportAllowed(name, where))
      why += (why.empty() ? "" : ", ") + name + (where.empty() ? "" : " (" + where + ")");
  }
  if (!why.empty())
    c.Rule(kRuleImports, false, "needs DLLs that are not part of Windows: " + why);
  else
    c.Rule(kRuleImports, true, names.empty() ? "none at all" : "only system DLLs: " + names);
}

// What a binary scanner reads of the file: ASLR, DEP and SEH protection (no handlers, or a table
// of them), relocations and no writable code, which the host requires; the load configuration's
// CFG data and stack cookie, reported as information.
void CheckProtections(Checker& c, const std::string& bytes) {
  const ImageProtections p = ReadProtections(bytes);
  std::string why;
  const auto lacks = [&](bool has, const char* what) {
    if (!has) why += (why.empty() ? "" : "; ") + std::string(what);
  };
  lacks(p.aslr, "no ASLR (dynamic base)");
  lacks(p.dep, "no DEP (NX compatible)");
  lacks(p.sehProtected(), "no SEH protection (neither the no-handler flag nor a handler table)");
  lacks(p.relocations, "no relocations");
  lacks(p.writableCode.empty(),
        ("section " + p.writableCode + " is writable and executable").c_str());
  std::string information = "load configuration: ";
  if (!p.loadConfiguration) {
    information += "none (no CFG, no stack cookie)";
  } else {
    information += p.controlFlowGuard ? "CFG" : "no CFG";
    information += p.securityCookie ? ", stack cookie" : ", no stack cookie";
  }
  const std::string seh =
      p.noSeh ? "no SEH handlers" : std::to_string(p.safeSehHandlers) + " SafeSEH handlers";
  c.Rule(kRuleProtections, why.empty(),
         why.empty() ? "ASLR, DEP, " + seh + ", no writable code" : why,
         {"information", "", information});
}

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

// The file's own bytes: as long as its headers describe (a download cut short or padded is not),
// and their SHA-256, to compare with the release's SHA256SUMS.
void CheckFile(Checker& c, const std::string& bytes) {
  const ImageFacts facts = ReadImageFacts(bytes);
  const Detail digest{"sha256", "SHA-256", Sha256Hex(bytes)};
  const std::string size = std::to_string(bytes.size()) + " bytes";
  if (facts.cutInHeaders)
    c.Rule(kRuleFile, false, size + ", which end inside its headers (cut short)", digest);
  else if (!facts.image)
    c.Rule(kRuleFile, false, size + ", not a Windows image", digest);
  else if (facts.sixtyFourBit)
    c.Rule(kRuleFile, false,
           size + ", an image for " + MachineOf(facts) + "; the host loads 32-bit x86 DLLs only",
           digest);
  else if (!facts.dll)
    c.Rule(kRuleFile, false, size + ", a Windows program, not a DLL", digest);
  else if (facts.describedSize == 0)
    c.Rule(kRuleFile, false, size + ", too few for the headers it starts with", digest);
  else if (facts.describedSize != bytes.size())
    c.Rule(kRuleFile, false,
           size + " where its headers describe " + std::to_string(facts.describedSize) +
               (facts.describedSize > bytes.size() ? " (cut short)" : " (bytes added after it)"),
           digest);
  else
    c.Rule(kRuleFile, true, size + ", as its headers describe", digest);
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
// checked without it (null: it has it, or needs nothing); what it runs. A rule that lacks what it
// needs fails as "not checked: <reason>", or, where the report would say nothing new by it, is
// left out.
struct RuleRow {
  const char* name;
  const char* (*lacking)(const Findings& f);
  void (*run)(Checker& c, Findings& f);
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
    {kRuleEntryPoints, nullptr, [](Checker& c, Findings& f) { CheckExports(c, f.lib); }},
    {kRuleHandshake,
     [](const Findings& f) -> const char* {
       return f.lib.Has(kInitialize) && f.lib.Has(kGetVersion)
                  ? nullptr
                  : "UF5Initialize or UFGetVersion is missing";
     },
     [](Checker& c, Findings& f) { CheckHandshake(c, f.lib); }},
    {kRuleEntryPointCalls, nullptr,
     [](Checker& c, Findings& f) { CheckEntryPointCalls(c, f.lib); }},
    {kRuleDescriptors[0], EntryLacking<kFunctionDefs>, RunDescriptor<kFunctionDefs>},
    {kRuleDescriptors[1], EntryLacking<kTemplates>, RunDescriptor<kTemplates>},
    {kRuleDescriptors[2], EntryLacking<kExamples>, RunDescriptor<kExamples>},
    {kRuleFunctionTable,
     [](const Findings& f) -> const char* {
       return f.usable[0] ? nullptr : "no usable descriptor";
     },
     [](Checker& c, Findings& f) {
       f.functions = CheckFunctionTable(c, f.tables[0], f.counts[0]);
     }},
    // A text table without a usable descriptor: its descriptor's rule has said why.
    {kRuleTemplateTable,
     [](const Findings& f) -> const char* {
       return f.usable[1] ? nullptr : "no usable descriptor";
     },
     [](Checker& c, Findings& f) {
       CheckTextTable(c, kRuleTemplateTable, f.tables[1], f.counts[1], KnownFunctions(f));
     },
     true},
    {kRuleExampleTable,
     [](const Findings& f) -> const char* {
       return f.usable[2] ? nullptr : "no usable descriptor";
     },
     [](Checker& c, Findings& f) {
       CheckTextTable(c, kRuleExampleTable, f.tables[2], f.counts[2], KnownFunctions(f));
     },
     true},
    // One rule per function of the table, each named by its function.
    {nullptr, nullptr, [](Checker& c, Findings& f) { CheckFunctionCalls(c, f.functions); }},
    {kRuleErrorMessage,
     [](const Findings& f) -> const char* {
       return f.lib.Has(kErrorRecovery) ? nullptr : "UFErrorRecovery is missing";
     },
     [](Checker& c, Findings& f) { CheckErrorMessage(c, f.lib); }},
    {kRuleImports, nullptr, [](Checker& c, Findings& f) { CheckImports(c, f.lib.module); }},
    {kRuleProtections,
     [](const Findings& f) -> const char* {
       return f.readable ? nullptr : "the file cannot be read";
     },
     [](Checker& c, Findings& f) { CheckProtections(c, f.bytes); }},
    {kRuleVersionResource, nullptr,
     [](Checker& c, Findings& f) {
       const std::string version = FileVersion(f.path, f.original);
       c.Rule(kRuleVersionResource, !version.empty(),
              version.empty()
                  ? "none"
                  : "file version " + version + (f.original.empty() ? "" : ", " + f.original));
     }},
    // TARVEK's known answers, one rule each, for TARVEK.dll alone.
    {nullptr,
     [](const Findings& f) -> const char* {
       return _stricmp(f.original.c_str(), "TARVEK.dll") == 0 ? nullptr : "not TARVEK.dll";
     },
     [](Checker& c, Findings& f) {
       const void* const tables[3] = {f.usable[0] ? f.tables[0] : nullptr,
                                      f.usable[1] ? f.tables[1] : nullptr,
                                      f.usable[2] ? f.tables[2] : nullptr};
       CheckKnownAnswers(c, f.lib, f.functions, tables);
     },
     true},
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
    if (lacking == nullptr)
      row.run(c, f);
    else if (!row.leftOutWhenLacking)
      c.Rule(row.name, false, std::string("not checked: ") + lacking);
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
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  }
  return status;
}

}  // namespace tarvek::host
