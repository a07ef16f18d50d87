// Child processes with their three standard streams on pipes; output is drained on threads so a
// child that writes much never blocks on a full pipe.
#include "process.h"

#include <windows.h>

#include <stdexcept>
#include <thread>

namespace {

// Quotes one argument by the rules the C runtime uses to split a command line.
std::string Quote(const std::string& a) {
  // An empty argument needs quotes too, or it would vanish from the command line. Backslashes
  // alone need none, since they are special only before a quote.
  if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
  std::string q = "\"";
  std::size_t backslashes = 0;
  for (char c : a) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and one more escapes the quote itself: a\"b has a run
    // of 1, so 3 backslashes precede the quote. Before any other character the run is copied as it
    // is.
    q.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    q += c;
  }
  // A trailing run is doubled so that it can't escape the closing quote.
  q.append(backslashes * 2, '\\');
  return q + "\"";
}

// Reads until the pipe breaks, which happens once every handle to its write end is closed.
std::string Drain(HANDLE h) {
  std::string data;
  // Two drains run at once in RunProcess's callee, so each thread needs its own buffer.
  static thread_local char buffer[1 << 16];
  DWORD n;
  while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) data.append(buffer, n);
  return data;
}

// Both ends start out inheritable, then the parent's end is withdrawn. If the child inherited the
// write end of its own input, it would never see end of file there.
void Pipe(HANDLE& read, HANDLE& write, bool parent_reads) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  if (!CreatePipe(&read, &write, &sa, 0)) throw std::runtime_error("CreatePipe failed");
  SetHandleInformation(parent_reads ? read : write, HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

namespace {

std::wstring Wide(const std::string& utf8) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  // The explicit length leaves the terminator out of n; empty input gives 0 and an empty string.
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

}  // namespace

std::string ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string folder(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(n), folder.data(), size, nullptr, nullptr);
  // Keeps the trailing separator. With no separator, npos + 1 wraps to 0 and the result is empty.
  folder.resize(folder.find_last_of("\\/") + 1);
  return folder;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  HANDLE file =
      CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
      written == bytes.size();
  // The close comes first in the expression so that it also runs after a failed write.
  return CloseHandle(file) != 0 && ok;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input, OutputEnd output) {
  std::string line = Quote(program);
  for (const std::string& a : arguments) {
    line += ' ';
    line += Quote(a);
  }
  return RunCommandLine(program, line, input, output);
}

ProcessResult RunCommandLine(const std::string& program, const std::string& line,
                             const std::string& input, OutputEnd output) {
  HANDLE in_r, in_w, out_r, out_w, err_r, err_w;
  Pipe(in_r, in_w, false);
  Pipe(out_r, out_w, true);
  Pipe(err_r, err_w, true);
  if (output == OutputEnd::kClosed) {
    CloseHandle(out_r);
    out_r = nullptr;
  } else if (output == OutputEnd::kUnwritable) {
    // Swaps the pipe for a read-only handle: the child gets a valid output handle, but writes to
    // it are denied.
    CloseHandle(out_w);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    out_w = CreateFileW(Wide(program).c_str(), GENERIC_READ, FILE_SHARE_READ, &sa, OPEN_EXISTING, 0,
                        nullptr);
    if (out_w == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + program);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_r;
  si.hStdOutput = out_w;
  si.hStdError = err_w;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may modify the command line, so it needs a writable buffer.
  std::wstring wide_line = Wide(line);
  if (!CreateProcessW(Wide(program).c_str(), wide_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &si, &pi)) {
    throw std::runtime_error("cannot start " + program);
  }
  // The parent must drop its copies of the child's ends, or the drains would never finish and the
  // joins would hang.
  CloseHandle(in_r);
  CloseHandle(out_w);
  CloseHandle(err_w);
  ProcessResult result;
  // Draining starts before the input is written; otherwise parent and child could each block on a
  // full pipe.
  std::thread out([&] {
    if (out_r != nullptr) result.out = Drain(out_r);
  });
  std::thread err([&] { result.err = Drain(err_r); });
  DWORD written;
  if (!input.empty())
    WriteFile(in_w, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  // Gives the child end of file on its input; a child reading to the end would otherwise never
  // exit.
  CloseHandle(in_w);
  WaitForSingleObject(pi.hProcess, INFINITE);
  out.join();
  err.join();
  GetExitCodeProcess(pi.hProcess, &result.exitCode);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  if (out_r != nullptr) CloseHandle(out_r);
  CloseHandle(err_r);
  return result;
}

// An existing folder counts as success, an existing plain file doesn't.
bool MakeFolder(const std::string& path) {
  const std::wstring wide = Wide(path);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
