// The host's side of the binary contract with a user-function library, stated once for the
// harness, its check, the tests and the benchmark: the interface version, the entry points and
// the records as the host lays them out, byte by byte, and the import rule. Written from what a
// host expects, never from the library's own headers in library/, so that a slip on one side is
// not mirrored on the other. Beside it: the host's types and signatures (signatures.h), the
// readers of the records and the call frame (record_readers.h), TARVEK's documented tables and
// answers (tarvek_answers.h), and the host's reckoning of day numbers (reckoning.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvek::host::contract {

// The only interface version the host speaks: 5.0 as 0x0500 (major in the high byte of the low
// 16 bits, minor in the low byte).
inline constexpr std::uint32_t kInterfaceVersion = 1280;
// "5.0": a version as a person reads it.
inline std::string VersionText(std::uint32_t version) {
  return std::to_string(version >> 8 & 0xFF) + "." + std::to_string(version & 0xFF);
}
// Values a library must refuse: none, the neighbours, the same low 16 bits with a high bit set,
// all bits set. UF5Initialize compares the whole 32 bits.
inline constexpr std::uint32_t kRefusedVersions[] = {
    0, kInterfaceVersion - 1, kInterfaceVersion + 1, kInterfaceVersion | 0x10000U, 0xFFFFFFFFU};

// The nine entry points, by the plain names the host looks up, in the order it resolves them;
// each takes `argumentBytes` bytes of stdcall arguments (the N of a decorated "Name@N").
struct EntryPoint {
  const char* name;
  std::uint32_t argumentBytes;
};
enum Entry : std::uint8_t {
  kInitialize,
  kGetVersion,
  kTerminate,
  kFunctionDefs,
  kTemplates,
  kExamples,
  kErrorRecovery,
  kStartJob,
  kEndJob,
  kEntryCount
};
inline constexpr EntryPoint kEntryPoints[kEntryCount] = {
    {"UF5Initialize", 4},
    {"UFGetVersion", 0},
    {"UFTerminate", 0},
    {"UF5GetFunctionDefStrings", 0},
    {"UFGetFunctionTemplates", 0},
    {"UFGetFunctionExamples", 0},
    {"UFErrorRecovery", 8},
    {"UFStartJob", 4},
    {"UFEndJob", 4},
};

// The records, byte by byte, as the host lays them out (all packed, pointers 32 bits):
// a call block of 30 bytes whose result area is bytes 2-9 and whose first-argument pointer is
// bytes 26-29; an argument node of 20 bytes whose next pointer is bytes 2-5 and whose value is
// bytes 12-19; a table descriptor whose 16-bit count of slots (the terminator included) is
// bytes 0-1 and whose table pointer is bytes 2-5; a function table row of 16 bytes, its signature
// text pointer at 0 and its function at 4; an error record whose 16-bit error number is bytes 2-3.
inline constexpr std::size_t kBlockSize = 30;
inline constexpr std::size_t kResultOffset = 2;
inline constexpr std::size_t kResultSize = 8;
inline constexpr std::size_t kFirstArgumentOffset = 26;
inline constexpr std::size_t kValueSize = 8;  // an argument's value, as wide as the result area
inline constexpr std::size_t kNodeSize = 20;
inline constexpr std::size_t kNextOffset = 2;
inline constexpr std::size_t kValueOffset = 12;
inline constexpr std::size_t kDescriptorSize = 8;
inline constexpr std::size_t kDescriptorTableOffset = 2;
inline constexpr std::size_t kDescriptorTailOffset = 6;  // two bytes that stay zero
inline constexpr std::size_t kFunctionRowSize = 16;
inline constexpr std::size_t kRowSignatureOffset = 0;
inline constexpr std::size_t kRowFunctionOffset = 4;
inline constexpr std::size_t kRowZeroOffset = 8;     // two 32-bit words that stay zero
inline constexpr std::size_t kTextSlotSize = 4;      // a template, example or error table's slot
inline constexpr std::size_t kErrorRecordSize = 16;  // what UFErrorRecovery is given
inline constexpr std::size_t kErrorNumberOffset = 2;
// A DateTime value: the day number in bytes 0-3, the count of seconds in bytes 4-7.
inline constexpr std::size_t kDateOffset = 0;
inline constexpr std::size_t kTimeOffset = 4;
// Its two halves as numbers.
struct DateTimePair {
  std::int32_t day, seconds;
};

// The stdcall argument words an entry point takes: what it must remove from the stack.
constexpr std::uint32_t ArgumentWords(Entry entry) { return kEntryPoints[entry].argumentBytes / 4; }

#if defined(_WIN32)
// The import rule: a user-function library may import only DLLs of the Windows system folder,
// which every host process has. True when `dll` resolves there; `where` then or otherwise holds
// the path it resolves to (empty when it does not load at all).
bool ImportAllowed(const std::string& dll, std::string& where);
#endif

}  // namespace tarvek::host::contract
