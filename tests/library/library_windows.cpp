// Loads TARVEK.dll from beside the test program, as a host loads a plug-in, and finds everything
// by exported name and through the function table, read with the host's contract.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/contract/contract.h"
#include "host/contract/record_readers.h"
#include "library.h"

std::string LibraryPath() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  // Keeps the trailing separator, so "C:\t\tests.exe" becomes "C:\t\" before the name is added.
  // With no separator, npos + 1 wraps to 0 and only the bare file name is left.
  folder.resize(folder.find_last_of("\\/") + 1);
  return folder + "TARVEK.dll";
}

namespace {

namespace contract = tarvek::host::contract;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "cannot use TARVEK.dll: %s (error %lu)\n", what.c_str(), GetLastError());
  std::exit(2);
}

// Pointer is deduced from the Library field passed in, and the casts accept whatever address the
// export has. The field's parameters and calling convention must therefore match the DLL's; a
// mismatch shows only when the function is called.
template <typename Pointer>
void Find(HMODULE module, contract::Entry entry, Pointer& pointer) {
  const char* name = contract::kEntryPoints[entry].name;
  FARPROC address = GetProcAddress(module, name);
  if (address == nullptr) Fail(std::string("no export ") + name);
  pointer = reinterpret_cast<Pointer>(reinterpret_cast<void*>(address));
}

// Either returns with all nine entry points set or ends the program through Fail. The module is
// not freed here, because the returned pointers lead into it.
Library Load() {
  const std::string path = LibraryPath();
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) Fail("LoadLibrary " + path);
  Library lib{};
  Find(module, contract::kInitialize, lib.UF5Initialize);
  Find(module, contract::kGetVersion, lib.UFGetVersion);
  Find(module, contract::kTerminate, lib.UFTerminate);
  Find(module, contract::kFunctionDefs, lib.UF5GetFunctionDefStrings);
  Find(module, contract::kTemplates, lib.UFGetFunctionTemplates);
  Find(module, contract::kExamples, lib.UFGetFunctionExamples);
  Find(module, contract::kErrorRecovery, lib.UFErrorRecovery);
  Find(module, contract::kStartJob, lib.UFStartJob);
  Find(module, contract::kEndJob, lib.UFEndJob);
  // Calls through a pointer set above, so this must follow the Find calls.
  const void* table = contract::ReadDescriptor(lib.UF5GetFunctionDefStrings()).table;
  // A row with a null signature ends the table; it is not added.
  for (std::size_t i = 0; contract::ReadFunctionRow(table, i).signature != nullptr; ++i) {
    const contract::FunctionRow row = contract::ReadFunctionRow(table, i);
    lib.functions.push_back(
        {row.signature, SignatureName(row.signature), contract::AsFormulaFunction(row.function)});
  }
  return lib;
}

}  // namespace

const Library& TheLibrary() {
  static const Library library = Load();
  return library;
}

const RecordLayout& TheLayout() {
  // The leading 4 is the pointer size: HostCall copies just that many low bytes of an address into
  // a record.
  static constexpr RecordLayout kHost = {4,
                                         contract::kBlockSize,
                                         contract::kResultOffset,
                                         contract::kFirstArgumentOffset,
                                         contract::kNodeSize,
                                         contract::kNextOffset,
                                         contract::kValueOffset};
  return kHost;
}
