// The library as a host sees it: the nine entry points and the five formula functions, the latter
// taken from the function table in its order. The Windows tests load the built TARVEK.dll; the
// native tests link the same code directly.
#pragma once

#include <cstdint>

#include "interface/host_records.h"
#include "interface/registry.h"

struct Library {
  std::int32_t(TARVEK_STDCALL* UF5Initialize)(std::uint32_t);
  std::uint16_t(TARVEK_STDCALL* UFGetVersion)();
  std::int32_t(TARVEK_STDCALL* UFTerminate)();
  const tarvek::TableDescriptor*(TARVEK_STDCALL* UF5GetFunctionDefStrings)();
  const tarvek::TableDescriptor*(TARVEK_STDCALL* UFGetFunctionTemplates)();
  const tarvek::TableDescriptor*(TARVEK_STDCALL* UFGetFunctionExamples)();
  const char*(TARVEK_STDCALL* UFErrorRecovery)(const void*, std::uint32_t);
  void(TARVEK_STDCALL* UFStartJob)(std::uint32_t);
  void(TARVEK_STDCALL* UFEndJob)(std::uint32_t);

  // From the function table, rows 1 to 5.
  tarvek::FormulaFunction DTSToDateTime;
  tarvek::FormulaFunction DTSToTimeField;
  tarvek::FormulaFunction DateTimeToDate;
  tarvek::FormulaFunction DateTimeToTime;
  tarvek::FormulaFunction DateTimeToSeconds;
};

// Fills the five formula functions from the function table the library hands out.
inline void TakeFunctionsFromTable(Library& lib) {
  const auto* table =
      static_cast<const tarvek::FunctionDefEntry*>(lib.UF5GetFunctionDefStrings()->table);
  lib.DTSToDateTime = table[0].function;
  lib.DTSToTimeField = table[1].function;
  lib.DateTimeToDate = table[2].function;
  lib.DateTimeToTime = table[3].function;
  lib.DateTimeToSeconds = table[4].function;
}

// Loaded once; a failure to load ends the test program with a message.
const Library& TheLibrary();

#if defined(_WIN32)
#include <string>
// Full path of the TARVEK.dll the Windows tests load: the one beside the test program.
std::string LibraryPath();
#endif
