// The rules on what a library gives through its entry points: its exports, the version
// handshake, the descriptors and the tables they point at, the stdcall discipline of every entry
// point and function, and its error message. Every call runs on a probe thread.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/check/rules.h"
#include "host/contract/loaded_image.h"
#include "host/contract/record_readers.h"
#include "host/contract/stdcall_check.h"

namespace tarvek::host::rules {
namespace {

using namespace contract;

// Asks Windows about one memory region at a time until the whole range is covered, so a range that
// crosses into an uncommitted or protected region fails even when its first byte is readable. A
// null pointer fails too, since nothing is committed at address zero. A size of 0 gives true
// without a query.
bool Readable(const void* p, std::size_t size) {
  MEMORY_BASIC_INFORMATION info;
  const auto* bytes = static_cast<const std::uint8_t*>(p);
  for (const std::uint8_t* at = bytes; at < bytes + size;) {
    // A guard page counts as unreadable because touching it raises an exception, and these reads
    // are made outside the probe thread.
    if (VirtualQuery(at, &info, sizeof info) == 0 || info.State != MEM_COMMIT ||
        (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0) {
      return false;
    }
    // Jumps to the first byte after the region just examined, not to the next page. For 8 bytes at
    // 0x10FFE in a region that ends at 0x11000, the second query is made at 0x11000.
    at = static_cast<const std::uint8_t*>(info.BaseAddress) + info.RegionSize;
  }
  return true;
}

// A zero-ended text at `p`, read only where readable; false when there is none.
bool ReadableText(const void* p, std::string& text) {
  // The zero must be among the first 4096 bytes, so the longest text taken has 4095 characters. On
  // false, `text` still holds what was read up to that point, and callers go by the return value.
  text.clear();
  const auto* c = static_cast<const char*>(p);
  for (std::size_t i = 0; i < 4096; ++i) {
    // Asking for a single byte each time lets a text pass that ends right before an unreadable
    // page; asking for a longer piece would reject it.
    if (!Readable(c + i, 1)) return false;
    if (c[i] == '\0') return true;
    text += c[i];
  }
  return false;
}

// One sample value per host type, in the 8 bytes of an argument's value.
void SampleValue(const std::string& type, std::uint8_t* value, const char* text) {
  // A string argument carries only the address of `text`, so the caller's buffer must outlive the
  // call. A DateTime fills both halves, the day in bytes 0-3 and the seconds in bytes 4-7.
  switch (KindOf(type)) {
    case Kind::kString: WriteAt(value, 0, Address(text)); break;
    case Kind::kDateTime: WriteDateTime(value, kSampleDateTime.day, kSampleDateTime.seconds); break;
    case Kind::kDate: WriteAt(value, 0, kSampleDay); break;
    case Kind::kTime: WriteAt(value, 0, kSampleSeconds); break;
    default: WriteAt(value, 0, kSampleNumber); break;
  }
}

}  // namespace

using namespace contract;

// Fills `lib.entry`, which the other rules call through, so it has to run before them. A name that
// is not found leaves null in its slot, which `Library::Has` reports as absent. The full list of
// exported names serves only to explain a missing one.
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
      // `find` gives npos, a huge value, when the name does not occur, so `at <= 1` also rejects
      // that case. "UFStartJob@4" matches at 0 and "_UFStartJob@4" at 1.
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

// Both entry points must be present, as neither is tested for null here. All calls share one
// probe, so a crash cannot be pinned on one of them and the text names both. Of several faults
// only the first is reported: a crash, then refusal of the host's version, then a wrong version
// number, then acceptance of others.
void CheckHandshake(Checker& c, const Library& lib) {
  std::string why;
  CheckedCall accepted{};
  CheckedCall version{};
  const DWORD crash = c.Probe([&] {
    for (const std::uint32_t other : kRefusedVersions) {
      // Zero means accepted, so each value that comes back with 0 from this list is a fault and is
      // added to `why`.
      const CheckedCall r = CallChecked(lib.entry[kInitialize], {other});
      if (r.eax == 0) why += (why.empty() ? "" : ", ") + std::to_string(other);
    }
    // The right version goes last, so that the library's latest answer is to the version the host
    // speaks and not to one it should refuse.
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
  // Only the low 16 bits count: an EAX of 0x00120500 gives 0x0500, which is 1280, and passes with
  // the extra detail below.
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
    // The version is 16 bits, so the rule passes on AX; a host that declares the entry point as
    // returning 32 bits reads all of EAX, and is told when its upper half is not zero.
    Detail wide;
    if ((version.eax >> 16) != 0) {
      char eax[16];
      std::snprintf(eax, sizeof eax, "0x%08X", static_cast<unsigned>(version.eax));
      wide = {"information", "",
              std::string(kEntryPoints[kGetVersion].name) + " leaves EAX's upper 16 bits set (" +
                  eax + "): a host that reads the version as 32 bits refuses the library"};
    }
    c.Rule(kRuleHandshake, true,
           "accepts " + std::to_string(kInterfaceVersion) + " (" + VersionText(kInterfaceVersion) +
               ") only; " + kEntryPoints[kGetVersion].name + " gives " +
               std::to_string(kInterfaceVersion),
           wide);
  }
}

// A descriptor: the 16-bit slot count, the table's address at the unaligned offset 2, two zero
// bytes. Gives the table and its count when they are usable.
bool CheckDescriptor(Checker& c, const Library& lib, int entry, const void*& table,
                     unsigned& count) {
  // `entry` must be kFunctionDefs, kTemplates or kExamples, which follow one another in the enum
  // and so give index 0, 1 or 2; another value would index outside the names.
  const std::string rule = kRuleDescriptors[entry - kFunctionDefs];
  const void* d = nullptr;
  const DWORD crash = c.Probe([&] { d = FromAddress(CallChecked(lib.entry[entry], {}).eax); });
  if (crash != 0) {
    c.Rule(rule, false, c.CrashText(kEntryPoints[entry].name, crash));
    return false;
  }
  // The descriptor is read on this thread, without the probe's protection, so its eight bytes are
  // tested first.
  if (d == nullptr || !Readable(d, kDescriptorSize)) {
    c.Rule(rule, false,
           d == nullptr ? "returned no descriptor" : "returned an address that cannot be read");
    return false;
  }
  const Descriptor descriptor = ReadDescriptor(d);
  // Both outputs are set before they are judged. After a false return they may hold a zero count
  // or a null table, or be untouched, so the caller must go by the return value.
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

// The function table: 16-byte entries (signature, function, two zero words) ending with an entry
// of sixteen zero bytes, which is the last of the descriptor's slots.
std::vector<ListedFunction> CheckFunctionTable(Checker& c, const void* table, unsigned count) {
  std::vector<ListedFunction> functions;
  std::string why;
  unsigned i = 0;
  // `i` stops at the zero entry, at a faulty entry or at `count`. When `why` is still empty after
  // the loop, `i` is also the number of functions gathered.
  for (; i < count; ++i) {
    const std::uint8_t* e = FunctionRowAt(table, i);
    if (!Readable(e, kFunctionRowSize)) {
      why = "entry " + std::to_string(i + 1) + " cannot be read";
      break;
    }
    static const std::uint8_t kZero[kFunctionRowSize] = {};
    // The whole row has to be zero to end the table. A row with a null signature but other bytes
    // set goes on to the text check and fails there.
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
  // The terminator counts as a slot, so it must sit at index `count - 1`. With a count of 12 the
  // zero entry belongs at index 11, after 11 functions; with a count of 13 and the same table, the
  // message says it ends after 11 functions (12 slots). A count of 1 with just the zero entry
  // passes with no functions.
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
  // One bad entry discards those already read, so no function is handed on from a table that
  // failed.
  return {};
}

// Template or example texts: one per function, then a null pointer in the last slot. `functions`
// is the number of functions, or kUnknown when the function table is not usable.
void CheckTextTable(Checker& c, const char* rule, const void* table, unsigned count,
                    std::size_t functions) {
  // `i` ends as the number of texts before the null pointer. An empty text still counts as one;
  // only a null pointer ends the table.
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
    // For 11 functions the null pointer belongs at index 11 of 12 slots; at index 10 the reason is
    // "10 texts for 11 functions". With kUnknown this comparison is skipped and the table is held
    // only to its own count.
    why = std::to_string(i) + " texts for " + std::to_string(functions) + " functions";
  } else if (why.empty() && i + 1 != count) {
    why = "a count of " + std::to_string(count) + " slots for " + std::to_string(i) + " texts";
  }
  c.Rule(rule, why.empty(), why.empty() ? "one per function, then the null pointer" : why);
}

// Calls each exported entry point once in enum order, which puts UFTerminate third, ahead of the
// descriptors and the job calls. All share one verdict, with at most one fault listed for each.
// Absent ones are skipped, since CheckExports has already reported them.
void CheckEntryPointCalls(Checker& c, const Library& lib) {
  const std::uint8_t record[kErrorRecordSize] = {};
  // The rows follow the order of `Entry`, so a new or moved entry point needs its row here too.
  const std::uint32_t args[kEntryCount][2] = {{kInterfaceVersion, 0}, {},     {},    {}, {}, {},
                                              {Address(record), 0},   {1, 0}, {1, 0}};
  std::string why;
  for (int i = 0; i < kEntryCount; ++i) {
    if (!lib.Has(i)) continue;
    CheckedCall r{};
    // A stdcall function removes its own arguments, so the number of words pushed must match what
    // it declares, or the stack check would blame a correct library. UFErrorRecovery, with 8
    // bytes, is the one that takes two.
    const std::uint32_t words = ArgumentWords(static_cast<Entry>(i));
    const DWORD crash = c.Probe([&] {
      if (words == 0)
        r = CallChecked(lib.entry[i], {});
      else if (words == 1)
        r = CallChecked(lib.entry[i], {args[i][0]});
      else
        r = CallChecked(lib.entry[i], {args[i][0], args[i][1]});
    });
    // Bytes left behind show as a negative `stack_delta`, hence the minus sign: a cdecl UFStartJob
    // leaves its 4 bytes, a delta of -4, and is reported with 4.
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

// Each function once, through the checking thunk, with a sample argument of its declared type in
// records wrapped in sentinel bytes: only its result bytes may change.
void CheckFunctionCalls(Checker& c, const std::vector<ListedFunction>& functions) {
  for (const ListedFunction& f : functions) {
    // A signature with more arguments than the frame can hold is called with only the first
    // kMaxArguments of them.
    const std::size_t given = std::min(f.signature.arguments.size(), CallFrame::kMaxArguments);
    CallFrame frame(given, kSentinel);
    // A writable copy made anew for each function, so that a function that alters its text is
    // caught and cannot spoil the sample for the next.
    char text[sizeof kSampleText];
    std::memcpy(text, kSampleText, sizeof text);
    for (std::size_t i = 0; i < given; ++i)
      SampleValue(f.signature.arguments[i], frame.Value(i), text);
    // Must follow the sample values; taken earlier, the values themselves would show up as changes
    // made by the function.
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
    // The result area starts at byte 2 of the block, so a 4-byte result may change bytes 2-5 and a
    // write to byte 6 fails.
    if (why.empty() && frame.FirstChange(result, at)) {
      why = CallFrame::InBlock(at)
                ? "wrote byte " + std::to_string(at) + " of the CallBlock, outside its " +
                      std::to_string(result) + "-byte result"
                : "wrote into its argument";
    }
    // The text lies outside the frame, which holds only its address, so it needs a comparison of
    // its own. The status in EAX is reported further down but never decides the verdict.
    if (why.empty() && std::strcmp(text, kSampleText) != 0) why = "wrote into its argument text";
    c.Rule(std::string(kRuleCallPrefix) + f.signature.name, why.empty(),
           why.empty() ? "stdcall, status " + std::to_string(static_cast<std::int32_t>(r.eax)) +
                             ", wrote only its result"
                       : why);
  }
}

// The zeroed record asks for error number 0. The entry point must be present, as it is not tested
// for null. Its returned pointer is followed only after the probe has ended, through ReadableText,
// so a null or unreadable address becomes a failed rule instead of a crash. An empty message
// passes.
void CheckErrorMessage(Checker& c, const Library& lib) {
  const std::uint8_t record[kErrorRecordSize] = {};
  const void* p = nullptr;
  const auto* const recover = lib.entry[kErrorRecovery];
  const auto call = [&] { p = FromAddress(CallChecked(recover, {Address(record), 0}).eax); };
  const DWORD crash = c.Probe(call);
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

}  // namespace tarvek::host::rules
