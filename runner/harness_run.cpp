#include "runner/harness_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/harness/command_table.h"
#include "host/harness/exit_status.h"
#include "host/harness/text_forms.h"
#include "runner/linux_io.h"
#include "runner/wine.h"

namespace tarvek::run {
namespace {

// What the harness's status file says: the four bytes it writes over its start, "run\n" while
// its command runs, then the status it ends with.
constexpr int kNotRunning = -1;  // (nothing yet: Wine is starting it)
constexpr int kRunning = -2;
int StatusRecord(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kNotRunning;
  char text[8] = {};
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n >= 4 && std::string_view(text, 4) == "run\n") return kRunning;
  char* end = nullptr;
  const long status = n > 0 ? std::strtol(text, &end, 10) : -1;
  if (end == nullptr || end == text || *end != '\n' || status < 0 || status > 255)
    return kNotRunning;
  return static_cast<int>(status);
}

}  // namespace

int RunHarness(std::vector<std::string> words, const sigset_t& before) {
  const std::string program = g_runner.build + "/bin/tarvek-host.exe";
  const std::string shown = "tarvek-host.exe";

  // The words are judged by the harness's own table before Wine starts: one it does not take is
  // said here as the harness says it (with the entry script's jobs, TARVEK_JOBS, among the names
  // it may suggest). What the command reads comes from the same table.
  std::vector<std::string_view> jobs;
  const char* const jobsSet = std::getenv("TARVEK_JOBS");
  const std::string_view jobList = jobsSet != nullptr ? jobsSet : "";
  for (std::size_t from = 0; from < jobList.size();) {
    const std::size_t blank = std::min(jobList.find(' ', from), jobList.size());
    if (blank > from) jobs.push_back(jobList.substr(from, blank - from));
    from = blank + 1;
  }
  bool readsInput = false;
  InputPlan input;
  try {
    tarvek::host::Invocation run = tarvek::host::ParseCommandLine(
        words, tarvek::host::kCommandTable<tarvek::host::NoHandlers>, jobs);
    if (run.command->inputOperand != tarvek::host::CommandRow::kNoInput) {
      readsInput = true;
      const std::size_t at = run.command->inputOperand;
      if (at < run.operands.size() && run.operands[at] != "-") {
        const std::string& path = run.operands[at];
        struct stat st {};
        const bool regular = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        const int fd =
            regular && WindowsCanOpen(path) ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
          struct stat opened {};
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
  } catch (const tarvek::host::HostError& e) {
    const std::string text = tarvek::host::WrappedMessage(std::string("tarvek-host: ") + e.what());
    Writes(STDERR_FILENO, text.data(), text.size());
    return e.exitCode;
  }
  if (!readsInput) {
    // A command that reads no input is given none: a terminal stays this shell's.
    input = PlanFor(STDIN_FILENO);
    if (input.pump || isatty(STDIN_FILENO)) input = InputPlan{};
  }

  if (const int status = Ready(LingerSeconds(), true); status != 0) return status;
  // An interrupt that came while Wine was made ready, between its tools.
  signalfd_siginfo early{};
  while (g_runner.stop == 0 && read(g_runner.signals, &early, sizeof early) == sizeof early) {
    if (early.ssi_signo != SIGCHLD) g_runner.stop = static_cast<int>(early.ssi_signo);
  }
  if (g_runner.stop != 0) return Interrupted("starting the wineserver");

  // The words file and the status file, beside the program (the build folder), removed when the
  // run ends. The program writes the status it ends with into the second: the status Wine gives
  // this program is not always that one once a thread of the program has run.
  std::string wordsPath = g_runner.build + "/.words.XXXXXX";
  std::string statusPath = g_runner.build + "/.status.XXXXXX";
  const int wordsFd = mkstemp(wordsPath.data());
  if (wordsFd < 0) Fail("cannot write the words for " + shown + ": " + std::strerror(errno));
  const int statusFd = mkstemp(statusPath.data());
  if (statusFd < 0) {
    unlink(wordsPath.c_str());
    Fail("cannot make the status file for " + shown + ": " + std::strerror(errno));
  }
  close(statusFd);
  const auto removeFiles = [&] {
    unlink(wordsPath.c_str());
    unlink(statusPath.c_str());
  };
  std::string all;
  for (const std::string& w : words) all += w + '\0';
  if (!Writes(wordsFd, all.data(), all.size())) {
    removeFiles();
    Fail("cannot write the words for " + shown + ": " + std::strerror(errno));
  }
  close(wordsFd);

  // At a terminal the program writes into pipes that this program relays: Wine's console would
  // draw with cursor codes and wrap at the terminal's width. Both streams at the same terminal
  // share one pipe, which keeps the order they were written in.
  const auto terminal = [](int fd, struct stat& st) {
    return isatty(fd) != 0 && fstat(fd, &st) == 0;
  };
  struct stat outStat {};
  struct stat errStat {};
  const bool outTty = terminal(STDOUT_FILENO, outStat);
  const bool errTty = terminal(STDERR_FILENO, errStat);
  const bool shared = outTty && errTty && outStat.st_rdev == errStat.st_rdev;
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  int inPipe[2] = {-1, -1};
  if ((outTty && pipe2(outPipe, O_CLOEXEC) != 0) ||
      (errTty && !shared && pipe2(errPipe, O_CLOEXEC) != 0) ||
      (input.fd < 0 && pipe2(inPipe, O_CLOEXEC) != 0)) {
    removeFiles();
    Fail(std::string("cannot make the pipes for ") + shown + ": " + std::strerror(errno));
  }

  const pid_t child = fork();
  if (child < 0) {
    removeFiles();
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
    setenv(tarvek::host::kStatusFileVariable, ("Z:" + statusPath).c_str(), 1);
    execlp(g_runner.tools["wine"].c_str(), "wine", program.c_str(), tarvek::host::kArgumentsFrom,
           from.c_str(), static_cast<char*>(nullptr));
    const std::string why =
        std::string("tarvek: cannot start wine: ") + std::strerror(errno) + "\n";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, why.data(), why.size());
    _exit(127);
  }
  if (input.fd >= 0 && input.fd != STDIN_FILENO) close(input.fd);
  CloseHeld(inPipe[0]);
  CloseHeld(outPipe[1]);
  CloseHeld(errPipe[1]);
  // An input that is empty ends at once; a pumped one when its source does.
  if (!input.pump) CloseHeld(inPipe[1]);

  const int signals = g_runner.signals;
  int stopSignal = 0;         // the first signal that asked the run to end
  bool newLineFirst = false;  // a ^C was echoed at the terminal
  bool terminalGone = false;  // after SIGHUP, or a write to the terminal failed
  bool exited = false;
  int status = 0;
  int lastByte = '\n';
  std::string pending;  // pumped input the program has not taken yet

  const auto relay = [&](int from, int to) {
    char block[65536];
    const ssize_t n = read(from, block, sizeof block);
    if (n <= 0) return n < 0 && (errno == EINTR || errno == EAGAIN);
    if (terminalGone) return true;
    if (newLineFirst) {
      newLineFirst = false;
      if (!Writes(to, "\n", 1)) terminalGone = true;
    }
    if (!terminalGone && !Writes(to, block, static_cast<std::size_t>(n))) terminalGone = true;
    if (to == STDOUT_FILENO || shared) lastByte = static_cast<unsigned char>(block[n - 1]);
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
          // A closed terminal takes the relays' reader with it; a file or pipe is still there.
          if (s == SIGHUP && (outTty || errTty)) terminalGone = true;
          // A Ctrl-C typed at the terminal was echoed there as ^C: where that was at the start of
          // a line, the next output starts a line of its own (inside a row, the row ends it).
          if (s == SIGINT && info.ssi_code == SI_KERNEL && (outTty || errTty) && lastByte == '\n')
            newLineFirst = true;
          if (!exited) {
            // Stopped while its status file is read: a program whose command runs takes the
            // interrupt as Ctrl-C; one that Wine is still starting is ended outright (a SIGINT
            // then can break Wine's own start-up), having written nothing yet.
            // (The stop is waited for a moment at most; an end is left to be reaped below.)
            kill(child, SIGSTOP);
            for (int waited = 0; waited < 2000; waited += 5) {
              siginfo_t state{};
              if (waitid(P_PID, static_cast<id_t>(child), &state,
                         WSTOPPED | WEXITED | WNOHANG | WNOWAIT) == 0 &&
                  state.si_pid == child)
                break;
              poll(nullptr, 0, 5);
            }
            if (StatusRecord(statusPath) == kNotRunning) {
              kill(child, SIGKILL);
            } else {
              kill(child, SIGINT);
            }
            kill(child, SIGCONT);
          }
        }
      } else if (p.fd == outPipe[0]) {
        if (!relay(outPipe[0], STDOUT_FILENO)) CloseHeld(outPipe[0]);
      } else if (p.fd == errPipe[0]) {
        if (!relay(errPipe[0], STDERR_FILENO)) CloseHeld(errPipe[0]);
      } else if (p.fd == input.from) {
        char block[65536];
        const ssize_t n = read(input.from, block, sizeof block);
        if (n > 0) {
          pending.assign(block, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          CloseHeld(inPipe[1]);
        }
      } else if (p.fd == inPipe[1]) {
        const ssize_t n = write(inPipe[1], pending.data(), pending.size());
        if (n > 0) {
          pending.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
          CloseHeld(inPipe[1]);  // the program no longer reads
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
  // The status the program wrote down as it ended, where it did: it stands for Wine's.
  if (const int written = StatusRecord(statusPath); written >= 0) status = W_EXITCODE(written, 0);
  removeFiles();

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
  if (!errTty || !terminalGone) {
    if (newLineFirst || (errTty && outTty && lastByte != '\n')) Writes(STDERR_FILENO, "\n", 1);
    Say("interrupted while running " + shown + " under Wine");
  }
  return interrupted;
}

}  // namespace tarvek::run
