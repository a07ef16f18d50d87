#include "runner/harness_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/harness/portable/command_table.h"
#include "host/harness/portable/exit_status.h"
#include "host/harness/portable/runner_link.h"
#include "host/harness/portable/text_forms.h"
#include "runner/linux_io.h"
#include "runner/wine.h"

namespace tarvek::run {
namespace {

namespace link = tarvek::host::runner_link;
using tarvek::host::CommandRow;
using tarvek::host::kCommandTable;
using tarvek::host::NoHandlers;

const char* const kShown = "tarvek-host.exe";

// --- the plan -------------------------------------------------------------------------------

// What the harness is given: its words as it will read them, and where its input comes from; or
// the status of a run that ends before Wine starts, its line said.
struct Plan {
  std::vector<std::string> words;
  InputPlan input;
  bool rows = false;  // the command writes rows (a batch), which an early end counts
  int status = -1;    // -1: the run goes on
};

// A failure said as the harness says its own: "tarvek-host: ...", wrapped as it wraps.
int SayAsHarness(int status, const std::string& message) {
  const std::string text = tarvek::host::WrappedMessage("tarvek-host: " + message);
  Writes(STDERR_FILENO, text.data(), text.size());
  return status;
}

// The entry script's jobs (TARVEK_JOBS), among the names the harness may suggest for a word it
// does not know.
std::vector<std::string_view> ScriptJobs() {
  std::vector<std::string_view> jobs;
  const char* const set = std::getenv("TARVEK_JOBS");
  const std::string_view list = set != nullptr ? set : "";
  for (std::size_t from = 0; from < list.size();) {
    const std::size_t blank = std::min(list.find(' ', from), list.size());
    if (blank > from) jobs.push_back(list.substr(from, blank - from));
    from = blank + 1;
  }
  return jobs;
}

// The input operand `path`, which the harness would open by its name: opened here first, so that
// it is the file of exactly that name (Wine's lookup would take another by case, by a trailing dot
// or by a short name) and a failure is said in Linux's words. A file that Windows cannot open by
// its name as the file it is here is handed to the harness as its standard input.
Plan PlanInputFile(Plan plan, const tarvek::host::Invocation& run, std::size_t at) {
  const std::string path = run.operands[at];
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    plan.status =
        SayAsHarness(tarvek::host::kExitInput, "cannot read " + path + ": " + std::strerror(errno));
    return plan;
  }
  struct stat st = {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    plan.status = SayAsHarness(tarvek::host::kExitInput,
                               "cannot read " + path + ": " + std::strerror(EISDIR));
    return plan;
  }
  if (S_ISREG(st.st_mode) && WindowsCanOpen(path)) {
    close(fd);
    return plan;
  }
  plan.input = PlanFor(fd);
  // The operand is the harness's standard input from here on: "-" in its place, in the word that
  // the parser takes as that operand.
  for (std::size_t i = 0; i < plan.words.size(); ++i) {
    if (plan.words[i] != path) continue;
    std::vector<std::string> changed = plan.words;
    changed[i] = "-";
    const tarvek::host::Invocation again =
        tarvek::host::ParseCommandLine(changed, kCommandTable<NoHandlers>);
    if (again.operands.size() > at && again.operands[at] == "-" &&
        again.operands[0] == run.operands[0] && again.library == run.library) {
      plan.words = std::move(changed);
      break;
    }
  }
  return plan;
}

// The words judged by the harness's own table before Wine starts (a word it does not take is said
// here as the harness says it); the library, the input and the output checked in the order the
// harness meets them, each failure in Linux's words.
Plan PlanRun(std::vector<std::string> words) {
  Plan plan;
  plan.words = std::move(words);
  try {
    const tarvek::host::Invocation run =
        tarvek::host::ParseCommandLine(plan.words, kCommandTable<NoHandlers>, ScriptJobs());
    struct stat st = {};
    if (!run.library.empty() && stat(run.library.c_str(), &st) != 0) {
      plan.status = SayAsHarness(tarvek::host::kExitLibrary,
                                 "cannot load " + run.library + ": " + std::strerror(errno));
      return plan;
    }
    // A library is read as a file: a device or a pipe would never end (or read as nothing).
    const char* odd = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                      : S_ISFIFO(st.st_mode)                     ? "a named pipe (FIFO)"
                      : S_ISSOCK(st.st_mode)                     ? "a socket"
                                                                 : nullptr;
    if (!run.library.empty() && odd != nullptr) {
      plan.status = SayAsHarness(tarvek::host::kExitLibrary,
                                 "cannot load " + run.library + ": it is " + odd + ", not a file");
      return plan;
    }
    const std::size_t at = run.command->inputOperand;
    plan.rows = at != CommandRow::kNoInput;
    if (at == CommandRow::kNoInput) {
      // A command that reads no input is given none: a terminal stays this shell's.
      plan.input = PlanFor(STDIN_FILENO);
      if (plan.input.pump || isatty(STDIN_FILENO)) plan.input = InputPlan{};
    } else if (at < run.operands.size() && run.operands[at] != "-") {
      plan = PlanInputFile(std::move(plan), run, at);
      if (plan.status >= 0) return plan;
    } else {
      plan.input = PlanFor(STDIN_FILENO);
    }
  } catch (const tarvek::host::HostError& e) {
    plan.status = SayAsHarness(e.exitCode, e.what());
    return plan;
  }
  const int mode = fcntl(STDOUT_FILENO, F_GETFL);
  if (mode >= 0 && (mode & O_ACCMODE) == O_RDONLY) {
    if (plan.input.fd >= 0 && plan.input.fd != STDIN_FILENO) close(plan.input.fd);
    plan.status = SayAsHarness(tarvek::host::kExitOutput,
                               std::string("cannot write the output: ") + std::strerror(EBADF) +
                                   (plan.rows ? "; the output holds 0 whole rows" : ""));
  }
  return plan;
}

// --- the start ------------------------------------------------------------------------------

// The program under Wine and what this program holds of it.
struct Started {
  pid_t child = -1;
  std::string wordsPath;   // the words, each ended by a NUL byte (--arguments-from)
  std::string statusPath;  // the status record (runner_link.h)
  InputPlan input;
  int inPipe = -1;   // the write end of the program's input, when this program pumps it
  int outPipe = -1;  // the read ends of its output and error at a terminal, relayed
  int errPipe = -1;
  bool outTty = false;
  bool outPiped = false;  // the output is a pipe or socket: relayed in whole rows only
  bool errTty = false;
  bool shared = false;  // both streams are one terminal: one pipe, in the order written
  off_t outStart = -1;  // where this run's output begins in the file it goes to; -1: no file
};

void RemoveFiles(const Started& s) {
  if (!s.wordsPath.empty()) unlink(s.wordsPath.c_str());
  if (!s.statusPath.empty()) unlink(s.statusPath.c_str());
}

[[noreturn]] void FailStarting(const Started& s, const std::string& what) {
  RemoveFiles(s);
  Fail(what + " " + kShown + ": " + std::strerror(errno));
}

// The words file and the status file, beside the program (the build folder), removed when the
// run ends; at a terminal, pipes for the program's output and error (Wine's console would draw
// with cursor codes and wrap at the terminal's width); the program started in a process group of
// its own, with its words and its status file named, and failures in Linux's words.
Started Start(const Plan& plan, const sigset_t& before) {
  Started s;
  s.input = plan.input;
  s.wordsPath = g_runner.build + "/.words.XXXXXX";
  s.statusPath = g_runner.build + "/.status.XXXXXX";
  const int wordsFd = mkstemp(s.wordsPath.data());
  if (wordsFd < 0) {
    s.wordsPath.clear();
    s.statusPath.clear();
    FailStarting(s, "cannot write the words for");
  }
  const int statusFd = mkstemp(s.statusPath.data());
  if (statusFd < 0) {
    s.statusPath.clear();
    FailStarting(s, "cannot make the status file for");
  }
  close(statusFd);
  std::string all;
  for (const std::string& w : plan.words) all += w + '\0';
  if (!Writes(wordsFd, all.data(), all.size())) FailStarting(s, "cannot write the words for");
  close(wordsFd);

  const auto terminal = [](int fd, struct stat& st) {
    return isatty(fd) != 0 && fstat(fd, &st) == 0;
  };
  struct stat outStat = {};
  struct stat errStat = {};
  if (fstat(STDOUT_FILENO, &outStat) == 0 && S_ISREG(outStat.st_mode)) {
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    s.outStart =
        flags >= 0 && (flags & O_APPEND) != 0 ? outStat.st_size : lseek(STDOUT_FILENO, 0, SEEK_CUR);
  }
  s.outTty = terminal(STDOUT_FILENO, outStat);
  // A pipe cannot be cut back: one the program writes itself would keep the start of a row that
  // a kill cut short.
  s.outPiped = !s.outTty && fstat(STDOUT_FILENO, &outStat) == 0 &&
               (S_ISFIFO(outStat.st_mode) || S_ISSOCK(outStat.st_mode));
  s.errTty = terminal(STDERR_FILENO, errStat);
  s.shared = s.outTty && s.errTty && outStat.st_rdev == errStat.st_rdev;
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int in[2] = {-1, -1};
  if (((s.outTty || s.outPiped) && pipe2(out, O_CLOEXEC) != 0) ||
      (s.errTty && !s.shared && pipe2(err, O_CLOEXEC) != 0) ||
      (s.input.fd < 0 && pipe2(in, O_CLOEXEC) != 0))
    FailStarting(s, "cannot make the pipes for");

  s.child = fork();
  if (s.child < 0) FailStarting(s, "cannot start");
  if (s.child == 0) {
    // A process group of its own: a Ctrl-C at the terminal reaches this program, which passes it
    // on once; and should this program end first, the program is interrupted too.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGINT);
    dup2(s.input.fd >= 0 ? s.input.fd : in[0], STDIN_FILENO);
    if (s.outTty || s.outPiped) dup2(out[1], STDOUT_FILENO);
    if (s.errTty) dup2(s.shared ? out[1] : err[1], STDERR_FILENO);
    signal(SIGPIPE, SIG_DFL);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    setenv(link::kStatusFileVariable, ("Z:" + s.statusPath).c_str(), 1);
    setenv(link::kLinuxRunnerVariable, "1", 1);
    const std::string from = "Z:" + s.wordsPath;
    const std::string program = g_runner.build + "/bin/" + kShown;
    execlp(g_runner.tools["wine"].c_str(), "wine", program.c_str(), tarvek::host::kArgumentsFrom,
           from.c_str(), static_cast<char*>(nullptr));
    const std::string why =
        std::string("tarvek: cannot start wine: ") + std::strerror(errno) + "\n";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, why.data(), why.size());
    _exit(127);
  }
  if (s.input.fd >= 0 && s.input.fd != STDIN_FILENO) close(s.input.fd);
  CloseHeld(in[0]);
  CloseHeld(out[1]);
  CloseHeld(err[1]);
  // (fewer turns between the program and this relay for a batch's output)
  if (s.outPiped) fcntl(out[0], F_SETPIPE_SZ, 1 << 20);
  s.outPipe = out[0];
  s.errPipe = err[0];
  s.inPipe = in[1];
  // An input that is empty ends at once; a pumped one when its source does.
  if (!s.input.pump) CloseHeld(s.inPipe);
  return s;
}

// What the status file says now.
int RecordNow(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return link::kNothingYet;
  char bytes[link::kRecordSize] = {};
  const ssize_t n = read(fd, bytes, sizeof bytes);
  close(fd);
  return link::ReadRecord(std::string_view(bytes, n > 0 ? static_cast<std::size_t>(n) : 0));
}

// --- the relay ------------------------------------------------------------------------------

// How the program's run went, as the relay saw it.
struct Relayed {
  int wait = 0;               // the program's wait status, as Wine gave it
  bool newLineFirst = false;  // a ^C was echoed at the start of a line of the terminal
  bool terminalGone = false;  // after SIGHUP, or a write to the terminal failed
  int lastByte = '\n';        // the last byte relayed to the terminal's output
  std::uint64_t lines = 0;    // the lines relayed whole to the output
  std::string tail;           // into a pipe: the start of a line not yet ended, held back
  int outError = 0;           // into a pipe: why a write failed (EPIPE: its reader went away)
  bool serverGone = false;    // the wineserver ended while the program ran: this ended the program
};

// Passes the first interrupt on: stopped while its status file is read, a program whose command
// runs takes it as Ctrl-C; one that Wine is still starting is ended outright (a SIGINT then can
// break Wine's own start-up), having written nothing yet. The stop is waited for a moment at
// most; an end is left to be reaped by the relay.
void PassOn(const Started& s) {
  kill(s.child, SIGSTOP);
  for (int waited = 0; waited < 2000; waited += 5) {
    siginfo_t state{};
    if (waitid(P_PID, static_cast<id_t>(s.child), &state, WSTOPPED | WEXITED | WNOHANG | WNOWAIT) ==
            0 &&
        state.si_pid == s.child)
      break;
    poll(nullptr, 0, 5);
  }
  kill(s.child, RecordNow(s.statusPath) == link::kNothingYet ? SIGKILL : SIGINT);
  kill(s.child, SIGCONT);
}

// Output into a pipe, passed on up to the end of its last whole line; the rest is held until its
// line ends or the run does. False once the pipe takes no more (its reader went away): the
// program's next write then fails, as it would into that pipe.
bool Pass(const char* block, std::size_t size, Relayed& r) {
  const auto* last = static_cast<const char*>(memrchr(block, '\n', size));
  if (last == nullptr) {
    r.tail.append(block, size);
    return true;
  }
  const auto end = static_cast<std::size_t>(last - block) + 1;
  const bool written = (r.tail.empty() || Writes(STDOUT_FILENO, r.tail.data(), r.tail.size())) &&
                       Writes(STDOUT_FILENO, block, end);
  if (!written) {
    r.outError = errno;
    r.tail.clear();
    return false;
  }
  r.lines += static_cast<std::uint64_t>(std::count(block, block + end, '\n'));
  r.tail.assign(block + end, size - end);
  return true;
}

// The program's streams relayed to the terminal and its input pumped, until it has ended and its
// streams are drained; the first SIGINT, SIGTERM or SIGHUP passed on, and kept in g_runner.stop.
Relayed Relay(Started& s) {
  Relayed r;
  bool exited = false;
  std::string pending;  // pumped input the program has not taken yet
  // A program whose wineserver has gone may run on by itself without end (a batch asks nothing
  // of the server): it is ended then.
  int server = WatchServer();

  const auto relay = [&](int from, int to) {
    char block[65536];
    const ssize_t n = read(from, block, sizeof block);
    if (n <= 0) return n < 0 && (errno == EINTR || errno == EAGAIN);
    if (from == s.outPipe && s.outPiped) return Pass(block, static_cast<std::size_t>(n), r);
    if (to == STDOUT_FILENO)
      r.lines += static_cast<std::uint64_t>(std::count(block, block + n, '\n'));
    if (r.terminalGone) return true;
    if (r.newLineFirst) {
      r.newLineFirst = false;
      if (!Writes(to, "\n", 1)) r.terminalGone = true;
    }
    if (!r.terminalGone && !Writes(to, block, static_cast<std::size_t>(n))) r.terminalGone = true;
    if (to == STDOUT_FILENO || s.shared) r.lastByte = static_cast<unsigned char>(block[n - 1]);
    return true;
  };
  const auto signalled = [&](const signalfd_siginfo& info) {
    const int sig = static_cast<int>(info.ssi_signo);
    if (sig == SIGCHLD) {
      int w = 0;
      if (!exited && waitpid(s.child, &w, WNOHANG) == s.child) {
        exited = true;
        r.wait = w;
      }
      return;
    }
    if (g_runner.stop != 0) return;  // a second interrupt changes nothing
    g_runner.stop = sig;
    // A closed terminal takes the relays' reader with it; a file or pipe is still there.
    if (sig == SIGHUP && (s.outTty || s.errTty)) r.terminalGone = true;
    // A Ctrl-C typed at the terminal was echoed there as ^C: where that was at the start of a
    // line, the next output starts a line of its own (inside a row, the row ends it).
    if (sig == SIGINT && info.ssi_code == SI_KERNEL && (s.outTty || s.errTty) && r.lastByte == '\n')
      r.newLineFirst = true;
    if (!exited) PassOn(s);
  };

  while (true) {
    std::vector<pollfd> fds;
    fds.push_back({g_runner.signals, POLLIN, 0});
    if (server >= 0 && !exited) fds.push_back({server, POLLIN, 0});
    if (s.outPipe >= 0) fds.push_back({s.outPipe, POLLIN, 0});
    if (s.errPipe >= 0) fds.push_back({s.errPipe, POLLIN, 0});
    // The input is read only while the program runs and has taken what came before.
    if (s.input.pump && s.inPipe >= 0 && !exited)
      fds.push_back(pending.empty() ? pollfd{s.input.from, POLLIN, 0}
                                    : pollfd{s.inPipe, POLLOUT, 0});
    if (exited && s.outPipe < 0 && s.errPipe < 0) break;
    // Once the program has ended, its streams are drained; a process of Wine's that holds them
    // open longer is not waited for.
    const int ready = poll(fds.data(), fds.size(), exited ? 2000 : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) break;
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == server) {
        CloseHeld(server);
        if (!exited) {
          r.serverGone = true;
          kill(s.child, SIGKILL);
        }
      } else if (p.fd == g_runner.signals) {
        signalfd_siginfo info{};
        while (read(g_runner.signals, &info, sizeof info) == sizeof info) signalled(info);
      } else if (p.fd == s.outPipe) {
        if (!relay(s.outPipe, STDOUT_FILENO)) CloseHeld(s.outPipe);
      } else if (p.fd == s.errPipe) {
        if (!relay(s.errPipe, STDERR_FILENO)) CloseHeld(s.errPipe);
      } else if (p.fd == s.input.from) {
        char block[65536];
        const ssize_t n = read(s.input.from, block, sizeof block);
        if (n > 0) {
          pending.assign(block, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          CloseHeld(s.inPipe);
        }
      } else if (p.fd == s.inPipe) {
        const ssize_t n = write(s.inPipe, pending.data(), pending.size());
        if (n > 0) {
          pending.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
          CloseHeld(s.inPipe);  // the program no longer reads
        }
      }
    }
  }
  CloseHeld(s.inPipe);
  CloseHeld(server);
  if (!exited) {
    while (waitpid(s.child, &r.wait, 0) < 0 && errno == EINTR) {
    }
  }
  return r;
}

// --- the end --------------------------------------------------------------------------------

// An output file that the run left inside a row (a failed write, a kill) is cut back to the
// rows it holds whole: to the end of the last line this run wrote. (Wine cannot cut the file of a
// standard handle it made of a Linux descriptor.) Returns the lines this run wrote whole, or -1
// where the output is no file of which that can be said.
std::int64_t CutToWholeLines(off_t from) {
  struct stat st = {};
  if (from < 0 || fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  if (st.st_size <= from) return 0;
  const int fd = open("/proc/self/fd/1", O_RDONLY | O_CLOEXEC);  // (the same file, to read)
  if (fd < 0) return -1;
  off_t end = st.st_size;
  std::int64_t lines = 0;
  bool ended = false;  // the last whole line's end is found; the lines before it are counted
  char block[65536];
  for (off_t to = st.st_size; to > from;) {
    const off_t at = std::max<off_t>(from, to - static_cast<off_t>(sizeof block));
    const ssize_t n = pread(fd, block, static_cast<std::size_t>(to - at), at);
    if (n <= 0) {
      close(fd);
      return -1;
    }
    const auto size = static_cast<std::size_t>(n);
    if (!ended) {
      const auto* newline = static_cast<const char*>(memrchr(block, '\n', size));
      if (newline != nullptr) {
        ended = true;
        end = at + (newline - block) + 1;
      } else {
        end = at;
      }
    }
    if (ended) lines += std::count(block, block + std::min<off_t>(n, end - at), '\n');
    to = at;
  }
  close(fd);
  if (end < st.st_size && ftruncate(STDOUT_FILENO, end) != 0) return -1;
  return lines;
}

// Whether the harness ends with `status` (see exit_status.h).
bool Documented(int status) {
  return std::any_of(std::begin(tarvek::host::kExitStatuses), std::end(tarvek::host::kExitStatuses),
                     [&](const tarvek::host::ExitStatus& e) { return e.status == status; });
}

// What the output holds of a batch that ended early, for its line: its whole rows, the start of
// a row cut off (in a file, or held back from a pipe); nothing where that cannot be told.
std::string Kept(const Plan& plan, const Started& s, const Relayed& r) {
  if (!plan.rows) return "";
  const std::int64_t lines =
      s.outTty || s.outPiped ? static_cast<std::int64_t>(r.lines) : CutToWholeLines(s.outStart);
  if (lines < 0) return "";
  return "; the output holds " + std::to_string(lines) +
         (lines == 1 ? " whole row" : " whole rows");
}

// The status of the run and at most one line. The run is the harness's own only where it wrote
// down how it ended (it stands for Wine's status, which may be 0 for anything); every other end
// is a failure that says how it came and what the output holds, whatever Wine gave. After an
// interrupt, nothing more where the program said its own line, else this program's.
int End(const Plan& plan, const Started& s, Relayed& r) {
  const int record = RecordNow(s.statusPath);
  RemoveFiles(s);
  const int code = WIFEXITED(r.wait) ? WEXITSTATUS(r.wait) : -1;
  const int interrupted = 128 + g_runner.stop;
  if (record >= 0) {
    // Its last line as it wrote it (a run of its own ends its rows).
    if (!r.tail.empty() && !Writes(STDOUT_FILENO, r.tail.data(), r.tail.size())) r.outError = errno;
    if (g_runner.stop == 0 && r.outError != 0 && record != tarvek::host::kExitInterrupted) {
      if (r.outError == EPIPE) return tarvek::host::kExitPipeClosed;
      Say(std::string("cannot write the output: ") + std::strerror(r.outError));
      return tarvek::host::kExitOutput;
    }
    if (g_runner.stop == 0) return record;
    // 130: the program stopped on the interrupt and said so itself, with its count of rows.
    if (record == tarvek::host::kExitInterrupted) return interrupted;
  } else if (g_runner.stop == 0 && record == link::kNothingYet && code >= 0 && !Documented(code)) {
    // Wine's own failure to start it, or a library that ended the process itself.
    Say(std::string(kShown) + " under Wine ended with status " + std::to_string(code) +
        ", which it never gives of itself");
    return tarvek::host::kExitFailed;
  }
  const std::string kept = Kept(plan, s, r);
  if (g_runner.stop != 0) {
    // Interrupted before the program could take it (Wine was starting it), or its end came with
    // the interrupt (an input or a reader that the same Ctrl-C ended).
    if (!s.errTty || !r.terminalGone) {
      if (r.newLineFirst || (s.errTty && s.outTty && r.lastByte != '\n'))
        Writes(STDERR_FILENO, "\n", 1);
      Say(std::string("interrupted while running ") + kShown + " under Wine" + kept);
    }
    return interrupted;
  }
  if (r.serverGone) {
    Say(std::string(kShown) + " under Wine was ended before its run ended: its wineserver stopped" +
        kept);
    return tarvek::host::kExitCutShort;
  }
  if (WIFSIGNALED(r.wait)) {
    const int sig = WTERMSIG(r.wait);
    const char* name = sigabbrev_np(sig);
    Say(std::string(kShown) + " under Wine was killed by signal " + std::to_string(sig) +
        (name != nullptr ? std::string(" (SIG") + name + ")" : "") + " before its run ended" +
        kept);
    return 128 + sig;
  }
  // Ended without its own end: its wineserver stopped (./tarvek stop), or its Wine process ended
  // from outside; Wine may give any status then, 0 among them.
  Say(std::string(kShown) +
      " under Wine was ended from outside before its run ended (its "
      "wineserver stopped, or Wine ended it, giving status " +
      std::to_string(code) + ")" + kept);
  return tarvek::host::kExitCutShort;
}

}  // namespace

int RunHarness(std::vector<std::string> words, const sigset_t& before) {
  const Plan plan = PlanRun(std::move(words));
  if (plan.status >= 0) return plan.status;
  // Held while the run goes on (a test run's stop waits for it); closed by this program's exit.
  if (TakeTurn(kCommandsLock, LOCK_SH, "") == -1)
    return InterruptedWhile("waiting for the wineserver's stop");
  if (const int status = Ready(LingerSeconds(), true); status != 0) return status;
  // An interrupt that came while Wine was made ready, between its tools.
  if (TakeStops()) return InterruptedWhile("starting the wineserver");
  Started started = Start(plan, before);
  Relayed relayed = Relay(started);
  const int status = End(plan, started, relayed);
  if (status == tarvek::host::kExitOutput) CutToWholeLines(started.outStart);
  return status;
}

}  // namespace tarvek::run
