#include "runner/linux_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "host/harness/portable/command_line.h"
#include "host/harness/portable/exit_status.h"
#include "host/harness/portable/text_forms.h"

namespace tarvek::run {

void Say(const std::string& line) {
  const std::string text = tarvek::host::WrappedMessage("tarvek: " + line);
  [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
}

[[noreturn]] void Fail(const std::string& line) {
  Say(line);
  std::exit(1);
}

bool Writes(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Closes a pipe end that this program still holds, and marks it closed: -1 is "none held".
void CloseHeld(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The words of the command line as the harness will read them; `--arguments-from FILE` as the
// only two words stands for the words in FILE.
std::vector<std::string> Words(int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  if (words.size() != 2 || words[0] != tarvek::host::kArgumentsFrom) return words;
  const int fd = open(words[1].c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Say("cannot read " + words[1] + ": " + std::strerror(errno));
    std::exit(tarvek::host::kExitInput);
  }
  std::string all;
  char block[65536];
  for (ssize_t n; (n = read(fd, block, sizeof block)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Say("cannot read " + words[1] + ": " + std::strerror(errno));
      std::exit(tarvek::host::kExitInput);
    }
    all.append(block, static_cast<std::size_t>(n));
  }
  close(fd);
  words.clear();
  for (std::size_t from = 0; from < all.size();) {
    const std::size_t nul = all.find('\0', from);
    const std::size_t end = nul == std::string::npos ? all.size() : nul;
    words.push_back(all.substr(from, end - from));
    from = end + 1;
  }
  return words;
}

// Whether Windows opens `path` by this name as the file it is here: UTF-8, none of the characters
// Windows refuses in a name, no device name that Windows reserves in any folder (nul.txt is NUL),
// no name ending in a dot or blank, and nothing under /dev or /proc.
bool WindowsCanOpen(const std::string& path) {
  if (path.starts_with("/dev/") || path.starts_with("/proc/")) return false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || std::strchr("<>:\"|?*\\", c) != nullptr) return false;
    if (c >= 0x80) {
      // A well-formed UTF-8 sequence, else Windows cannot spell the name.
      int more = 0;  // the continuation bytes that must follow
      if (c >= 0xC2 && c < 0xE0) {
        more = 1;
      } else if (c >= 0xE0 && c < 0xF0) {
        more = 2;
      } else if (c >= 0xF0 && c < 0xF5) {
        more = 3;
      } else {
        return false;
      }
      for (int k = 1; k <= more; ++k) {
        if (i + static_cast<std::size_t>(k) >= path.size() ||
            (static_cast<unsigned char>(path[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80)
          return false;
      }
      i += static_cast<std::size_t>(more);
    }
  }
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    const std::string name = path.substr(from, slash - from);
    if (!name.empty() && name != "." && name != "..") {
      if (name.back() == '.' || name.back() == ' ') return false;
      std::string stem = name.substr(0, name.find('.'));
      while (!stem.empty() && stem.back() == ' ') stem.pop_back();
      std::transform(stem.begin(), stem.end(), stem.begin(), [](char ch) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      });
      static const char* const kReserved[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
      if (std::any_of(std::begin(kReserved), std::end(kReserved),
                      [&](const char* r) { return stem == r; }))
        return false;
      if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
          stem[3] >= '0' && stem[3] <= '9')
        return false;
    }
    from = slash + 1;
  }
  return true;
}

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// A descriptor the program can read as Windows reads a file or a pipe: a regular file or a pipe
// as it is, anything else (a terminal, a device, a socket) through a pipe of this program's.
InputPlan PlanFor(int fd) {
  InputPlan plan;
  struct stat st = {};
  if (!IsOpen(fd) || fstat(fd, &st) != 0) return plan;  // closed: an empty pipe
  if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) {
    plan.fd = fd;
    return plan;
  }
  // /dev/null and its like end at once; a terminal, a socket or another device is copied.
  if (S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3) return plan;
  plan.pump = true;
  plan.from = fd;
  return plan;
}

}  // namespace tarvek::run
