// Runs a Windows program with its arguments and standard input, and collects its exit code,
// standard output and standard error, as a person's shell would see them.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
  unsigned long exitCode = 0;
  std::string out, err;
};

// Where the child's standard output goes: a pipe read to its end, a pipe whose reading end is
// closed at once (a reader that went away), or a file opened for reading only, so that every
// write fails (as into a full disk).
enum class OutputEnd { kRead, kClosed, kUnwritable };

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input = "", OutputEnd output = OutputEnd::kRead);
// The same with the command line as it is given, the program's name first, quoted or not.
ProcessResult RunCommandLine(const std::string& program, const std::string& line,
                             const std::string& input = "", OutputEnd output = OutputEnd::kRead);

// The folder of the running test program, with a trailing separator.
std::string ProgramFolder();

// A file by UTF-8 path (through the Unicode calls, so any folder name works); false on failure.
// It is read back by the harness's own tarvek::host::ReadWholeFile.
bool WriteWholeFile(const std::string& path, const std::string& bytes);
bool MakeFolder(const std::string& path);  // true when it is there afterwards
