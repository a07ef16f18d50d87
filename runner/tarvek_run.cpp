// tarvek-run: starts a Windows program of the build under Wine the way a Linux tool is expected to
// behave, and owns its streams and its signals. The Wine environment and server are made ready by
// the caller (./tarvek); this program is the last step:
//
//   tarvek-run READY-FILE PROGRAM.exe [WORD...]
//
// - Input as Linux gives it: a standard input that is closed or a device that is no terminal
//   (/dev/null) is an empty input; one typed at a terminal reaches the program through a pipe,
//   a line at a time, so the terminal keeps its own editing and Ctrl-D ends it. A batch's FILE
//   that Windows cannot open by its name (a device, /dev/stdin, <(...), a FIFO, a name Windows
//   reserves such as nul.txt or cannot spell such as a:b.txt) is opened here and handed to the
//   program as its standard input. Which operand names the input comes from the harness's own
//   table of commands.
// - At a terminal the program's output and error lines come through one relay, in the order they
//   were written; after a Ctrl-C echoed as ^C, the next line starts a line of its own.
// - The first SIGINT, SIGTERM or SIGHUP is passed on to the program as an interrupt (Wine hands
//   SIGINT to it as Ctrl-C). The run then ends with status 130 (129 for SIGHUP), and with one line:
//   the program's own count of rows, or this program's line where the program could not say it
//   (interrupted while Wine was starting it).
// The words go to the program through a file (--arguments-from), each ended by a NUL byte: a
// Windows command line would recode them to the ANSI code page and is limited to 32767 characters.
// READY-FILE is created once this program holds its signals, so that the caller knows an interrupt
// from then on is this program's to report.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/harness/command_table.h"
#include "host/harness/exit_status.h"

namespace {

void Say(const std::string& line) {
  const std::string text = "tarvek: " + line + "\n";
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
  if (path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0) return false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || std::strchr("<>:\"|?*\\", c) != nullptr) return false;
    if (c >= 0x80) {
      // A well-formed UTF-8 sequence, else Windows cannot spell the name.
      const int more = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
      if (more < 0 || (c >= 0xE0 && c < 0xF0 && more != 2)) return false;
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
      for (char& ch : stem) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      static const char* const kReserved[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
      for (const char* r : kReserved)
        if (stem == r) return false;
      if (stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
          stem[3] >= '0' && stem[3] <= '9')
        return false;
    }
    from = slash + 1;
  }
  return true;
}

// Where the program's standard input comes from.
struct InputPlan {
  int fd = -1;        // the descriptor to give it as it is; -1: a pipe from this program
  bool pump = false;  // this program copies `from` into that pipe
  int from = -1;
};

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// A descriptor the program can read as Windows reads a file or a pipe: a regular file or a pipe
// as it is, anything else (a terminal, a device, a socket) through a pipe of this program's.
InputPlan PlanFor(int fd) {
  InputPlan plan;
  struct stat st{};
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

}  // namespace

int main(int argc, char** argv) {
  // Every signal that ends a run is taken here from the start: none can end this program before
  // it has said what happened.
  sigset_t stops;
  sigemptyset(&stops);
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&stops, s);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &stops, &before);
  // A shell starts a command in the background with SIGINT ignored; taken here, blocked, it waits.
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
  signal(SIGPIPE, SIG_IGN);
  // A closed standard stream is an empty one (no descriptor opened later may take its place).
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (!IsOpen(fd) && open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) return 1;
  }
  if (argc < 3) Fail("usage: tarvek-run READY-FILE PROGRAM.exe [WORD...]");
  if (const int ready = open(argv[1], O_WRONLY | O_CREAT | O_CLOEXEC, 0600); ready >= 0)
    close(ready);
  const std::string program = argv[2];
  const std::string shown = program.substr(program.find_last_of('/') + 1);
  std::vector<std::string> words = Words(argc - 3, argv + 3);

  // What the command reads, by the harness's own table; words it does not take are its to say.
  bool readsInput = false;
  InputPlan input;
  try {
    tarvek::host::Invocation run = tarvek::host::ParseCommandLine(
        words, tarvek::host::kCommandTable<tarvek::host::NoHandlers>);
    const int operand = run.command->inputOperand;
    if (operand != tarvek::host::CommandRow::kNoInput) {
      readsInput = true;
      const auto at = static_cast<std::size_t>(operand);
      if (at < run.operands.size() && run.operands[at] != "-") {
        const std::string& path = run.operands[at];
        struct stat st{};
        const bool regular = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        const int fd = regular && WindowsCanOpen(path) ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
          struct stat opened{};
          if (fstat(fd, &opened) == 0 && S_ISDIR(opened.st_mode)) {
            close(fd);  // the harness says it is a folder
          } else {
            input = PlanFor(fd);
            // The operand is the harness's standard input from here on: "-" in its place, in the
            // word that the parser takes as that operand.
            for (std::size_t i = 0; i < words.size(); ++i) {
              if (words[i] != path) continue;
              std::vector<std::string> changed = words;
              changed[i] = "-";
              const tarvek::host::Invocation again = tarvek::host::ParseCommandLine(
                  changed, tarvek::host::kCommandTable<tarvek::host::NoHandlers>);
              if (again.operands.size() > at && again.operands[at] == "-" &&
                  again.operands[0] == run.operands[0] && again.library == run.library) {
                words = changed;
                break;
              }
            }
          }
        }
      } else {
        input = PlanFor(STDIN_FILENO);
      }
    }
  } catch (const tarvek::host::HostError&) {
    // A word the harness does not take: it says so itself, with its own message and status.
  }
  if (!readsInput) {
    // A command that reads no input is given none: a terminal stays this shell's.
    input = PlanFor(STDIN_FILENO);
    if (input.pump || isatty(STDIN_FILENO)) input = InputPlan{};
  }

  // The words file, beside the program (the build folder), removed when the run ends.
  std::string wordsPath = program.substr(0, program.find_last_of('/') + 1) + ".words.XXXXXX";
  const int wordsFd = mkstemp(wordsPath.data());
  if (wordsFd < 0) Fail("cannot write the words for " + shown + ": " + std::strerror(errno));
  std::string all;
  for (const std::string& w : words) all += w + '\0';
  if (!Writes(wordsFd, all.data(), all.size())) {
    unlink(wordsPath.c_str());
    Fail("cannot write the words for " + shown + ": " + std::strerror(errno));
  }
  close(wordsFd);

  // At a terminal the program writes into pipes that this program relays: Wine's console would
  // draw with cursor codes and wrap at the terminal's width. Both streams at the same terminal
  // share one pipe, which keeps the order they were written in.
  const auto terminal = [](int fd, struct stat& st) {
    return isatty(fd) != 0 && fstat(fd, &st) == 0;
  };
  struct stat outStat{}, errStat{};
  const bool outTty = terminal(STDOUT_FILENO, outStat);
  const bool errTty = terminal(STDERR_FILENO, errStat);
  const bool shared = outTty && errTty && outStat.st_rdev == errStat.st_rdev;
  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, inPipe[2] = {-1, -1};
  if ((outTty && pipe2(outPipe, O_CLOEXEC) != 0) ||
      (errTty && !shared && pipe2(errPipe, O_CLOEXEC) != 0) ||
      (input.fd < 0 && pipe2(inPipe, O_CLOEXEC) != 0)) {
    unlink(wordsPath.c_str());
    Fail(std::string("cannot make the pipes for ") + shown + ": " + std::strerror(errno));
  }

  const pid_t child = fork();
  if (child < 0) {
    unlink(wordsPath.c_str());
    Fail(std::string("cannot start ") + shown + ": " + std::strerror(errno));
  }
  if (child == 0) {
    // A process group of its own: a Ctrl-C at the terminal reaches this program, which passes it
    // on once; and should this program end first, the program is interrupted too.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGINT);
    const int in = input.fd >= 0 ? input.fd : inPipe[0];
    dup2(in, STDIN_FILENO);
    if (outTty) dup2(outPipe[1], STDOUT_FILENO);
    if (errTty) dup2(shared ? outPipe[1] : errPipe[1], STDERR_FILENO);
    signal(SIGPIPE, SIG_DFL);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    const std::string from = "Z:" + wordsPath;
    execlp("wine", "wine", program.c_str(), tarvek::host::kArgumentsFrom, from.c_str(),
           static_cast<char*>(nullptr));
    const std::string why = std::string("tarvek: cannot start wine: ") + std::strerror(errno) + "\n";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, why.data(), why.size());
    _exit(127);
  }
  if (input.fd >= 0 && input.fd != STDIN_FILENO) close(input.fd);
  if (inPipe[0] >= 0) close(inPipe[0]);
  if (outPipe[1] >= 0) close(outPipe[1]);
  if (errPipe[1] >= 0) close(errPipe[1]);
  // An input that is empty ends at once; a pumped one when its source does.
  if (inPipe[1] >= 0 && !input.pump) {
    close(inPipe[1]);
    inPipe[1] = -1;
  }

  const int signals = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
  int stopSignal = 0;        // the first signal that asked the run to end
  bool newLineFirst = false;  // a ^C was echoed at the terminal
  bool terminalGone = false;  // after SIGHUP, or a write to the terminal failed
  bool exited = false;
  int status = 0;
  int lastByte = '\n';
  std::string pending;  // pumped input the program has not taken yet

  const auto relay = [&](int from, int to) {
    char block[65536];
    const ssize_t n = read(from, block, sizeof block);
    if (n <= 0) return n == 0 || (errno != EINTR && errno != EAGAIN) ? false : true;
    if (terminalGone) return true;
    if (newLineFirst) {
      newLineFirst = false;
      if (!Writes(to, "\n", 1)) terminalGone = true;
    }
    if (!terminalGone && !Writes(to, block, static_cast<std::size_t>(n))) terminalGone = true;
    if (to == STDOUT_FILENO || shared) lastByte = block[n - 1];
    return true;
  };

  while (true) {
    std::vector<pollfd> fds;
    fds.push_back({signals, POLLIN, 0});
    if (outPipe[0] >= 0) fds.push_back({outPipe[0], POLLIN, 0});
    if (errPipe[0] >= 0) fds.push_back({errPipe[0], POLLIN, 0});
    // The input is read only while the program runs and has taken what came before.
    if (input.pump && inPipe[1] >= 0 && !exited) {
      if (pending.empty())
        fds.push_back({input.from, POLLIN, 0});
      else
        fds.push_back({inPipe[1], POLLOUT, 0});
    }
    if (exited && outPipe[0] < 0 && errPipe[0] < 0) break;
    // Once the program has ended, its streams are drained; a process of Wine's that holds them
    // open longer is not waited for.
    const int timeout = exited ? 2000 : -1;
    const int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) break;
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == signals) {
        signalfd_siginfo info{};
        while (read(signals, &info, sizeof info) == sizeof info) {
          const int s = static_cast<int>(info.ssi_signo);
          if (s == SIGCHLD) {
            int w = 0;
            if (waitpid(child, &w, WNOHANG) == child) {
              exited = true;
              status = w;
            }
            continue;
          }
          if (stopSignal != 0) continue;  // a second interrupt changes nothing
          stopSignal = s;
          if (s == SIGHUP) terminalGone = true;
          // A Ctrl-C typed at the terminal was echoed there as ^C: where that was at the start of
          // a line, the next output starts a line of its own (inside a row, the row ends it).
          if (s == SIGINT && info.ssi_code == SI_KERNEL && (outTty || errTty) && lastByte == '\n')
            newLineFirst = true;
          if (!exited) kill(child, SIGINT);
        }
      } else if (p.fd == outPipe[0]) {
        if (!relay(outPipe[0], STDOUT_FILENO)) {
          close(outPipe[0]);
          outPipe[0] = -1;
        }
      } else if (p.fd == errPipe[0]) {
        if (!relay(errPipe[0], STDERR_FILENO)) {
          close(errPipe[0]);
          errPipe[0] = -1;
        }
      } else if (p.fd == input.from) {
        char block[65536];
        const ssize_t n = read(input.from, block, sizeof block);
        if (n > 0) {
          pending.assign(block, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          close(inPipe[1]);
          inPipe[1] = -1;
        }
      } else if (p.fd == inPipe[1]) {
        const ssize_t n = write(inPipe[1], pending.data(), pending.size());
        if (n > 0) {
          pending.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
          close(inPipe[1]);  // the program no longer reads
          inPipe[1] = -1;
        }
      }
    }
  }
  if (!exited) {
    int w = 0;
    while (waitpid(child, &w, 0) < 0 && errno == EINTR) {
    }
    status = w;
  }
  unlink(wordsPath.c_str());

  // The status the shell gives a run that a signal ended: 130 for SIGINT, 129 for SIGHUP.
  const int interrupted = stopSignal == SIGHUP ? 129 : tarvek::host::kExitInterrupted;
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    if (stopSignal == 0) return code;
    // 130: the program stopped on the interrupt and said so itself, with its count of rows.
    if (code == tarvek::host::kExitInterrupted) return interrupted;
  } else if (stopSignal == 0) {
    Say(shown + " under Wine ended by signal " + std::to_string(WTERMSIG(status)));
    return 128 + WTERMSIG(status);
  }
  // Interrupted before the program could take it (Wine was starting it), or its end came with
  // the interrupt (an input or a reader that the same Ctrl-C ended).
  if (!terminalGone) {
    if (newLineFirst || (errTty && outTty && lastByte != '\n')) Writes(STDERR_FILENO, "\n", 1);
    Say("interrupted while running " + shown + " under Wine");
  }
  return interrupted;
}
