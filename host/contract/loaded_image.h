// What the headers of a loaded image say, read in its memory as the loader mapped it: the names it
// exports and imports, and whether it is a program. The reads of an image file are in
// image_file.h; these are for a module that did load.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tarvek::host {

// The names of the module's export table, in its order.
std::vector<std::string> ExportedNames(HMODULE module);

// The DLLs the module's import table names, in its order.
std::vector<std::string> ImportedNames(HMODULE module);

// Whether the module is a program rather than a DLL: Windows loads both.
bool IsProgram(HMODULE module);

}  // namespace tarvek::host
