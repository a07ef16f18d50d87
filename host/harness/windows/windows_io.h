// The harness's edges on Windows: the command line, paths, files and standard streams through the
// Unicode (...W) calls, with UTF-8 everywhere inside, so that any folder a user can name works
// and is shown as it was written; the output through WriteFile, so that a full disk and a closed
// pipe are seen.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/harness/portable/rows.h"

namespace tarvek::host {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// Whether the Linux runner started this program (runner_link.h): Linux's failures in Linux's
// words, and a cut row of an output file left for the runner to take off.
bool UnderLinuxRunner();

// The text of a Windows error code ("The specified module could not be found. (Windows error
// 126)"), its insert, if it has one, filled in with `subject` (a path). Under the Linux runner
// (runner_link.h) a failure that Linux caused is said in Linux's words instead ("No space left on
// device").
std::string WindowsErrorText(DWORD code, const std::string& subject = "");

// The path of `file` in the folder of the running program, where a plug-in is looked for first.
std::string BesideThisProgram(const char* file);

// The words after the program's name, in UTF-8. Windows hands a program its command line in
// UTF-16; taken back to UTF-8 it is the bytes a UTF-8 terminal typed, where the 8-bit argv of
// main() would be recoded to the ANSI code page. Bytes that were no UTF-8 arrive as U+FFFD and
// cannot be told apart, so "--arguments-from FILE" as the only two words carries words byte for
// byte: each ended by a NUL byte.
std::vector<std::string> CommandLineWords();

// A message on standard error, wrapped so: to a console through its Unicode call, else the bytes
// as they are.
void WriteErrorLine(const std::string& line);

// Standard output in large blocks; to a console through its Unicode call, so that any code page
// shows the text, else the bytes as they are.
class Output {
 public:
  static constexpr std::size_t kBlock = 1 << 18;

  Output();
  std::string& buffer() { return rows_.text(); }
  // The same buffer for a batch's rows, written in place.
  RowSink& rows() { return rows_; }
  // Throws PipeClosed when the reader went away, HostError(kExitOutput) when a write fails; the
  // buffer is empty afterwards either way.
  void Flush();

  // After a write failed: the bytes that the failed Flush held, and how many of them reached the
  // output before it failed.
  [[nodiscard]] std::string_view failed() const { return failed_; }
  [[nodiscard]] std::size_t landed() const { return landed_; }
  // Takes the last `bytes` written back off the output, when it is a file: a row that a failed
  // write cut. False when the output is no file or cannot be cut.
  bool CutBack(std::size_t bytes);

 private:
  HANDLE handle_;
  bool console_;
  std::string buffer_;
  RowSink rows_{buffer_};
  std::string failed_;
  std::size_t landed_ = 0;
};

// A file named by the user, or standard input ("-" or none).
class Input {
 public:
  explicit Input(const std::string* file);
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Reads up to `size` bytes (typed at a console: what was typed, in UTF-8) into `got`, which
  // holds them until the next read (the input's own buffer, filled once, not a new one per read);
  // false at the end of the input.
  bool Read(std::size_t size, std::string_view& got);
  // A terminal (a console): read and answered a line at a time.
  [[nodiscard]] bool interactive() const { return interactive_; }
  // A pipe or a terminal, whose next bytes may be a while in coming: what is answered so far is
  // written before each read, so that a person or a program feeding lines sees each answer.
  [[nodiscard]] bool waits() const { return waits_; }

 private:
  bool ReadTyped(std::size_t size, std::string_view& got);

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  wchar_t pendingHigh_ = 0;
  bool typedEnd_ = false;  // Ctrl-Z was typed
  bool owned_ = false;
  bool interactive_ = false;
  bool waits_ = false;
  std::string name_;
  std::string block_;
};

}  // namespace tarvek::host
