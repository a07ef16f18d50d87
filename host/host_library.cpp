// Loading a user-function library and reading what it offers, as the host does at start-up.
#include "host/host_library.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "host/contract.h"
#include "interface/registry.h"

namespace tarvek::host {
namespace {

// The descriptor's table address sits unaligned at offset 2, behind the 16-bit slot count.
const void* TableOf(const TableDescriptor* descriptor, const char* entry) {
  // Each failure names the entry point it came from, since three tables pass through here and the
  // message is the one clue to which was bad.
  if (descriptor == nullptr) {
    throw HostError(kExitLibrary, std::string(entry) + " returned no table descriptor");
  }
  const void* table;
  // Copied bytewise because reading a pointer through an address not aligned for it is undefined
  // in C++.
  std::memcpy(&table,
              reinterpret_cast<const std::uint8_t*>(descriptor) + contract::kDescriptorTableOffset,
              sizeof table);
  // The constructor indexes the table with no check of its own, so a null one has to stop here.
  if (table == nullptr)
    throw HostError(kExitLibrary, std::string(entry) + " returned a null table");
  return table;
}

// "DateTime DTSToDateTime (String)": result type, name, argument types in parentheses.
FunctionInfo ParseSignature(const std::string& signature) {
  // Fills the four fields that come from the text; the function address, template and example are
  // left for the constructor, which owns the tables.
  contract::Signature split;
  if (!contract::SplitSignature(signature, split)) {
    throw HostError(kExitLibrary, "cannot read the signature \"" + signature + "\"");
  }
  FunctionInfo info;
  info.signature = signature;
  info.resultType = split.result;
  info.name = split.name;
  info.argumentTypes = split.arguments;
  return info;
}

// The enum value is the index, so the order of kEntryPoints and of contract::Entry must agree.
const char* NameOf(contract::Entry entry) { return contract::kEntryPoints[entry].name; }

// One name for the whole process, written by Calling and read by the crash filter. The pointer
// itself is volatile, so that the store before a call is really made although no ordinary code
// path reads it.
const char* volatile g_current_call = nullptr;

// An entry point called with its name set for the report of a crash inside it.
template <typename Entry>
auto Called(const char* name, Entry entry) {
  // Lives until the entry point has returned, so the name stands for the whole call.
  const Calling calling(name);
  return entry();
}

}  // namespace

const char* CurrentCall() { return g_current_call; }

// Gives back literals and allocates nothing, which suits its use in the filter after a crash. A
// code not listed is still told by its number, which the crash report prints beside the name.
const char* ExceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_INT_OVERFLOW: return "integer overflow";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned data";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
    case EXCEPTION_IN_PAGE_ERROR: return "page could not be read in";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "floating-point division by zero";
    case EXCEPTION_FLT_INVALID_OPERATION: return "invalid floating-point operation";
    case EXCEPTION_FLT_OVERFLOW: return "floating-point overflow";
    case EXCEPTION_FLT_UNDERFLOW: return "floating-point underflow";
    case EXCEPTION_FLT_STACK_CHECK: return "floating-point stack fault";
    default: return "unknown exception";
  }
}

namespace {

// The probe thread's id while one runs, and the exception that ended it.
volatile DWORD g_probe_thread = 0;
// Carries the real code across the thread's end; the exit code only tells that there was a crash.
volatile DWORD g_probe_exception = 0;
constexpr DWORD kProbeCrashed = 0xDEAD;

// cppcheck-suppress constParameterCallback ; a thread's start routine takes void*
DWORD WINAPI RunProbe(void* call) {
  (*static_cast<const std::function<void()>*>(call))();
  // Reached when the call came back by itself; a crashed one leaves through ExitThread with
  // kProbeCrashed instead.
  return 0;
}

}  // namespace

// For example, a call that reads through a null pointer raises 0xC0000005, the filter hands it to
// EndProbeThread, the thread ends with kProbeCrashed, and 0xC0000005 is returned here. The id and
// code are globals, so one probe may run at a time.
DWORD CallOnProbeThread(const std::function<void()>& call) {
  g_probe_exception = 0;
  DWORD id = 0;
  // Started suspended so that g_probe_thread is set before the call's first instruction; a crash
  // ahead of that would end the whole process. The thread gets the address of `call`, not a copy,
  // which holds because this function waits for its end.
  HANDLE thread = CreateThread(nullptr, 0, RunProbe, const_cast<std::function<void()>*>(&call),
                               CREATE_SUSPENDED, &id);
  if (thread == nullptr) {
    call();  // no thread to be had: the call as it is, a crash then ending the run
    return 0;
  }
  g_probe_thread = id;
  ResumeThread(thread);
  WaitForSingleObject(thread, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  // Cleared once the thread is gone, because Windows may give its id to a later thread.
  g_probe_thread = 0;
  return code == kProbeCrashed ? g_probe_exception : 0;
}

// On another thread, or with no probe running, this returns and the filter goes on to end the
// process. On the probe's own thread it does not return.
void EndProbeThread(DWORD exception) {
  if (g_probe_thread == 0 || GetCurrentThreadId() != g_probe_thread) return;
  g_probe_exception = exception;
  ExitThread(kProbeCrashed);
}

// Keeps the pointer, not a copy, so the name must outlive the object. The previous name is put
// back at the end, which lets calls nest.
Calling::Calling(const char* name) : outer_(g_current_call) { g_current_call = name; }
Calling::~Calling() { g_current_call = outer_; }

std::string BesideThisProgram(const char* file) {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  // The separator is kept: in "C:\tools\host.exe" the last one is at 8, so 9 characters remain.
  // With none, npos + 1 wraps to 0 and the bare file name is returned.
  folder.resize(folder.find_last_of("\\/") + 1);
  return folder + file;
}

std::string WindowsErrorText(DWORD code) {
  char* buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores the address of its own buffer in `buffer`, hence the
  // cast and the LocalFree below. IGNORE_INSERTS leaves a %1 in the text for the two-argument
  // overload to fill.
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = n != 0 && buffer != nullptr ? std::string(buffer, n) : "unknown error";
  LocalFree(buffer);
  // System texts end in a line break, which would split the message before the code added below.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text + " (Windows error " + std::to_string(code) + ")";
}

std::string WindowsErrorText(DWORD code, const std::string& subject) {
  std::string text = WindowsErrorText(code);
  // Some system texts name their subject as an insert ("Bad EXE format for %1.").
  for (std::size_t at; (at = text.find("%1")) != std::string::npos;) text.replace(at, 2, subject);
  return text;
}

// The type of `pointer` decides the signature and calling convention used later. The loader checks
// neither, so the declaration must match the export exactly.
template <typename Pointer>
void HostLibrary::Resolve(const char* name, Pointer& pointer) {
  FARPROC address = GetProcAddress(module_, name);
  if (address == nullptr) {
    throw HostError(kExitLibrary, path_ + " does not export " + name);
  }
  pointer = reinterpret_cast<Pointer>(reinterpret_cast<void*>(address));
}

HostLibrary::HostLibrary(const std::string& path) : path_(path) {
  // No error dialog boxes: a harness reports in its own output.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  module_ = LoadLibraryA(path.c_str());
  if (module_ == nullptr) {
    throw HostError(kExitLibrary,
                    "cannot load " + path + ": " + WindowsErrorText(GetLastError(), path));
  }
  try {
    std::int32_t(TARVEK_STDCALL * initialize)(std::uint32_t) = nullptr;
    std::uint16_t(TARVEK_STDCALL * getVersion)() = nullptr;
    const TableDescriptor*(TARVEK_STDCALL * defs)() = nullptr;
    const TableDescriptor*(TARVEK_STDCALL * templates)() = nullptr;
    const TableDescriptor*(TARVEK_STDCALL * examples)() = nullptr;
    // The nine exports are looked up before the first is called, so a library that lacks one is
    // refused before its initialization.
    Resolve(NameOf(contract::kInitialize), initialize);
    Resolve(NameOf(contract::kGetVersion), getVersion);
    Resolve(NameOf(contract::kTerminate), terminate_);
    Resolve(NameOf(contract::kFunctionDefs), defs);
    Resolve(NameOf(contract::kTemplates), templates);
    Resolve(NameOf(contract::kExamples), examples);
    Resolve(NameOf(contract::kErrorRecovery), errorRecovery_);
    Resolve(NameOf(contract::kStartJob), startJob_);
    Resolve(NameOf(contract::kEndJob), endJob_);

    // The answer is judged only after the version is read, so that a refusal can name the version
    // the library speaks.
    const std::int32_t answer = Called(NameOf(contract::kInitialize),
                                       [&] { return initialize(contract::kInterfaceVersion); });
    version_ = Called(NameOf(contract::kGetVersion), getVersion);
    if (answer != 0) {
      throw HostError(kExitLibrary, path_ + " refuses interface version " +
                                        std::to_string(contract::kInterfaceVersion) +
                                        " (UF5Initialize returned " + std::to_string(answer) +
                                        "; the library speaks version " + std::to_string(version_) +
                                        ")");
    }

    const auto* entries = static_cast<const FunctionDefEntry*>(
        TableOf(Called(NameOf(contract::kFunctionDefs), defs), NameOf(contract::kFunctionDefs)));
    const auto* templateTexts = static_cast<const char* const*>(
        TableOf(Called(NameOf(contract::kTemplates), templates), NameOf(contract::kTemplates)));
    const auto* exampleTexts = static_cast<const char* const*>(
        TableOf(Called(NameOf(contract::kExamples), examples), NameOf(contract::kExamples)));
    // The template and example tables run parallel to the function table; each ends at its null.
    bool templatesLeft = true;
    bool examplesLeft = true;
    // A null signature ends the function table. With three functions and templates {A, null}, i =
    // 0 takes A, i = 1 clears templatesLeft, and i = 2 does not read past the null; the missing
    // texts stay empty.
    for (std::size_t i = 0; entries[i].signature != nullptr; ++i) {
      FunctionInfo info = ParseSignature(entries[i].signature);
      info.function = entries[i].function;
      if (templatesLeft && templateTexts[i] != nullptr)
        info.templateText = templateTexts[i];
      else
        templatesLeft = false;
      if (examplesLeft && exampleTexts[i] != nullptr)
        info.exampleText = exampleTexts[i];
      else
        examplesLeft = false;
      // Checked after parsing so that the message can give the function's name.
      if (info.function == nullptr) {
        throw HostError(kExitLibrary, "the function table gives no address for " + info.name);
      }
      functions_.push_back(std::move(info));
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the module is released
    // here.
    FreeLibrary(module_);
    throw;
  }
}

HostLibrary::~HostLibrary() {
  // Outlives the FreeLibrary call too, so a crash while unloading is reported under this name.
  const Calling calling(NameOf(contract::kTerminate));
  terminate_();
  FreeLibrary(module_);
}

// An exact match wins, so names that differ only in case can both be reached; otherwise the first
// in table order is taken. The reference lives as long as this object, whose list does not change
// after construction.
const FunctionInfo& HostLibrary::Find(const std::string& name) const {
  auto found = std::find_if(functions_.begin(), functions_.end(),
                            [&](const FunctionInfo& f) { return f.name == name; });
  if (found == functions_.end()) {
    found = std::find_if(functions_.begin(), functions_.end(), [&](const FunctionInfo& f) {
      return contract::SameIgnoringCase(f.name, name);
    });
  }
  if (found != functions_.end()) return *found;
  std::string known;
  for (const FunctionInfo& f : functions_) known += (known.empty() ? "" : ", ") + f.name;
  throw HostError(kExitUsage, "unknown function '" + name + "'; " + path_ + " offers " + known);
}

std::string HostLibrary::ErrorText(std::uint16_t number) const {
  // The host's error record: the library reads only the 16-bit number at offset 2.
  std::uint8_t record[16] = {};
  // Number 500 (0x01F4) becomes the bytes F4 01 at that offset; the rest of the record stays zero.
  std::memcpy(record + contract::kErrorNumberOffset, &number, 2);
  const Calling calling(NameOf(contract::kErrorRecovery));
  const char* text = errorRecovery_(record, 0);
  // Copied into a string here, so the caller does not depend on the library's buffer.
  return text != nullptr ? text : "";
}

}  // namespace tarvek::host
