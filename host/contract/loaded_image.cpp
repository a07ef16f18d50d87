/*
 * Reads the export names, import names and program flag of a loaded module straight from its
 * mapped headers. Each function finds the headers from the module handle, which is the image's
 * base address, and adds table addresses to that base without converting them to file offsets.
 * Nothing is bounds-checked, so the handle must be that of a mapped 32-bit image; the names are
 * copied into strings.
 */
#include "host/contract/loaded_image.h"

#include <cstdint>

namespace tarvek::host {
namespace {

const std::uint8_t* Base(HMODULE module) { return reinterpret_cast<const std::uint8_t*>(module); }

const IMAGE_NT_HEADERS32* Headers(HMODULE module) {
  return reinterpret_cast<const IMAGE_NT_HEADERS32*>(
      Base(module) + reinterpret_cast<const IMAGE_DOS_HEADER*>(Base(module))->e_lfanew);
}

const IMAGE_DATA_DIRECTORY& Directory(HMODULE module, int entry) {
  return Headers(module)->OptionalHeader.DataDirectory[entry];
}

}  // namespace

std::vector<std::string> ExportedNames(HMODULE module) {
  const IMAGE_DATA_DIRECTORY& dir = Directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
  std::vector<std::string> names;
  // Address 0 means no table; going on would read the image's own first header as one.
  if (dir.VirtualAddress == 0) return names;
  const auto* exports =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(Base(module) + dir.VirtualAddress);
  const auto* rvas = reinterpret_cast<const DWORD*>(Base(module) + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i)
    names.emplace_back(reinterpret_cast<const char*>(Base(module) + rvas[i]));
  return names;
}

std::vector<std::string> ImportedNames(HMODULE module) {
  const IMAGE_DATA_DIRECTORY& dir = Directory(module, IMAGE_DIRECTORY_ENTRY_IMPORT);
  std::vector<std::string> names;
  if (dir.VirtualAddress == 0) return names;
  // The table carries no count: a descriptor with a zero Name ends it.
  for (const auto* d =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(Base(module) + dir.VirtualAddress);
       d->Name != 0; ++d)
    names.emplace_back(reinterpret_cast<const char*>(Base(module) + d->Name));
  return names;
}

bool IsProgram(HMODULE module) {
  return (Headers(module)->FileHeader.Characteristics & IMAGE_FILE_DLL) == 0;
}

}  // namespace tarvek::host
