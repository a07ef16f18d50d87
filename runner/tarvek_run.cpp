// tarvek-run: the way from Linux into Wine for a Windows build of this project. It owns the Wine
// environment of the build (its prefix lives in the build folder), the prefix's wineserver, and
// the streams and signals of the program it starts; ./tarvek, CTest and the tests all go through
// it. It lies in BUILD/bin beside the programs, and reads BUILD/wine-run.env, which CMake writes.
//
//   tarvek-run harness READY-FILE [WORD...]   tarvek-host.exe with WORD... for ./tarvek (below)
//   tarvek-run program PROGRAM [ARG...]       a program of the build with its arguments, its
//                                             streams as they are (CTest's emulator)
//   tarvek-run ready                          the wineserver up for TARVEK_WINESERVER_SECONDS (60)
//                                             after its last program, the prefix made on first use
//   tarvek-run start                          a wineserver that stays up until stopped (CTest)
//   tarvek-run [--prefix DIR] stop            end the wineserver and every program of the prefix
//
// harness, as a Linux tool is expected to behave:
// - Input as Linux gives it: a standard input that is closed or /dev/null is an empty input; one
//   typed at a terminal reaches the program through a pipe, a line at a time, so the terminal
//   keeps its own editing and Ctrl-D ends it. A batch's FILE that Windows cannot open by its name
//   (a device, /dev/stdin, <(...), a FIFO, a name Windows reserves such as nul.txt or cannot spell
//   such as a:b.txt) is opened here and handed to the program as its standard input. Which
//   operand names the input comes from the harness's own table of commands.
// - At a terminal the program's output and error lines come through one relay, in the order they
//   were written; a Ctrl-C echoed as ^C at the start of a line is followed by a new line.
// - The first SIGINT, SIGTERM or SIGHUP is passed on to the program as an interrupt (Wine hands
//   SIGINT to it as Ctrl-C). The run then ends with status 130 (129 for SIGHUP), and with one
//   line: the program's own count of rows, or this program's line where the program could not
//   say it (interrupted while Wine was starting it).
// - The words go to the program through a file (--arguments-from), each ended by a NUL byte: a
//   Windows command line would recode them to the ANSI code page and is limited to 32767
//   characters. READY-FILE is created once this program holds its signals, so that the caller
//   knows that an interrupt from then on is this program's to report.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/harness/command_table.h"
#include "host/harness/exit_status.h"
#include "host/harness/text_forms.h"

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
  struct stat st {};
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

// --- Wine ---------------------------------------------------------------------------------------

std::string g_build;  // the build folder
int g_signals = -1;   // the signals that end a run (and SIGCHLD), read as they come
int g_stop = 0;       // the first of them that came
std::map<std::string, std::string> g_tools;  // wine, wineserver, wineboot

// The build folder is the one above this program's; the environment of its Wine runs is set from
// BUILD/wine-run.env (KEY=VALUE lines; lower-case keys name Wine's programs). `prefix`, when not
// empty, is the prefix in place of the build's.
void WineEnvironment(const std::string& prefix) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) Fail("cannot find where tarvek-run lies");
  std::string path(self, static_cast<std::size_t>(n));
  path.resize(path.find_last_of('/'));
  g_build = path.substr(0, path.find_last_of('/'));
  const std::string file = g_build + "/wine-run.env";
  std::FILE* f = std::fopen(file.c_str(), "r");
  if (f == nullptr) Fail("cannot read " + file + ": " + std::strerror(errno));
  char line[4096];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    const std::string key = text.substr(0, equals);
    const std::string value = text.substr(equals + 1);
    if (std::islower(static_cast<unsigned char>(key[0])) != 0)
      g_tools[key] = value;
    else
      setenv(key.c_str(), value.c_str(), 1);
  }
  std::fclose(f);
  if (!prefix.empty()) setenv("WINEPREFIX", prefix.c_str(), 1);
  // The Wine of Debian 13 crashes at start when TMPDIR is set at all.
  unsetenv("TMPDIR");
  for (const char* tool : {"wine", "wineserver", "wineboot"})
    if (g_tools[tool].empty()) g_tools[tool] = tool;
}

// (set by WineEnvironment, from the build's environment file or --prefix)
std::string Prefix() {
  const char* prefix = std::getenv("WINEPREFIX");
  return prefix != nullptr ? prefix : "";
}

// Runs a Wine tool with its streams on /dev/null (or `log`), and waits for it: a wineserver or a
// service of the prefix that inherited a caller's pipe or terminal would hold it open as long as
// it runs.
int Tool(const std::vector<std::string>& words, const std::string& log = "") {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = open("/dev/null", O_RDONLY);
    const int out = log.empty() ? open("/dev/null", O_WRONLY)
                                : open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    std::vector<char*> argv(words.size() + 1, nullptr);
    std::transform(words.begin(), words.end(), argv.begin(),
                   [](const std::string& w) { return const_cast<char*>(w.c_str()); });
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // An interrupt ends the tool, and this program with it (see Interrupted).
  int status = 0;
  while (true) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    pollfd p{g_signals, POLLIN, 0};
    if (poll(&p, 1, 1000) < 0 && errno != EINTR) break;
    signalfd_siginfo info{};
    while (read(g_signals, &info, sizeof info) == sizeof info) {
      if (info.ssi_signo != SIGCHLD && g_stop == 0) g_stop = static_cast<int>(info.ssi_signo);
    }
    if (g_stop != 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The status for a run that an interrupt ended while it got Wine ready, with the line that says
// so (none after SIGHUP: the terminal is gone).
int Interrupted(const std::string& step) {
  if (g_stop == SIGHUP) return 129;
  Say("interrupted while " + step);
  return tarvek::host::kExitInterrupted;
}

// The folder a wineserver of the prefix works in, named after the prefix folder's device and
// inode: server-DEV-INO, under /tmp/.wine-UID.
std::string ServerName() {
  struct stat st {};
  if (stat(Prefix().c_str(), &st) != 0) return "";
  char name[64];
  std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return name;
}

// Whether a wineserver of the prefix runs: a process works in its folder.
bool ServerRuns(const std::string& server) {
  if (server.empty()) return false;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (const dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    char cwd[PATH_MAX];
    const std::string link = std::string("/proc/") + e->d_name + "/cwd";
    const ssize_t n = readlink(link.c_str(), cwd, sizeof cwd - 1);
    if (n <= 0) continue;
    const std::string_view where(cwd, static_cast<std::size_t>(n));
    if (where.size() > server.size() && where.substr(where.size() - server.size()) == server &&
        where[where.size() - server.size() - 1] == '/') {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

// Removes the folder Wine made for the prefix's server in /tmp (its socket and lock), which Wine
// leaves behind, unless a wineserver has begun to work in it meanwhile.
// Wine keeps it in /tmp/.wine-UID, or (as Debian's Wine does) in a folder /tmp/wine-XXXXXX of
// its own making; the folder around it goes too once it is empty.
void RemoveServerFolder(const std::string& server) {
  if (server.empty() || ServerRuns(server)) return;
  std::vector<std::string> bases{"/tmp/.wine-" + std::to_string(getuid())};
  if (DIR* tmp = opendir("/tmp")) {
    while (const dirent* e = readdir(tmp)) {
      if (!std::string_view(e->d_name).starts_with("wine-")) continue;
      bases.emplace_back("/tmp/");
      bases.back() += e->d_name;
    }
    closedir(tmp);
  }
  for (const std::string& base : bases) {
    std::string folder = base;
    folder += '/';
    folder += server;
    if (access(folder.c_str(), F_OK) != 0) continue;
    nftw(
        folder.c_str(),
        [](const char* path, const struct stat*, int, FTW*) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
    rmdir(base.c_str());  // only once it is empty
  }
}

// Ends the prefix's wineserver and with it every Wine program of the prefix, waits until it is
// gone, and removes its folder.
int Stop() {
  if (access(Prefix().c_str(), F_OK) != 0) return 0;
  const std::string server = ServerName();
  Tool({g_tools["wineserver"], "-k"});
  Tool({g_tools["wineserver"], "-w"});
  // Under the commands' lock, as the waiter does: a command that starts a server meanwhile keeps
  // its folder.
  const std::string lockPath = g_build + "/.wine.lock";
  const int turn = open(lockPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (turn >= 0) flock(turn, LOCK_EX);
  RemoveServerFolder(server);
  if (turn >= 0) close(turn);
  return 0;
}

// Whether a program of this prefix has begun the prefix's start: the first program of a new
// wineserver starts "wineboot.exe --init", which starts the services, and every later program
// waits for it rather than starting its own.
bool StartBegun() {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  const std::string prefix = "WINEPREFIX=" + Prefix();
  const auto read = [](const std::string& path) {
    std::string all;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return all;
    char block[4096];
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;)
      all.append(block, static_cast<std::size_t>(n));
    close(fd);
    return all;
  };
  bool begun = false;
  while (const dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string at = std::string("/proc/") + e->d_name;
    const std::string words = read(at + "/cmdline");
    if (words.find("wineboot.exe") == std::string::npos ||
        words.find(std::string("\0--init", 7)) == std::string::npos)
      continue;
    const std::string environment = '\0' + read(at + "/environ");
    if (environment.find('\0' + prefix + '\0') != std::string::npos) {
      begun = true;
      break;
    }
  }
  closedir(proc);
  return begun;
}

// The prefix's services started by a program with none of the caller's streams: a service started
// by the caller's own program would hold its terminal or pipe open for as long as it runs.
// `overlap`: return as soon as that start has begun, so that the caller's program starts beside
// it (it waits for the start, as Wine's programs do); else when it is done.
int StartServices(bool overlap) {
  if (!overlap) return Tool({g_tools["wine"], "wineboot"}) < 0 ? Interrupted("starting Wine") : 0;
  const pid_t pid = fork();
  if (pid < 0) return Tool({g_tools["wine"], "wineboot"}) < 0 ? Interrupted("starting Wine") : 0;
  if (pid == 0) {
    setsid();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    execlp(g_tools["wine"].c_str(), "wine", "wineboot", static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int waited = 0; waited < 10000; waited += 5) {
    if (waitpid(pid, nullptr, WNOHANG) == pid || StartBegun()) return 0;
    pollfd p{g_signals, POLLIN, 0};
    poll(&p, 1, 5);
    signalfd_siginfo info{};
    while (read(g_signals, &info, sizeof info) == sizeof info) {
      if (info.ssi_signo != SIGCHLD && g_stop == 0) g_stop = static_cast<int>(info.ssi_signo);
    }
    if (g_stop != 0) return Interrupted("starting Wine");
  }
  return 0;
}

// The prefix made on first use (its system folder, not its registry files, which a running
// wineserver writes only when it ends), and its services started (see StartServices).
int Boot(bool overlap) {
  const std::string log = g_build + "/wineboot.log";
  if (access((Prefix() + "/drive_c/windows/system32").c_str(), F_OK) != 0) {
    Say("setting up the Wine prefix " + Prefix() + " (once, a few seconds)");
    const int booted = Tool({g_tools["wineboot"], "-i"}, log);
    if (booted < 0) {
      // Made anew by the next command: half a prefix would pass for a whole one.
      Tool({g_tools["wineserver"], "-k"});
      nftw(
          Prefix().c_str(),
          [](const char* path, const struct stat*, int, FTW*) { return remove(path); }, 16,
          FTW_DEPTH | FTW_PHYS);
      return Interrupted("setting up the Wine prefix");
    }
    if (booted != 0) {
      std::FILE* f = std::fopen(log.c_str(), "r");
      char line[4096];
      while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) std::fputs(line, stderr);
      if (f != nullptr) std::fclose(f);
      Say("could not set up the Wine prefix " + Prefix() + " (above: wineboot's output)");
      return 1;
    }
    return 0;
  }
  return StartServices(overlap);
}

// A wineserver for the prefix, and the prefix ready. `linger`: seconds the server stays up after
// its last program, then ends by itself, and a waiter removes its folder; 0: until stopped. One
// that runs already (a test run's, another command's) is used as it is; two commands at once take
// turns here. `overlap`: see StartServices.
int Ready(int linger, bool overlap = false) {
  if (mkdir(Prefix().c_str(), 0755) != 0 && errno != EEXIST)
    Fail("cannot make the Wine prefix " + Prefix() + ": " + std::strerror(errno));
  const std::string lockPath = g_build + "/.wine.lock";
  const int lock = open(lockPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (lock >= 0) flock(lock, LOCK_EX);
  const std::string server = ServerName();
  int status = 0;
  if (!ServerRuns(server)) {
    if (Tool({g_tools["wineserver"], linger > 0 ? "-p" + std::to_string(linger) : "-p"}) < 0) {
      close(lock);
      return Interrupted("starting the wineserver");
    }
    if (linger > 0) {
      // The waiter, in a session of its own with no streams: it outlives this program.
      const pid_t waiter = fork();
      if (waiter == 0) {
        if (lock >= 0) close(lock);  // it is the commands' to take turns with, not the waiter's
        // None of the command's streams: a pipe or terminal it held would not end with the command.
        const int none = open("/dev/null", O_RDWR);
        if (none < 0) _exit(1);
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(none, fd);
        setsid();
        if (fork() != 0) _exit(0);
        Tool({g_tools["wineserver"], "-w"});
        // Under the commands' lock, so that a server that the next command starts meanwhile in
        // the same folder is seen running and its folder kept.
        const int turn = open(lockPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (turn >= 0) flock(turn, LOCK_EX);
        RemoveServerFolder(server);
        _exit(0);
      }
      if (waiter > 0) waitpid(waiter, nullptr, 0);
    }
    status = Boot(overlap);
  }
  if (lock >= 0) close(lock);
  return status;
}

int LingerSeconds() {
  const char* text = std::getenv("TARVEK_WINESERVER_SECONDS");
  if (text == nullptr || *text == '\0') return 60;
  char* end = nullptr;
  const long seconds = std::strtol(text, &end, 10);
  if (*end != '\0' || seconds < 1 || seconds > 86400) {
    Say(std::string("TARVEK_WINESERVER_SECONDS takes a whole number of seconds from 1 to 86400, "
                    "not '") +
        text + "'");
    std::exit(tarvek::host::kExitUsage);
  }
  return static_cast<int>(seconds);
}

int RunHarness(std::vector<std::string> words, const sigset_t& before);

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
  g_signals = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
  // A closed standard stream is an empty one (no descriptor opened later may take its place).
  const int standard[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  if (std::any_of(std::begin(standard), std::end(standard), [](int fd) {
        return !IsOpen(fd) && open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd;
      }))
    return 1;
  std::string prefix;
  int first = 1;
  if (argc > 2 && std::string_view(argv[1]) == "--prefix") {
    prefix = argv[2];
    first = 3;
  }
  const std::string job = first < argc ? argv[first] : "";
  const auto usage = [] {
    Say("usage: tarvek-run harness READY-FILE [WORD...] | program PROGRAM [ARG...] | ready | start"
        " | [--prefix DIR] stop");
    return tarvek::host::kExitUsage;
  };
  if (job != "stop" && !prefix.empty()) return usage();
  WineEnvironment(prefix);
  if (job == "stop" && first + 1 == argc) return Stop();
  if (job == "start" && first + 1 == argc) return Ready(0);
  if (job == "ready" && first + 1 == argc) return Ready(LingerSeconds());
  if (job == "program" && first + 2 <= argc) {
    // As CTest runs a test program: its arguments on its command line, its streams as they are.
    signal(SIGPIPE, SIG_DFL);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    std::vector<char*> words{const_cast<char*>(g_tools["wine"].c_str())};
    for (int i = first + 1; i < argc; ++i) words.push_back(argv[i]);
    words.push_back(nullptr);
    execvp(words[0], words.data());
    Fail("cannot start " + g_tools["wine"] + ": " + std::strerror(errno));
  }
  if (job != "harness" || first + 2 > argc) return usage();
  // From here on an interrupt is this program's to report.
  if (const int ready = open(argv[first + 1], O_WRONLY | O_CREAT | O_CLOEXEC, 0600); ready >= 0)
    close(ready);
  return RunHarness(Words(argc - first - 2, argv + first + 2), before);
}

namespace {

int RunHarness(std::vector<std::string> words, const sigset_t& before) {
  const std::string program = g_build + "/bin/tarvek-host.exe";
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
  while (g_stop == 0 && read(g_signals, &early, sizeof early) == sizeof early) {
    if (early.ssi_signo != SIGCHLD) g_stop = static_cast<int>(early.ssi_signo);
  }
  if (g_stop != 0) return Interrupted("starting the wineserver");

  // The words file, beside the program (the build folder), removed when the run ends.
  std::string wordsPath = g_build + "/.words.XXXXXX";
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
    execlp(g_tools["wine"].c_str(), "wine", program.c_str(), tarvek::host::kArgumentsFrom,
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

  const int signals = g_signals;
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
          if (!exited) kill(child, SIGINT);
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
  if (!errTty || !terminalGone) {
    if (newLineFirst || (errTty && outTty && lastByte != '\n')) Writes(STDERR_FILENO, "\n", 1);
    Say("interrupted while running " + shown + " under Wine");
  }
  return interrupted;
}

}  // namespace
