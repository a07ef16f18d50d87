// TARVEK.dll through the Windows loader, as a host meets it: its exports, calling convention,
// constant tables byte by byte, imports and version resource. Run a second time in its own process
// with --reserve-preferred-base, so that the library is relocated and every check runs again on
// the relocated tables.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/contract/guarded_text.h"
#include "host_call.h"
#include "library.h"
#include "host/contract/contract.h"
#include "host/contract/record_readers.h"
#include "host/contract/tarvek_answers.h"
#include "host/contract/stdcall_check.h"

using tarvek::host::GuardedText;
namespace contract = tarvek::host::contract;

namespace {

// Checks the DLL from two sides: the mapped image is read through its PE headers, and the
// functions are called as a host would call them. The expected values come from the contract's
// tables, and pointers to constant data that the library hands out are tested with InImage and
// ReadOnly. Order matters in main: the preferred address range has to be reserved before
// RUN_ALL_TESTS, because the tests load the DLL. The two globals carry that choice to the
// relocation test and are not written once the tests run.
bool g_relocated_run = false;
// Filled by ReservePreferredBase from the DLL's file; stays 0 in an ordinary run, where the one
// test that reads it is skipped.
std::uintptr_t g_preferred_base = 0;

// TheLibrary() comes first because GetModuleHandleA finds a module only once it is loaded. The
// handle adds no reference, so callers have nothing to free.
HMODULE Module() {
  TheLibrary();
  return GetModuleHandleA("TARVEK.dll");
}

// A module handle is the address the image is mapped at, so the relative addresses in its headers
// can be added to it directly.
const std::uint8_t* Image() { return reinterpret_cast<const std::uint8_t*>(Module()); }

// Works on the mapped image and on the raw bytes of the file alike, as the headers lie at the same
// offsets in both. Addresses beyond the headers are valid offsets in the mapped image only.
const IMAGE_NT_HEADERS32* Headers(const std::uint8_t* image) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  return reinterpret_cast<const IMAGE_NT_HEADERS32*>(image + dos->e_lfanew);
}

// The range is half open: the base itself is inside, base + SizeOfImage is not. A null pointer
// lies below the base and gives false.
bool InImage(const void* p) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  const auto base = reinterpret_cast<std::uintptr_t>(Image());
  return a >= base && a < base + Headers(Image())->OptionalHeader.SizeOfImage;
}

// Read-only, so the tables the host reads cannot be changed by anyone.
bool ReadOnly(const void* p) {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(p, &info, sizeof info) == 0) return false;
  // An exact comparison: writable, copy-on-write and executable pages all fail, so a table placed
  // among the code would be refused as well.
  return info.Protect == PAGE_READONLY;
}

using tarvek::host::contract::kEntryPoints;

TEST(Loader, RelocatedWhenItsPreferredBaseIsTaken) {
  if (!g_relocated_run) GTEST_SKIP() << "run with --reserve-preferred-base";
  // Compared with the base from the file rather than from the mapped headers, where the loader may
  // already have entered the new address.
  EXPECT_NE(reinterpret_cast<std::uintptr_t>(Module()), g_preferred_base);
}

// Reads the export directory itself because GetProcAddress can confirm a name but cannot list the
// ones nobody asked for. Comparing sets makes the order of the names irrelevant.
TEST(Exports, ExactlyTheNineEntryPointsUndecorated) {
  const std::uint8_t* image = Image();
  const IMAGE_DATA_DIRECTORY& dir =
      Headers(image)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  // With a zero address the directory pointer below would land on the image's DOS header, so the
  // test stops here.
  ASSERT_NE(dir.VirtualAddress, 0u);
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(image + dir.VirtualAddress);
  // This counts exported addresses, including those exported by ordinal alone; such an extra one
  // would show here and not in the number of names.
  EXPECT_EQ(exports->NumberOfFunctions, 9u);
  ASSERT_EQ(exports->NumberOfNames, 9u);
  // Two steps of relative addresses: the directory gives the offset of an array, and each element
  // is in turn the offset of a name.
  const auto* names = reinterpret_cast<const DWORD*>(image + exports->AddressOfNames);
  std::set<std::string> exported;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    exported.insert(reinterpret_cast<const char*>(image + names[i]));
  }
  std::set<std::string> expected;
  for (const auto& entry : kEntryPoints) expected.insert(entry.name);
  EXPECT_EQ(exported, expected);
  EXPECT_STREQ(reinterpret_cast<const char*>(image + exports->Name), "TARVEK.dll");

  // Under its plain name only: not as the compiler decorates a stdcall name ("_Name@N", "Name@N").
  for (const auto& entry : kEntryPoints) {
    // The number is the size of the arguments in bytes: UFErrorRecovery takes two 32-bit values,
    // which makes "UFErrorRecovery@8" and "_UFErrorRecovery@8".
    const std::string at = std::string(entry.name) + "@" + std::to_string(entry.argumentBytes);
    EXPECT_NE(GetProcAddress(Module(), entry.name), nullptr) << entry.name;
    EXPECT_EQ(GetProcAddress(Module(), at.c_str()), nullptr) << at;
    EXPECT_EQ(GetProcAddress(Module(), ("_" + at).c_str()), nullptr) << "_" << at;
  }
  // The formula functions are reached through the function table and DllMain is called by the
  // loader, so neither may appear as an export.
  for (const char* name : {"DTSToDateTime", "_DTSToDateTime@4", "DllMain", "_DllMain@12"}) {
    EXPECT_EQ(GetProcAddress(Module(), name), nullptr) << name;
  }
}

// The DLL stands alone: a plug-in that needs the compiler's runtime DLLs fails to load (error 126)
// on a machine that lacks them. The host's rule: only DLLs of the Windows system folder.
TEST(Imports, OnlyFromTheSystemFolder) {
  const std::uint8_t* image = Image();
  const IMAGE_DATA_DIRECTORY& dir =
      Headers(image)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::vector<std::string> imported;
  // An image without imports has a zero address here; the list then stays empty and the loop over
  // the names has nothing to check.
  if (dir.VirtualAddress != 0) {
    // The directory holds no count of descriptors; the list ends at the one whose Name is zero.
    for (const auto* d =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image + dir.VirtualAddress);
         d->Name != 0; ++d) {
      imported.emplace_back(reinterpret_cast<const char*>(image + d->Name));
    }
  }
  for (const std::string& name : imported) {
    std::string where;
    EXPECT_TRUE(tarvek::host::contract::ImportAllowed(name, where))
        << "imports " << name << " " << where;
  }
  EXPECT_EQ(Headers(image)->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  EXPECT_TRUE(Headers(image)->FileHeader.Characteristics & IMAGE_FILE_DLL);
}

// Under stdcall the called function removes its arguments. One that left them would shift the
// caller's stack on every call, by 8 bytes for the two arguments of UFErrorRecovery, so the delta
// must be 0.
TEST(CallingConvention, EveryEntryPointAndFormulaFunctionPopsItsArguments) {
  const Library& lib = TheLibrary();
  const std::uint8_t record[4] = {0, 0, 0, 0};
  const struct {
    const char* name;
    const void* function;
    std::initializer_list<std::uint32_t> args;
  } calls[] = {
      {"UF5Initialize",
       reinterpret_cast<const void*>(lib.UF5Initialize),
       {facts::kInterfaceVersion}},
      {"UFGetVersion", reinterpret_cast<const void*>(lib.UFGetVersion), {}},
      {"UFTerminate", reinterpret_cast<const void*>(lib.UFTerminate), {}},
      {"UF5GetFunctionDefStrings", reinterpret_cast<const void*>(lib.UF5GetFunctionDefStrings), {}},
      {"UFGetFunctionTemplates", reinterpret_cast<const void*>(lib.UFGetFunctionTemplates), {}},
      {"UFGetFunctionExamples", reinterpret_cast<const void*>(lib.UFGetFunctionExamples), {}},
      {"UFErrorRecovery",
       reinterpret_cast<const void*>(lib.UFErrorRecovery),
       {static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(record)), 77}},
      {"UFStartJob", reinterpret_cast<const void*>(lib.UFStartJob), {12345}},
      {"UFEndJob", reinterpret_cast<const void*>(lib.UFEndJob), {12345}},
  };
  for (const auto& c : calls) {
    const CheckedCall r = CallChecked(c.function, c.args);
    EXPECT_EQ(r.stack_delta, 0) << c.name << " left its arguments on the stack";
    EXPECT_TRUE(r.kept_registers) << c.name;
  }
  EXPECT_EQ(
      CallChecked(reinterpret_cast<const void*>(lib.UF5Initialize), {facts::kInterfaceVersion}).eax,
      0u);
  // The version in all of EAX: a host that reads it as 32 bits gets 1280 too.
  EXPECT_EQ(CallChecked(reinterpret_cast<const void*>(lib.UFGetVersion), {}).eax,
            facts::kInterfaceVersion);

  // The formula functions are taken from the table, by the path a host uses, so the addresses
  // stored there are what gets called.
  const void* table = contract::ReadDescriptor(lib.UF5GetFunctionDefStrings()).table;
  for (std::size_t i = 0; i < std::size(contract::kTarvekFunctions); ++i) {
    const contract::FunctionRow row = contract::ReadFunctionRow(table, i);
    // Both paths through a function must pop the argument: the normal one and the early return for
    // a block without arguments.
    for (bool with_argument : {true, false}) {
      HostCall call(with_argument ? 1 : 0);
      // Relies on the order of the contract's table: the first two rows take a text, the later
      // ones a date-time.
      if (with_argument && i < 2) call.SetText(0, "1999-12-31 23:59:59");
      // The same moment as the text above: day 2451543 is 31 December 1999, and 23 * 3600 + 59 *
      // 60 + 59 = 86399 seconds.
      if (with_argument && i >= 2) call.SetDateTime(0, 2451543, 86399);
      const CheckedCall r = CallChecked(row.function, {contract::Address(call.Block())});
      EXPECT_EQ(r.stack_delta, 0) << row.signature << " left its argument on the stack";
      EXPECT_TRUE(r.kept_registers) << row.signature;
      EXPECT_EQ(r.eax, static_cast<std::uint32_t>(with_argument ? facts::kStatusOk
                                                                : facts::kStatusMissingArgument))
          << row.signature;
    }
  }
}

// Each table has a slot per function of the contract's table and the terminator.
constexpr std::uint16_t kSlots = std::size(contract::kTarvekFunctions) + 1;

// The descriptor: kSlots, the table's address at the unaligned offset 2, two zero bytes.
const void* CheckDescriptor(const void* descriptor, const char* name) {
  EXPECT_TRUE(InImage(descriptor) && ReadOnly(descriptor)) << name;
  const contract::Descriptor d = contract::ReadDescriptor(descriptor);
  EXPECT_EQ(d.slots, kSlots) << name;
  EXPECT_EQ(d.tail, 0) << name;
  // The descriptor stores an absolute address, so in the relocated run this holds only if the
  // loader has adjusted the value at its unaligned place.
  EXPECT_TRUE(InImage(d.table) && ReadOnly(d.table)) << name;
  return d.table;
}

// A text the library hands out, checked to lie in its read-only data.
std::string Checked(const char* text) {
  EXPECT_TRUE(InImage(text) && ReadOnly(text));
  // A null text has already failed the check above; the substitute keeps the std::string from
  // being built from null and shows up in the caller's comparison.
  return text != nullptr ? text : "(null)";
}

TEST(Tables, FunctionDefinitionsByteByByte) {
  const void* table =
      CheckDescriptor(TheLibrary().UF5GetFunctionDefStrings(), "function definitions");
  for (std::size_t row = 0; row + 1 < kSlots; ++row) {
    const contract::FunctionRow entry = contract::ReadFunctionRow(table, row);
    EXPECT_EQ(Checked(entry.signature), contract::kTarvekFunctions[row].signature)
        << "row " << row + 1;
    // Tested for being in the image but not with ReadOnly, since code lies in executable pages,
    // which ReadOnly refuses.
    EXPECT_TRUE(InImage(entry.function)) << "row " << row + 1;
    EXPECT_EQ(entry.zero[0], 0u) << "row " << row + 1;
    EXPECT_EQ(entry.zero[1], 0u) << "row " << row + 1;
  }
  // Rows count from 0, so the terminator is row kSlots - 1, right after the last function. Each of
  // its bytes must be zero, not just its pointers.
  const std::uint8_t* terminator = contract::FunctionRowAt(table, kSlots - 1);
  for (std::size_t i = 0; i < contract::kFunctionRowSize; ++i)
    EXPECT_EQ(terminator[i], 0) << "terminating entry byte " << i;
}

// A text table: the text of `column` of each documented row, then a null slot.
using TextColumn = std::string_view contract::TarvekFunction::*;
// The column is a pointer to a member, so one walk serves both the templates and the examples.
void CheckTextTable(const void* descriptor, const char* name, TextColumn column) {
  const void* table = CheckDescriptor(descriptor, name);
  const std::size_t rows = std::size(contract::kTarvekFunctions);
  for (std::size_t row = 0; row < rows; ++row) {
    EXPECT_EQ(Checked(contract::TextInSlot(table, row)), contract::kTarvekFunctions[row].*column)
        << name << " row " << row + 1;
  }
  const std::uint8_t* terminator = contract::TextSlotAt(table, rows);
  for (std::size_t i = 0; i < contract::kTextSlotSize; ++i)
    EXPECT_EQ(terminator[i], 0) << name << " terminator";
}

TEST(Tables, TemplatesAndExamples) {
  CheckTextTable(TheLibrary().UFGetFunctionTemplates(), "templates",
                 &contract::TarvekFunction::templateText);
  CheckTextTable(TheLibrary().UFGetFunctionExamples(), "examples",
                 &contract::TarvekFunction::exampleText);
}

// The error number is the 16-bit value at offset 2 of the host's record; the record here ends
// right after it, before an inaccessible page.
TEST(EntryPoints, ErrorRecoveryReadsOnlyTheErrorNumber) {
  // A null message means that the library must answer null. 256, 512 and 0xFF00 have a zero low
  // byte, so reading one byte instead of two would mistake them for error 0.
  const struct {
    std::uint16_t number;
    const char* message;
  } cases[] = {{0, contract::kTarvekNoError.data()},
               {1, nullptr},
               {2, nullptr},
               {6, nullptr},
               {65535, nullptr},
               {256, nullptr},
               {512, nullptr},
               {0xFF00, nullptr}};  // low byte 0
  for (const auto& c : cases) {
    // Little-endian, low byte first: 256 becomes EE EE 00 01. The nonzero filler keeps a read at
    // offset 0 from passing for error number 0.
    const std::uint8_t record[4] = {0xEE, 0xEE, static_cast<std::uint8_t>(c.number & 0xFF),
                                    static_cast<std::uint8_t>(c.number >> 8)};
    GuardedText guarded(record, sizeof record);
    const char* message = TheLibrary().UFErrorRecovery(guarded.get(), 0xFFFFFFFF);
    if (c.message == nullptr) {
      EXPECT_EQ(message, nullptr) << c.number;
    } else {
      ASSERT_NE(message, nullptr) << c.number;
      EXPECT_STREQ(message, c.message);
      EXPECT_TRUE(InImage(message) && ReadOnly(message));
    }
  }
  // A null record is answered with null and must not be read.
  EXPECT_EQ(TheLibrary().UFErrorRecovery(nullptr, 0), nullptr);
}

TEST(EntryPoints, InitializeAcceptsExactlyItsVersion) {
  constexpr std::uint32_t kVersion = facts::kInterfaceVersion;
  // kVersion | 0x10000 is 66816 for version 1280: its low 16 bits still match, so a comparison of
  // 16 bits would wrongly accept it.
  const struct {
    std::uint32_t version;
    std::int32_t expected;
  } cases[] = {{kVersion, 0},
               {kVersion - 1, -1},
               {kVersion + 1, -1},
               {0, -1},
               {kVersion | 0x10000, -1},  // the whole 32 bits are compared
               {kVersion | 0xFFFF0000, -1},
               {0xFFFFFFFF, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(TheLibrary().UF5Initialize(c.version), c.expected) << c.version;
  }
}

// Everything the library gives back, through every entry point and one call of each function.
std::vector<std::string> Observe() {
  const Library& lib = TheLibrary();
  std::vector<std::string> seen;
  seen.push_back(std::to_string(lib.UFGetVersion()));
  seen.push_back(std::to_string(lib.UF5Initialize(facts::kInterfaceVersion)) +
                 std::to_string(lib.UF5Initialize(7)));
  for (const void* d : {lib.UF5GetFunctionDefStrings(), lib.UFGetFunctionTemplates(),
                        lib.UFGetFunctionExamples()}) {
    // The length is given because the descriptor contains zero bytes, at which a string built from
    // the pointer alone would end. The bytes include the table's address, so a table that moved
    // between calls would show.
    seen.emplace_back(static_cast<const char*>(d), contract::kDescriptorSize);
  }
  const std::uint8_t record[4] = {0, 0, 0, 0};
  // Error number 0 is the case that has a message; a null answer could not be made into a string.
  seen.push_back(lib.UFErrorRecovery(record, 0));
  for (FormulaFunction f : lib.Taking("String")) {
    HostCall call;
    call.SetText(0, "2000/02/29T12:30:45");
    seen.push_back(std::to_string(f(call.Block())) + "/" + std::to_string(call.ResultBits()));
  }
  for (FormulaFunction f : lib.Taking("dateTime")) {
    HostCall call;
    // The date-time of the text above: 29 February 2000 is day 2451603, and 12 * 3600 + 30 * 60 +
    // 45 = 45045 seconds.
    call.SetDateTime(0, 2451603, 45045);
    seen.push_back(std::to_string(f(call.Block())) + "/" + std::to_string(call.ResultBits()));
  }
  return seen;
}

// No entry point depends on another having been called: before UF5Initialize, after UFTerminate,
// around job notifications, in any order and repeatedly, everything answers the same.
TEST(EntryPoints, NoOrderAndNoState) {
  const Library& lib = TheLibrary();
  // The baseline for all later comparisons, taken within the same process because the descriptors
  // hold addresses that may differ in another one.
  const std::vector<std::string> first = Observe();
  EXPECT_EQ(lib.UFTerminate(), 0);
  EXPECT_EQ(Observe(), first) << "after UFTerminate";
  EXPECT_EQ(lib.UFTerminate(), 0);
  lib.UFEndJob(1);
  EXPECT_EQ(Observe(), first) << "UFEndJob before any UFStartJob";
  for (std::uint32_t job : {0u, 1u, 0xFFFFFFFFu}) {
    lib.UFStartJob(job);
    EXPECT_EQ(Observe(), first) << "inside job " << job;
    // A second job starts inside the first and is not ended in the same round, so the
    // notifications are deliberately unbalanced. For 0xFFFFFFFF the unsigned sum wraps to 0.
    lib.UFStartJob(job + 1);
    lib.UFEndJob(job);
  }
  EXPECT_EQ(lib.UF5Initialize(1279), -1);
  EXPECT_EQ(Observe(), first) << "after a refused UF5Initialize";
  EXPECT_EQ(lib.UFTerminate(), 0);
  EXPECT_EQ(lib.UF5Initialize(facts::kInterfaceVersion), 0);
  EXPECT_EQ(Observe(), first) << "after UFTerminate and a new UF5Initialize";
}

std::string VersionString(const std::vector<char>& info, const char* item) {
  char* value = nullptr;
  UINT size = 0;
  const std::string path = std::string("\\StringFileInfo\\040904b0\\") + item;
  // A missing item gives an empty text, which the caller's comparison then reports as a failure.
  if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &size))
    return "";
  // The size includes the terminating zero: "TARVEK.dll" is reported as 11 characters and cut to
  // 10. The test for 0 keeps the subtraction from wrapping.
  return std::string(value, size > 0 ? size - 1 : 0);
}

TEST(VersionResource, CarriesTheProjectVersion) {
  const std::string path = LibraryPath();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  // The size is 0 when the file has no version resource or cannot be read; there is then nothing
  // to query.
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  // The root block gives the fixed numeric part. The pointer leads into info, which must therefore
  // live as long as fixed is used.
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixed_size));
  // Two 16-bit numbers in one value, the major version in the high half: 2.3 would be 0x00020003.
  EXPECT_EQ(fixed->dwFileVersionMS,
            static_cast<DWORD>(TARVEK_VERSION_MAJOR << 16 | TARVEK_VERSION_MINOR));
  // The patch number fills the high half; the fourth number of the version, in the low half, must
  // be 0.
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(TARVEK_VERSION_PATCH << 16));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(VersionString(info, "OriginalFilename"), "TARVEK.dll");
  EXPECT_EQ(VersionString(info, "FileVersion"), TARVEK_VERSION);
  EXPECT_EQ(VersionString(info, "ProductVersion"), TARVEK_VERSION);
  EXPECT_FALSE(VersionString(info, "FileDescription").empty());
}

// Reserves the address range the DLL prefers, read from its file, before anything loads it.
bool ReservePreferredBase() {
  // The file is read as plain bytes, because loading the DLL to learn its base could take up the
  // very range to be reserved.
  std::ifstream file(LibraryPath(), std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  // A file that could not be opened leaves the vector empty and ends here too, before any header
  // is read.
  if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) return false;
  const auto* headers = Headers(reinterpret_cast<const std::uint8_t*>(bytes.data()));
  g_preferred_base = headers->OptionalHeader.ImageBase;
  // Reserving takes the addresses without using memory, and fails if part of the range is already
  // occupied. The range is not released, so it stays taken while the tests load the DLL.
  return VirtualAlloc(reinterpret_cast<void*>(g_preferred_base),
                      headers->OptionalHeader.SizeOfImage, MEM_RESERVE, PAGE_NOACCESS) != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reserve-preferred-base") == 0) {
      g_relocated_run = true;
      // Without the reservation the DLL could load at its usual address and the run would prove
      // nothing about relocation, so it stops with 2, apart from the 1 that failed tests return.
      if (!ReservePreferredBase()) {
        std::fprintf(stderr, "could not reserve the DLL's preferred base address\n");
        return 2;
      }
    }
  }
  return RUN_ALL_TESTS();
}
