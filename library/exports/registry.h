// What the library tells the host about itself: the interface version, the descriptors of its
// constant tables (function definitions, templates, examples), its error messages and its per-job
// hooks. All of it is constant data, initialised at compile time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/records/host_records.h"

namespace tarvek {

// The host interface version this library speaks, 5.0.
inline constexpr std::uint32_t kInterfaceVersion = 0x0500;

#pragma pack(push, 1)

// Hands one table to the host: a 16-bit count, the table's address right behind it (unaligned),
// two zero bytes.
struct TableDescriptor {
  std::uint16_t count;  // offset 0: the slots of each table, its terminating entry included
  const void* table;    // offset 2
  std::uint16_t zero;   // offset 6 on 32-bit Windows
};

// One formula function: its signature text ("DateTime DTSToDateTime (String)") and its address.
struct FunctionDefEntry {
  const char* signature;     // offset 0
  FormulaFunction function;  // offset 4
  std::uint32_t zero0;       // offset 8
  std::uint32_t zero1;       // offset 12
};

#pragma pack(pop)

static_assert(offsetof(TableDescriptor, table) == 2);
static_assert(offsetof(TableDescriptor, zero) == 2 + sizeof(void*));
static_assert(sizeof(TableDescriptor) == 4 + sizeof(void*));
static_assert(offsetof(FunctionDefEntry, function) == sizeof(void*));
static_assert(sizeof(FunctionDefEntry) == 2 * sizeof(void*) + 8);
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(TableDescriptor) == 8);
static_assert(sizeof(FunctionDefEntry) == 16);
#endif

// The three tables, made from one row per function (registry.cpp): a slot per function in the
// order the host lists them, then a terminating row of zeros (a null pointer for the text tables).
extern const TableDescriptor kFunctionDefDescriptor;
extern const TableDescriptor kTemplateDescriptor;
extern const TableDescriptor kExampleDescriptor;

// Message text for one of the library's error numbers (its table in registry.cpp has one, for
// 0), or null for a number past the last message.
const char* ErrorMessage(std::uint16_t number) noexcept;

// Per-job hooks; this library keeps no per-job state, so both do nothing.
void OnStartJob(std::uint32_t job) noexcept;
void OnEndJob(std::uint32_t job) noexcept;

}  // namespace tarvek
