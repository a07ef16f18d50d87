// A user-function library loaded the way a host loads one: by path through the Windows loader,
// its nine entry points found by name, the interface version agreed, its three tables read.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/contract/contract.h"
#include "host/contract/record_readers.h"

namespace tarvek::host {

// One formula function as the function table describes it: "DateTime DTSToDateTime (String)".
struct FunctionInfo {
  std::string signature;
  std::string resultType;
  std::string name;
  std::vector<std::string> argumentTypes;
  std::string templateText;
  std::string exampleText;
  contract::FormulaFunction function = nullptr;
};

class HostLibrary {
 public:
  // Loads the library and agrees on the interface version; throws HostError(kExitLibrary) with
  // the cause in a user's terms when it cannot.
  explicit HostLibrary(const std::string& path);
  ~HostLibrary();
  HostLibrary(const HostLibrary&) = delete;
  HostLibrary& operator=(const HostLibrary&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::uint16_t version() const { return version_; }
  [[nodiscard]] const std::vector<FunctionInfo>& functions() const { return functions_; }

  // The function of that name, or the one that matches ignoring case; HostError when none does.
  [[nodiscard]] const FunctionInfo& Find(const std::string& name) const;

  // The library's message for an error number, or empty when it has none.
  [[nodiscard]] std::string ErrorText(std::uint16_t number) const;

  void StartJob(std::uint32_t job) const;
  void EndJob(std::uint32_t job) const;

 private:
  template <typename Pointer>
  void Resolve(contract::Entry entry, Pointer& pointer);

  std::string path_;
  HMODULE module_ = nullptr;
  std::uint16_t version_ = 0;
  std::vector<FunctionInfo> functions_;
  std::int32_t(__stdcall* terminate_)() = nullptr;
  const char*(__stdcall* errorRecovery_)(const void*, std::uint32_t) = nullptr;
  void(__stdcall* startJob_)(std::uint32_t) = nullptr;
  void(__stdcall* endJob_)(std::uint32_t) = nullptr;
};

// The library when no --library names one: TARVEK.dll beside this program (where the ZIP puts
// both), else in the folder that the MSI records (HKLM\Software\TARVEK, InstallFolder; the MSI
// puts the harness in Program Files and the library elsewhere), else in the system folder, where
// a host's loader finds it too: the first of these that holds the file. Throws HostError
// (kExitLibrary) naming the folders it looked in when none does.
std::string DefaultLibrary();

// Loads the file at `path` (UTF-8) as a host does; null with the Windows error in GetLastError.
HMODULE LoadAsHost(const std::string& path);

// Why the file at `path` does not load, in a user's terms: it is missing, a folder, not a Windows
// DLL, cut short (inside its headers or after them), a program, a DLL for another machine; else
// the Windows error `code`.
std::string LoadFailure(const std::string& path, DWORD code);

// The whole file at `path`; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// The version resource's file version ("1.0.0.0") and original file name; empty when there is
// none.
std::string FileVersion(const std::string& path, std::string& original);

}  // namespace tarvek::host
