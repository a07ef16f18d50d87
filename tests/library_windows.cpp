// Loads TARVEK.dll from beside the test program, as a host loads a plug-in, and finds everything
// by exported name and through the function table.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "library.h"

// Cuts the program's own path after its last separator: C:\tests\run.exe gives
// C:\tests\TARVEK.dll. Without a separator, npos + 1 is 0 and the bare file name remains.
std::string LibraryPath() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  folder.resize(folder.find_last_of("\\/") + 1);
  return folder + "TARVEK.dll";
}

namespace {

// Ends the whole program rather than one test, so callers need no path for a missing library or
// export.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "cannot use TARVEK.dll: %s (error %lu)\n", what.c_str(), GetLastError());
  std::exit(2);
}

// The pointer type comes from the Library member passed in; only the name is looked up, so that
// member's type must match the export.
template <typename Pointer>
void Find(HMODULE module, const char* name, Pointer& pointer) {
  FARPROC address = GetProcAddress(module, name);
  if (address == nullptr) Fail(std::string("no export ") + name);
  pointer = reinterpret_cast<Pointer>(reinterpret_cast<void*>(address));
}

Library Load() {
  const std::string path = LibraryPath();
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) Fail("LoadLibrary " + path);
  Library lib{};
  Find(module, "UF5Initialize", lib.UF5Initialize);
  Find(module, "UFGetVersion", lib.UFGetVersion);
  Find(module, "UFTerminate", lib.UFTerminate);
  Find(module, "UF5GetFunctionDefStrings", lib.UF5GetFunctionDefStrings);
  Find(module, "UFGetFunctionTemplates", lib.UFGetFunctionTemplates);
  Find(module, "UFGetFunctionExamples", lib.UFGetFunctionExamples);
  Find(module, "UFErrorRecovery", lib.UFErrorRecovery);
  Find(module, "UFStartJob", lib.UFStartJob);
  Find(module, "UFEndJob", lib.UFEndJob);
  // Comes last because the table is reached through the entry points found above.
  TakeFunctionsFromTable(lib);
  return lib;
}

}  // namespace

// Loaded once, on the first call, and never freed, so the pointers stay valid until exit.
const Library& TheLibrary() {
  static const Library library = Load();
  return library;
}
