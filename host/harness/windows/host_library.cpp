/*
 * Locates the user-function DLL, loads it and turns its exported tables into a list of callable
 * functions, with readable reasons when any of that fails. The constructor does the work in a
 * fixed order: load, resolve the entry points, initialize, ask the version, then walk the
 * function, template and example tables side by side. The pointers it keeps lead into the loaded
 * module, so they hold only until the destructor frees it. Each call to an entry point runs under
 * Calling, so that a crash inside one is reported with its name. Failures to load or understand
 * the library leave as HostError with kExitLibrary.
 */
#include "host/harness/windows/host_library.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/harness/windows/crash_report.h"
#include "host/harness/portable/exit_status.h"
#include "host/contract/image_file.h"
#include "host/contract/loaded_image.h"
#include "host/contract/signatures.h"
#include "host/harness/portable/text_forms.h"
#include "host/harness/windows/windows_io.h"

namespace tarvek::host {
namespace {

const char* NameOf(contract::Entry entry) { return contract::kEntryPoints[entry].name; }

// Runs an entry point that takes no arguments, or a lambda that supplies them, and hands back its
// result. The guard lives until the call has returned, so CurrentCall names this entry for exactly
// that long.
template <typename Entry>
auto Called(contract::Entry entry, Entry call) {
  const Calling calling(NameOf(entry));
  return call();
}

// The table a descriptor points at.
const void* TableOf(const void* descriptor, contract::Entry entry) {
  // Both levels are checked before use: ReadDescriptor gets no null descriptor, and the
  // constructor's loop gets no null table to index. The message names the entry that gave the bad
  // answer.
  if (descriptor == nullptr) {
    throw HostError(kExitLibrary, std::string(NameOf(entry)) + " returned no table descriptor");
  }
  const void* table = contract::ReadDescriptor(descriptor).table;
  if (table == nullptr)
    throw HostError(kExitLibrary, std::string(NameOf(entry)) + " returned a null table");
  return table;
}

}  // namespace

namespace {

// A folder of the right name does not count, so the search in DefaultLibrary goes on past it.
bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The folder the MSI installed the library into, with a trailing separator; empty when it
// recorded none.
std::string RecordedFolder() {
  wchar_t folder[MAX_PATH] = {};
  // RegGetValueW takes and returns this size in bytes, not characters. A value too long for the
  // buffer is an error like a missing one, and gives the empty string.
  DWORD size = sizeof folder;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\TARVEK", L"InstallFolder", RRF_RT_REG_SZ,
                   nullptr, folder, &size) != ERROR_SUCCESS) {
    return "";
  }
  std::string path = Utf8(folder);
  // Callers append the file name directly, so "C:\Lib" must become "C:\Lib\". An empty value stays
  // empty, which DefaultLibrary takes as nothing recorded.
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path;
}

std::string SystemFolder() {
  wchar_t folder[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  // On success the count leaves out the closing zero; when the buffer is too small it is the size
  // needed instead, so a count of MAX_PATH or more means that the folder was not written.
  if (n == 0 || n >= MAX_PATH) return "";
  return Utf8(std::wstring_view(folder, n)) + "\\";
}

}  // namespace

// The first file found wins: beside this program, then the recorded folder, then the system
// folder. Only existence is tested here; whether the file is a usable library shows when it is
// loaded.
std::string DefaultLibrary() {
  constexpr const char* kFile = "TARVEK.dll";
  std::string beside = BesideThisProgram(kFile);
  if (IsFile(beside)) return beside;
  const std::string recorded = RecordedFolder();
  const std::string system = SystemFolder();
  if (!recorded.empty() && IsFile(recorded + kFile)) return recorded + kFile;
  if (!system.empty() && IsFile(system + kFile)) return system + kFile;
  // Each folder looked in is named once: the installer may have recorded the system folder, or
  // this program may stand in either.
  struct Place {
    std::string where;  // "beside this program", and what else the folder is
    std::string folder;
  };
  std::vector<Place> places;
  // Adds a folder to the list for the message, or, when it is already there in any letter case,
  // extends that entry's wording. The comparison is of text alone, so the folders must agree on
  // their trailing separator.
  const auto look = [&](const char* where, const char* noun, const std::string& folder) {
    if (folder.empty()) return;
    const auto same = std::find_if(places.begin(), places.end(), [&](const Place& p) {
      return _stricmp(p.folder.c_str(), folder.c_str()) == 0;
    });
    if (same != places.end())
      same->where += std::string(", which is also ") + noun;
    else
      places.push_back({where, folder});
  };
  look("beside this program", "this program's folder",
       beside.substr(0, beside.size() - std::strlen(kFile)));
  look("in the folder the installer recorded", "the folder the installer recorded", recorded);
  look("in the system folder", "the system folder", system);
  std::string looked;
  for (std::size_t i = 0; i < places.size(); ++i) {
    // Three places read "A, B or C" and two read "A or B": the last one is joined by "or", those
    // between by a comma.
    if (i > 0) looked += i + 1 == places.size() ? " or " : ", ";
    looked += places[i].where + " (" + places[i].folder + ")";
  }
  throw HostError(kExitLibrary, std::string("no ") + kFile + " " + looked +
                                    "; name the library with --library PATH");
}

HMODULE LoadAsHost(const std::string& path) {
  // No message box for a missing or broken DLL: the error comes back to us as a code.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // The path is the file it names from the current folder: given as it is, a name without a
  // folder (or with one, without "." before it) would be looked for in the loader's search path
  // first, beside this program and in the system folder, and another library of that name loaded.
  const std::wstring wide = Wide(path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return LoadLibraryW(wide.c_str());
    // A result that fits is the length without the closing zero, so it is below the buffer's size;
    // one that does not fit is the size needed with the zero. A path of 260 characters returns 261
    // at first, and the second round returns 260, which is less than 261.
    if (n < full.size()) {
      full.resize(n);
      return LoadLibraryW(full.c_str());
    }
    full.resize(n);  // a long path: try again with room for it
  }
}

// Gives false when the file cannot be opened, leaving `bytes` as it was, or when a read fails,
// leaving the part read so far. An empty file is a success with empty `bytes`.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes.clear();
  char block[1 << 16];
  DWORD got = 0;
  bool ok = true;
  for (;;) {
    ok = ReadFile(file, block, sizeof block, &got, nullptr) != 0;
    // A successful read of zero bytes is the end of the file, so `ok` is still true then.
    if (!ok || got == 0) break;
    bytes.append(block, got);
  }
  CloseHandle(file);
  return ok;
}

// Goes from the most telling reason to the least: a folder, then contents that NotAHostDll objects
// to, then a missing file, then the system's text for `code`. ERROR_MOD_NOT_FOUND alone does not
// prove that the file is missing, since Windows also gives it when a DLL that the library depends
// on is not found; hence the test of the attributes beside it.
std::string LoadFailure(const std::string& path, DWORD code) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return path + " is a folder, not a DLL";
  std::string bytes;
  if (attributes != INVALID_FILE_ATTRIBUTES && ReadWholeFile(path, bytes)) {
    if (const std::string what = NotAHostDll(bytes); !what.empty()) return path + " " + what;
  }
  if (attributes == INVALID_FILE_ATTRIBUTES && code == ERROR_MOD_NOT_FOUND)
    return "cannot load " + path +
           ": there is no such file (the library's path goes after --library)";
  return "cannot load " + path + ": " + WindowsErrorText(code, path);
}

// Gives an empty string when there is no readable version resource. `original` is set only if the
// name is found, so the caller passes it in empty.
std::string FileVersion(const std::string& path, std::string& original) {
  const std::wstring wide = Wide(path);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
  if (size == 0) return "";
  std::vector<std::uint8_t> data(size);
  if (!GetFileVersionInfoW(wide.c_str(), 0, size, data.data())) return "";
  // This pointer and `name` below lead into `data`, which must outlive their use.
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) ||
      info == nullptr || length < sizeof *info)
    return "";
  wchar_t* name = nullptr;
  if (VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\OriginalFilename",
                     reinterpret_cast<void**>(&name), &length) &&
      name != nullptr && length > 0)
    original = Utf8(name);
  return std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
         std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
         std::to_string(LOWORD(info->dwFileVersionLS));
}

template <typename Pointer>
void HostLibrary::Resolve(contract::Entry entry, Pointer& pointer) {
  FARPROC address = GetProcAddress(module_, NameOf(entry));
  if (address == nullptr) {
    throw HostError(kExitLibrary, path_ + " does not export " + NameOf(entry) +
                                      ", which every user-function library has");
  }
  pointer = reinterpret_cast<Pointer>(reinterpret_cast<void*>(address));
}

HostLibrary::HostLibrary(const std::string& path) : path_(path), module_(LoadAsHost(path)) {
  // The error code is read straight after the failed load, before another system call can replace
  // it.
  if (module_ == nullptr) throw HostError(kExitLibrary, LoadFailure(path, GetLastError()));
  // Windows loads a program too, as a module without its start-up: no host would call it.
  if (IsProgram(module_)) {
    // This throw lies outside the try block below, so the module has to be freed here.
    FreeLibrary(module_);
    module_ = nullptr;
    throw HostError(kExitLibrary, path + " is a Windows program, not a DLL");
  }
  try {
    std::int32_t(__stdcall * initialize)(std::uint32_t) = nullptr;
    std::uint16_t(__stdcall * getVersion)() = nullptr;
    const std::uint8_t*(__stdcall * defs)() = nullptr;
    const std::uint8_t*(__stdcall * templates)() = nullptr;
    const std::uint8_t*(__stdcall * examples)() = nullptr;
    Resolve(contract::kInitialize, initialize);
    Resolve(contract::kGetVersion, getVersion);
    Resolve(contract::kTerminate, terminate_);
    Resolve(contract::kFunctionDefs, defs);
    Resolve(contract::kTemplates, templates);
    Resolve(contract::kExamples, examples);
    Resolve(contract::kErrorRecovery, errorRecovery_);
    Resolve(contract::kStartJob, startJob_);
    Resolve(contract::kEndJob, endJob_);

    // The version is asked before the answer is judged, because the refusal message quotes it.
    const std::int32_t answer =
        Called(contract::kInitialize, [&] { return initialize(contract::kInterfaceVersion); });
    version_ = Called(contract::kGetVersion, getVersion);
    if (answer != 0) {
      throw HostError(kExitLibrary, path_ + " refuses interface version " +
                                        std::to_string(contract::kInterfaceVersion) + " (" +
                                        NameOf(contract::kInitialize) + " returned " +
                                        std::to_string(answer) + "; the library speaks version " +
                                        std::to_string(version_) + ")");
    }

    const void* rows = TableOf(Called(contract::kFunctionDefs, defs), contract::kFunctionDefs);
    const void* templateTexts =
        TableOf(Called(contract::kTemplates, templates), contract::kTemplates);
    const void* exampleTexts = TableOf(Called(contract::kExamples, examples), contract::kExamples);
    // A short template or example table leaves the later functions without one.
    bool templatesLeft = true;
    // These turn false at the first null slot and stay false, so that no slot past a table's end
    // is read. With two templates for four functions, the third slot is read as null and the
    // fourth is not touched.
    bool examplesLeft = true;
    for (std::size_t i = 0;; ++i) {
      const contract::FunctionRow row = contract::ReadFunctionRow(rows, i);
      const char* signature = row.signature;
      // A null signature ends the function table; the other two tables do not decide its length.
      if (signature == nullptr) break;
      contract::Signature split;
      if (!contract::SplitSignature(signature, split)) {
        throw HostError(kExitLibrary,
                        "cannot read the signature \"" + std::string(signature) + "\"");
      }
      FunctionInfo info{signature, split.result, split.name, split.arguments, "", "", nullptr};
      info.function = contract::AsFormulaFunction(row.function);
      const char* templateText = templatesLeft ? contract::TextInSlot(templateTexts, i) : nullptr;
      const char* exampleText = examplesLeft ? contract::TextInSlot(exampleTexts, i) : nullptr;
      templatesLeft = templatesLeft && templateText != nullptr;
      examplesLeft = examplesLeft && exampleText != nullptr;
      if (templatesLeft) info.templateText = templateText;
      if (examplesLeft) info.exampleText = exampleText;
      if (info.function == nullptr) {
        throw HostError(kExitLibrary, "the function table gives no address for " + info.name);
      }
      functions_.push_back(std::move(info));
    }
  } catch (...) {
    // A constructor that throws gets no destructor call, so the module is released here before the
    // error goes on.
    FreeLibrary(module_);
    throw;
  }
}

HostLibrary::~HostLibrary() {
  const Calling calling(NameOf(contract::kTerminate));
  // Has to come before FreeLibrary, which unmaps the code this pointer leads to.
  terminate_();
  FreeLibrary(module_);
}

void HostLibrary::StartJob(std::uint32_t job) const {
  const Calling calling(NameOf(contract::kStartJob));
  startJob_(job);
}

void HostLibrary::EndJob(std::uint32_t job) const {
  const Calling calling(NameOf(contract::kEndJob));
  endJob_(job);
}

const FunctionInfo& HostLibrary::Find(const std::string& name) const {
  // An exact match is preferred, so two names that differ only in case can both be reached;
  // otherwise the first match in table order is taken. The reference given back points into
  // functions_ and must not outlive this object.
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
  std::string shown;
  AppendPlainField(shown, name);
  throw HostError(kExitUsage, "unknown function '" + shown + "'; " + path_ + " offers " + known);
}

std::string HostLibrary::ErrorText(std::uint16_t number) const {
  // The host's error record: the library reads only the error number.
  std::uint8_t record[contract::kErrorRecordSize] = {};
  contract::WriteAt(record, contract::kErrorNumberOffset, number);
  const Calling calling(NameOf(contract::kErrorRecovery));
  const char* text = errorRecovery_(record, 0);
  // The text is copied into the returned string, so the caller does not depend on the library's
  // memory. Null becomes empty, for which the batch code puts its own wording.
  return text != nullptr ? text : "";
}

}  // namespace tarvek::host
