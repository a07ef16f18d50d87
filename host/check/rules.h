// What check's rules share: their names, the loaded library's entry points and the functions
// its table lists, and the rules themselves, by what they read: the library's entry points,
// tables and functions (library_rules.cpp), the file and the loaded module's headers
// (image_rules.cpp). The order they run in, and what each needs, is check.cpp's table.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/check/verdicts.h"
#include "host/contract/contract.h"
#include "host/contract/signatures.h"

namespace tarvek::host::rules {

// The rules' names, each written once: the report, its JSON and the tests know a rule by its name.
inline constexpr const char* kRuleFile = "file";
inline constexpr const char* kRuleLoads = "loads";
inline constexpr const char* kRuleEntryPoints = "entry points";
inline constexpr const char* kRuleHandshake = "version handshake";
inline constexpr const char* kRuleEntryPointCalls = "entry point calls";
inline constexpr const char* kRuleDescriptors[] = {"function descriptor", "template descriptor",
                                                   "example descriptor"};
inline constexpr const char* kRuleFunctionTable = "function table";
inline constexpr const char* kRuleTemplateTable = "template table";
inline constexpr const char* kRuleExampleTable = "example table";
inline constexpr std::string_view kRuleCallPrefix = "call ";  // then the function's name
inline constexpr const char* kRuleErrorMessage = "error message 0";
inline constexpr const char* kRuleImports = "imports";
inline constexpr const char* kRuleProtections = "protections";
inline constexpr const char* kRuleVersionResource = "version resource";

// The loaded library and the entry points it exports (null where it does not).
struct Library {
  HMODULE module = nullptr;
  const void* entry[contract::kEntryCount] = {};
  [[nodiscard]] bool Has(int i) const { return entry[i] != nullptr; }
};

// A function of the function table: its signature as the host reads it, and its address.
struct ListedFunction {
  contract::Signature signature;
  const void* address = nullptr;
};

// The number of functions, where the function table is not usable.
inline constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

// Rules on what the library gives through its entry points. Each writes its rule's verdict.
void CheckExports(Checker& c, Library& lib);
void CheckHandshake(Checker& c, const Library& lib);
// A descriptor: gives the table and its count when they are usable.
bool CheckDescriptor(Checker& c, const Library& lib, int entry, const void*& table,
                     unsigned& count);
std::vector<ListedFunction> CheckFunctionTable(Checker& c, const void* table, unsigned count);
// Template or example texts; `functions` is the number of functions, or kUnknown.
void CheckTextTable(Checker& c, const char* rule, const void* table, unsigned count,
                    std::size_t functions);
void CheckEntryPointCalls(Checker& c, const Library& lib);
// One rule per function, named kRuleCallPrefix and its name.
void CheckFunctionCalls(Checker& c, const std::vector<ListedFunction>& functions);
void CheckErrorMessage(Checker& c, const Library& lib);

// Rules on the file and the loaded module's headers.
void CheckFile(Checker& c, const std::string& bytes);
void CheckImports(Checker& c, HMODULE module);
void CheckProtections(Checker& c, const std::string& bytes);
// Gives the version resource's original file name (empty: none).
void CheckVersionResource(Checker& c, const std::string& path, std::string& original);

}  // namespace tarvek::host::rules
