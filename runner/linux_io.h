// The Linux side of a run: this program's own messages, whole writes, the harness's words as it
// will read them, the names Windows opens as the files they are here, and where the program's
// standard input comes from.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarvek::run {

// "tarvek: LINE" on standard error, wrapped within 80 columns as the harness wraps its own; Fail
// says it and ends this program with status 1.
void Say(const std::string& line);
[[noreturn]] void Fail(const std::string& line);

// Writes all of `data`, through interruptions; false when the descriptor takes no more.
bool Writes(int fd, const char* data, std::size_t size);

// Closes a pipe end that this program still holds, and marks it closed: -1 is "none held".
void CloseHeld(int& fd);

// The words of the command line as the harness will read them; `--arguments-from FILE` as the
// only two words stands for the words in FILE.
std::vector<std::string> Words(int argc, char** argv);

// Whether Windows opens `path` by this name as the file it is here.
bool WindowsCanOpen(const std::string& path);

// Where the program's standard input comes from.
struct InputPlan {
  int fd = -1;        // the descriptor to give it as it is; -1: a pipe from this program
  bool pump = false;  // this program copies `from` into that pipe
  int from = -1;
};

bool IsOpen(int fd);

// A descriptor the program can read as Windows reads a file or a pipe: a regular file or a pipe
// as it is, anything else (a terminal, a device, a socket) through a pipe of this program's.
InputPlan PlanFor(int fd);

}  // namespace tarvek::run
