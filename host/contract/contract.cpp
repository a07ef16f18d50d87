// The host's import rule: the DLLs of the Windows system folder, which every host process has.
#include "host/contract/contract.h"

#if defined(_WIN32)
#include <windows.h>

#include "host/contract/signatures.h"

namespace tarvek::host::contract {

bool ImportAllowed(const std::string& dll, std::string& where) {
  char system[MAX_PATH];
  const UINT n = GetSystemDirectoryA(system, MAX_PATH);
  std::string folder(system, n);
  folder += '\\';
  char path[MAX_PATH] = {};
  const HMODULE imported = GetModuleHandleA(dll.c_str());
  const DWORD length = imported != nullptr ? GetModuleFileNameA(imported, path, MAX_PATH) : 0;
  where.assign(path, length);
  return length != 0 && where.size() >= folder.size() &&
         SameIgnoringCase(std::string_view(where).substr(0, folder.size()), folder);
}

}  // namespace tarvek::host::contract
#endif
