// A user-function library loaded the way a host loads one: by path through the Windows loader,
// its nine entry points found by name, the interface version agreed, its three tables read.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/contract.h"
#include "interface/host_records.h"

namespace tarvek::host {

// A failure the harness reports as one line and an exit code, never as a crash.
struct HostError : std::runtime_error {
  HostError(int exit_code, const std::string& message)
      : std::runtime_error(message), exitCode(exit_code) {}
  int exitCode;
};

inline constexpr int kExitUsage = 2;    // unknown command or function, wrong argument count or type
inline constexpr int kExitLibrary = 3;  // the library does not load, lacks an export, refuses us
inline constexpr int kExitInput = 4;    // a batch file that cannot be read
inline constexpr int kExitOutput = 5;   // the output cannot be written
inline constexpr int kExitCrash = 6;    // a function of the library crashed

// The name of the library's function being called, for the report of a crash inside it; set for
// the length of one call and null between calls.
const char* CurrentCall();

// The name of an exception code ("access violation" for 0xC0000005).
const char* ExceptionName(DWORD code);

// Runs `call` on a thread of its own and gives back 0, or the code of the exception that crashed
// it: the unhandled-exception filter then calls EndProbeThread, which ends that thread alone.
DWORD CallOnProbeThread(const std::function<void()>& call);
void EndProbeThread(DWORD exception);

// Sets CurrentCall for its lifetime.
class Calling {
 public:
  explicit Calling(const char* name);
  ~Calling();
  Calling(const Calling&) = delete;
  Calling& operator=(const Calling&) = delete;

 private:
  const char* outer_;
};

// One formula function as the function table describes it: "DateTime DTSToDateTime (String)".
struct FunctionInfo {
  std::string signature;
  std::string resultType;
  std::string name;
  std::vector<std::string> argumentTypes;
  std::string templateText;
  std::string exampleText;
  FormulaFunction function = nullptr;
};

class HostLibrary {
 public:
  // Loads the library and agrees on the interface version; throws HostError when it cannot.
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

  void StartJob(std::uint32_t job) const {
    const Calling calling(contract::kEntryPoints[contract::kStartJob].name);
    startJob_(job);
  }
  void EndJob(std::uint32_t job) const {
    const Calling calling(contract::kEntryPoints[contract::kEndJob].name);
    endJob_(job);
  }

 private:
  template <typename Pointer>
  void Resolve(const char* name, Pointer& pointer);

  std::string path_;
  HMODULE module_ = nullptr;
  std::uint16_t version_ = 0;
  std::vector<FunctionInfo> functions_;
  std::int32_t(TARVEK_STDCALL* terminate_)() = nullptr;
  const char*(TARVEK_STDCALL* errorRecovery_)(const void*, std::uint32_t) = nullptr;
  void(TARVEK_STDCALL* startJob_)(std::uint32_t) = nullptr;
  void(TARVEK_STDCALL* endJob_)(std::uint32_t) = nullptr;
};

// The text of a Windows error code ("The specified module could not be found.").
std::string WindowsErrorText(DWORD code);
// The same with the text's insert, if it has one, filled in with `subject` (a path).
std::string WindowsErrorText(DWORD code, const std::string& subject);

// The path of `file` in the folder of the running program, where a plug-in is looked for first.
std::string BesideThisProgram(const char* file);

}  // namespace tarvek::host
