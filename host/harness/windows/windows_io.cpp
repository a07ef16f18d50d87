#include "host/harness/windows/windows_io.h"

#include <shellapi.h>

#include <algorithm>
#include <iterator>
#include <cstring>

#include "host/harness/portable/command_line.h"
#include "host/harness/portable/exit_status.h"
#include "host/harness/portable/runner_link.h"
#include "host/harness/portable/text_forms.h"

namespace tarvek::host {

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

namespace {

// Linux's words for the failures that Linux causes, as Wine hands them on (ENOSPC as
// ERROR_DISK_FULL, ENOENT as ERROR_FILE_NOT_FOUND), said so under the Linux runner; null for a
// code that has none.
const char* LinuxWords(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "No such file or directory";
    case ERROR_ACCESS_DENIED: return "Permission denied";
    case ERROR_INVALID_HANDLE: return "Bad file descriptor";
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: return "No space left on device";
    case ERROR_WRITE_PROTECT: return "Read-only file system";
    case ERROR_DIRECTORY: return "Not a directory";
    case ERROR_FILENAME_EXCED_RANGE: return "File name too long";
    default: return nullptr;
  }
}

}  // namespace

bool UnderLinuxRunner() {
  static const bool under = [] {  // (read once: the environment does not change)
    const std::string_view variable = runner_link::kLinuxRunnerVariable;
    wchar_t name[sizeof runner_link::kLinuxRunnerVariable] = {};
    std::copy(variable.begin(), variable.end(), name);  // (ASCII)
    return GetEnvironmentVariableW(name, nullptr, 0) != 0;
  }();
  return under;
}

std::string WindowsErrorText(DWORD code, const std::string& subject) {
  if (const char* words = UnderLinuxRunner() ? LinuxWords(code) : nullptr) return words;
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n != 0 && buffer != nullptr ? Utf8({buffer, n}) : "unknown error";
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  // Some messages name their subject as "%1".
  for (std::size_t at; (at = text.find("%1")) != std::string::npos;) text.replace(at, 2, subject);
  return text + " (Windows error " + std::to_string(code) + ")";
}

std::string BesideThisProgram(const char* file) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);  // a long path: try again with room for it
  }
  std::string folder = Utf8(path);
  folder.resize(folder.find_last_of("\\/") + 1);
  return folder + file;
}

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The words after the program's name of a command line with no quote after that name and no
// control character but tabs: split at runs of blanks and tabs, every other character (a
// backslash too) as it stands, as the system's parser splits such a line. False for any other
// line, whose rules for quotes and the backslashes before them are the system's to apply.
bool SplitPlainLine(std::wstring_view line, std::vector<std::wstring_view>& words) {
  std::size_t at = 0;
  if (!line.empty() && line[0] == L'"') {
    at = line.find(L'"', 1);
    if (at == std::wstring_view::npos) return false;
    ++at;
    if (at < line.size() && !IsBlank(line[at])) return false;
  } else {
    if (line.empty() || IsBlank(line[0])) return false;
    while (at < line.size() && !IsBlank(line[at])) ++at;
  }
  const std::wstring_view rest = line.substr(at);
  if (std::any_of(rest.begin(), rest.end(),
                  [](wchar_t c) { return c == L'"' || (c < 0x20 && c != L'\t'); }))
    return false;
  for (std::size_t i = 0; i < rest.size();) {
    while (i < rest.size() && IsBlank(rest[i])) ++i;
    const std::size_t start = i;
    while (i < rest.size() && !IsBlank(rest[i])) ++i;
    if (i > start) words.push_back(rest.substr(start, i - start));
  }
  return true;
}

// The words after the program's name. A plain line (nearly every one) is split here, which
// spares each run loading the shell's library, SHELL32, for its parser: under Wine that load
// takes a twentieth of a second, a third of a short run's time.
std::vector<std::string> WideCommandLineWords() {
  const wchar_t* const line = GetCommandLineW();
  std::vector<std::wstring_view> plain;
  std::vector<std::string> words;
  if (SplitPlainLine(line, plain)) {
    std::transform(plain.begin(), plain.end(), std::back_inserter(words),
                   [](std::wstring_view word) { return Utf8(word); });
    return words;
  }
  using Parser = decltype(&CommandLineToArgvW);  // (its type only: SHELL32 is not imported)
  HMODULE shell = LoadLibraryW(L"shell32.dll");
  FARPROC address = shell != nullptr ? GetProcAddress(shell, "CommandLineToArgvW") : nullptr;
  Parser parse = nullptr;
  static_assert(sizeof parse == sizeof address);
  std::memcpy(&parse, &address, sizeof parse);
  int count = 0;
  wchar_t** wide = parse != nullptr ? parse(line, &count) : nullptr;
  if (wide == nullptr) throw HostError(kExitUsage, "cannot read the command line");
  for (int i = 1; i < count; ++i) words.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return words;
}

}  // namespace

std::vector<std::string> CommandLineWords() {
  std::vector<std::string> words = WideCommandLineWords();
  if (!words.empty() && words[0] == kArgumentsFrom) {
    if (words.size() != 2)
      throw HostError(kExitUsage,
                      std::string(kArgumentsFrom) + " takes one file and nothing after it");
    Input input(&words[1]);
    std::string data;
    for (std::string_view got; input.Read(1 << 16, got);) data.append(got);
    if (!data.empty() && data.back() != '\0') {
      throw HostError(kExitUsage, std::string(kArgumentsFrom) + " " + words[1] +
                                      ": the last word is not ended by a NUL byte");
    }
    words.clear();
    for (std::size_t from = 0; from < data.size();) {
      const std::size_t nul = data.find('\0', from);
      words.push_back(data.substr(from, nul - from));
      from = nul + 1;
    }
    return words;
  }
  // (U+FFFD, in UTF-8)
  const bool replaced = std::any_of(words.begin(), words.end(), [](const std::string& word) {
    return word.find("\xEF\xBF\xBD") != std::string::npos;
  });
  if (replaced) {
    throw HostError(kExitUsage,
                    "a word of the command line held bytes that are not UTF-8, which "
                    "Windows replaced; put them in a batch file or use ./tarvek");
  }
  return words;
}

namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// UTF-8 text to a console through its Unicode call: shown right whatever the console's code page
// (437 in a US cmd.exe would show UTF-8 bytes as box drawings). Bytes that are no UTF-8 show as
// U+FFFD.
bool WriteConsoleText(HANDLE console, std::string_view text) {
  const std::wstring wide = Wide(text);
  std::size_t done = 0;
  while (done < wide.size()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 1 << 14));
    if (!WriteConsoleW(console, wide.data() + done, chunk, &written, nullptr) || written == 0)
      return false;
    done += written;
  }
  return true;
}

}  // namespace

void WriteErrorLine(const std::string& line) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  const std::string text = WrappedMessage(line);
  if (IsConsole(error) && WriteConsoleText(error, text)) return;
  DWORD written = 0;
  WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

Output::Output() : handle_(GetStdHandle(STD_OUTPUT_HANDLE)), console_(IsConsole(handle_)) {
  buffer_.reserve(kBlock * 2);
}

void Output::Flush() {
  const std::string_view text = rows_.view();  // (just the rows, not the room after them)
  if (console_ && !text.empty()) {
    const bool written = WriteConsoleText(handle_, text);
    const DWORD error = GetLastError();
    rows_.Clear();
    if (!written)
      throw HostError(kExitOutput, "cannot write the output: " + WindowsErrorText(error));
    return;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
    if (!WriteFile(handle_, text.data() + done, chunk, &written, nullptr) || written == 0) {
      const DWORD error = GetLastError();
      // (a write that failed part of the way, as a disk that fills does, says what it wrote)
      landed_ = done + std::min<std::size_t>(written, chunk);
      failed_.swap(rows_.text());  // (no copy: a crash report may be writing)
      buffer_.clear();
      if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
          error == ERROR_PIPE_NOT_CONNECTED) {
        throw PipeClosed{};
      }
      throw HostError(kExitOutput, "cannot write the output: " + WindowsErrorText(error));
    }
    done += written;
  }
  rows_.Clear();
}

bool Output::CutBack(std::size_t bytes) {
  if (bytes == 0) return true;
  if (console_ || GetFileType(handle_) != FILE_TYPE_DISK) return false;
  // From where the writes left off: the end of a file opened for appending, or wherever a
  // shared descriptor stood.
  LARGE_INTEGER back{};
  back.QuadPart = -static_cast<LONGLONG>(bytes);
  if (!SetFilePointerEx(handle_, back, nullptr, FILE_CURRENT)) return false;
  return SetEndOfFile(handle_) != 0;
}

Input::Input(const std::string* file) {
  if (file == nullptr || *file == "-") {
    handle_ = GetStdHandle(STD_INPUT_HANDLE);
    name_ = "standard input";
    const DWORD type = GetFileType(handle_);
    interactive_ = type == FILE_TYPE_CHAR;
    waits_ = type != FILE_TYPE_DISK;
    return;
  }
  name_ = *file;
  const std::wstring path = Wide(*file);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw HostError(kExitInput, "cannot read " + name_ + ": it is a folder, not a file");
  }
  handle_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    throw HostError(kExitInput,
                    "cannot read " + name_ + ": " + WindowsErrorText(GetLastError(), name_));
  }
  owned_ = true;
  waits_ = GetFileType(handle_) != FILE_TYPE_DISK;
}

Input::~Input() {
  if (owned_) CloseHandle(handle_);
}

bool Input::Read(std::size_t size, std::string_view& got) {
  if (interactive_) return ReadTyped(size, got);
  if (block_.size() < size) block_.resize(size);
  DWORD read = 0;
  got = {};
  if (!ReadFile(handle_, block_.data(), static_cast<DWORD>(size), &read, nullptr)) {
    const DWORD error = GetLastError();
    // (the writer is done)
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return false;
    throw HostError(kExitInput, "cannot read " + name_ + ": " + WindowsErrorText(error, name_));
  }
  got = std::string_view(block_.data(), read);
  return read != 0;
}

// Typed at a console: through the console's Unicode call, whatever its code page, so that what was
// typed arrives as the UTF-8 bytes a file of the same text gives. A high surrogate at the end of
// a read waits for its pair.
bool Input::ReadTyped(std::size_t size, std::string_view& got) {
  got = {};
  if (typedEnd_) return false;
  std::wstring typed(pendingHigh_ != 0 ? 1 : 0, pendingHigh_);
  const std::size_t kept = typed.size();
  typed.resize(kept + std::max<std::size_t>(size / 3, 2));
  DWORD typedCount = 0;
  if (!ReadConsoleW(handle_, typed.data() + kept, static_cast<DWORD>(typed.size() - kept),
                    &typedCount, nullptr)) {
    const DWORD error = GetLastError();
    throw HostError(kExitInput, "cannot read " + name_ + ": " + WindowsErrorText(error, name_));
  }
  if (typedCount == 0) return false;
  typed.resize(kept + typedCount);
  // Ctrl-Z, as Windows programs take it: the end of the input; what was typed before it on its
  // line is the last line. (Wine's console does not hand the character on at all.)
  constexpr wchar_t kCtrlZ = 0x1A;
  if (const std::size_t z = typed.find(kCtrlZ); z != std::wstring::npos) {
    typed.resize(z);
    typedEnd_ = true;
    if (typed.empty() && pendingHigh_ == 0) return false;
  }
  pendingHigh_ = 0;
  if (typed.back() >= 0xD800 && typed.back() < 0xDC00) {
    pendingHigh_ = typed.back();
    typed.pop_back();
  }
  block_ = Utf8(typed);
  got = block_;
  return true;  // (also for a lone half of a pair: no text yet, and no end of the input)
}

}  // namespace tarvek::host
