// Child processes with their three standard streams on pipes; output is drained on threads so a
// child that writes much never blocks on a full pipe.
#include "process.h"

#include <windows.h>

#include <stdexcept>
#include <thread>

namespace {

// Quotes one argument by the rules the C runtime uses to split a command line.
std::string Quote(const std::string& a) {
  // An empty argument must be quoted too, or it would vanish from the command line.
  if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
  std::string q = "\"";
  std::size_t backslashes = 0;
  for (char c : a) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: one backslash and a quote become three
    // backslashes and a quote, while backslashes before other characters stay as they are.
    q.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    q += c;
  }
  // The closing quote follows, so trailing backslashes are doubled to keep them from escaping it.
  q.append(backslashes * 2, '\\');
  return q + "\"";
}

std::string Drain(HANDLE h) {
  std::string data;
  // Each draining thread has its own 64 KiB buffer, kept off its stack.
  static thread_local char buffer[1 << 16];
  DWORD n;
  while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) data.append(buffer, n);
  return data;
}

// Both ends start out inheritable, then the parent's end is withdrawn. A child that inherited the
// write end of its own input would never see that input end.
void Pipe(HANDLE& read, HANDLE& write, bool parent_reads) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  if (!CreatePipe(&read, &write, &sa, 0)) throw std::runtime_error("CreatePipe failed");
  SetHandleInformation(parent_reads ? read : write, HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

std::string ProgramFolder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  folder.resize(folder.find_last_of("\\/") + 1);
  return folder;
}

// Starts the child, feeds it the input and returns once it has exited and both outputs are read to
// their end.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input) {
  HANDLE in_r, in_w, out_r, out_w, err_r, err_w;
  Pipe(in_r, in_w, false);
  Pipe(out_r, out_w, true);
  Pipe(err_r, err_w, true);
  std::string line = Quote(program);
  for (const std::string& a : arguments) {
    line += ' ';
    line += Quote(a);
  }
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_r;
  si.hStdOutput = out_w;
  si.hStdError = err_w;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &si, &pi)) {
    throw std::runtime_error("cannot start " + program);
  }
  // The child holds its own copies now. If the parent kept the write ends open, the draining reads
  // would never end.
  CloseHandle(in_r);
  CloseHandle(out_w);
  CloseHandle(err_w);
  ProcessResult result;
  // Draining starts before the input is written, or parent and child could block on each other's
  // full pipes.
  std::thread out([&] { result.out = Drain(out_r); });
  std::thread err([&] { result.err = Drain(err_r); });
  DWORD written;
  if (!input.empty())
    WriteFile(in_w, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  // Closing the write end is what tells the child its input is over, so it comes before the wait.
  CloseHandle(in_w);
  WaitForSingleObject(pi.hProcess, INFINITE);
  // The threads fill the result, so both must finish before it is returned.
  out.join();
  err.join();
  GetExitCodeProcess(pi.hProcess, &result.exitCode);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(out_r);
  CloseHandle(err_r);
  return result;
}
