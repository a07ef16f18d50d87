#include "runner/wine.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/harness/portable/exit_status.h"
#include "runner/linux_io.h"

namespace tarvek::run {

RunnerState g_runner;

bool TakeStops() {
  signalfd_siginfo info{};
  while (g_runner.signals >= 0 && read(g_runner.signals, &info, sizeof info) == sizeof info) {
    if (info.ssi_signo != SIGCHLD && g_runner.stop == 0)
      g_runner.stop = static_cast<int>(info.ssi_signo);
  }
  return g_runner.stop != 0;
}

// The build folder is the one above this program's; the environment of its Wine runs is set from
// BUILD/wine-run.env (KEY=VALUE lines; lower-case keys name Wine's programs). `prefix`, when not
// empty, is the prefix in place of the build's.
void WineEnvironment(const std::string& prefix) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) Fail("cannot find where tarvek-run lies");
  std::string path(self, static_cast<std::size_t>(n));
  path.resize(path.find_last_of('/'));
  g_runner.build = path.substr(0, path.find_last_of('/'));
  const std::string file = g_runner.build + "/wine-run.env";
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
      g_runner.tools[key] = value;
    else
      setenv(key.c_str(), value.c_str(), 1);
  }
  std::fclose(f);
  if (!prefix.empty()) setenv("WINEPREFIX", prefix.c_str(), 1);
  // The Wine of Debian 13 crashes at start when TMPDIR is set at all.
  unsetenv("TMPDIR");
  for (const char* tool : {"wine", "wineserver", "wineboot"})
    if (g_runner.tools[tool].empty()) g_runner.tools[tool] = tool;
}

namespace {

// (set by WineEnvironment, from the build's environment file or --prefix)
std::string Prefix() {
  const char* prefix = std::getenv("WINEPREFIX");
  return prefix != nullptr ? prefix : "";
}

}  // namespace

// Runs a Wine tool with its streams on /dev/null (or `log`), and waits for it: a wineserver or a
// service of the prefix that inherited a caller's pipe or terminal would hold it open as long as
// it runs.
int Tool(const std::vector<std::string>& words, const std::string& log, bool stoppable) {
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
  // An interrupt ends the tool, and this program with it (see InterruptedWhile).
  int status = 0;
  while (true) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    pollfd p{g_runner.signals, POLLIN, 0};
    if (poll(&p, 1, 1000) < 0 && errno != EINTR) break;
    if (TakeStops() && stoppable) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int InterruptedWhile(const std::string& step) {
  if (g_runner.stop != SIGHUP) Say("interrupted while " + step);
  return 128 + g_runner.stop;
}

namespace {

// The folder a wineserver of the prefix works in, named after the prefix folder's device and
// inode: server-DEV-INO, under /tmp/.wine-UID.
std::string ServerName() {
  struct stat st = {};
  if (stat(Prefix().c_str(), &st) != 0) return "";
  char name[64];
  std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return name;
}

// The folders in which Wine keeps its servers' folders: /tmp/.wine-UID, or (as Debian's Wine does)
// a folder /tmp/wine-XXXXXX of its own making.
std::vector<std::string> ServerBases() {
  std::vector<std::string> bases{"/tmp/.wine-" + std::to_string(getuid())};
  if (DIR* tmp = opendir("/tmp")) {
    while (const dirent* e = readdir(tmp)) {
      if (!std::string_view(e->d_name).starts_with("wine-")) continue;
      bases.emplace_back("/tmp/");
      bases.back() += e->d_name;
    }
    closedir(tmp);
  }
  return bases;
}

// Whether a wineserver of the prefix runs: a wineserver holds a lock on the file "lock" in its
// folder for as long as it runs (and a second one refuses to start on seeing it).
bool ServerRuns(const std::string& server, pid_t* holder = nullptr) {
  if (server.empty()) return false;
  for (const std::string& base : ServerBases()) {
    std::string lock = base;
    lock += '/';
    lock += server;
    lock += "/lock";
    const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct flock held = {};
    held.l_type = F_WRLCK;
    held.l_whence = SEEK_SET;
    const bool locked = fcntl(fd, F_GETLK, &held) == 0 && held.l_type != F_UNLCK;
    close(fd);
    if (locked && holder != nullptr) *holder = held.l_pid;
    if (locked) return true;
  }
  return false;
}

// Removes the folder Wine made for the prefix's server (its socket and lock), which Wine leaves
// behind, unless a wineserver has begun to work in it meanwhile; the folder around it goes too
// once it is empty.
void RemoveTree(const std::string& path) {
  nftw(
      path.c_str(), [](const char* at, const struct stat*, int, FTW*) { return remove(at); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

// Ends the prefix's wineserver and every program of it (-k), and waits until it is gone (-w);
// false when an interrupt ended the wait (`stoppable`; else it is waited for all the same).
bool EndServer(bool stoppable = true) {
  return Tool({g_runner.tools["wineserver"], "-k"}, "", stoppable) >= 0 &&
         Tool({g_runner.tools["wineserver"], "-w"}, "", stoppable) >= 0;
}

void RemoveServerFolder(const std::string& server) {
  if (server.empty() || ServerRuns(server)) return;
  for (const std::string& base : ServerBases()) {
    std::string folder = base;
    folder += '/';
    folder += server;
    if (access(folder.c_str(), F_OK) != 0) continue;
    RemoveTree(folder);
    rmdir(base.c_str());  // only once it is empty
  }
}

}  // namespace

namespace {

// The commands' lock on the prefix's server (BUILD/.wine.lock), waited for: two commands at once
// take turns at starting a server, and a server folder is removed under it. -1 where it cannot be
// had; else the descriptor, to close.
int TakeLock() {
  const int lock =
      open((g_runner.build + "/.wine.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (lock >= 0) flock(lock, LOCK_EX);
  return lock;
}

}  // namespace

int TakeTurn(const std::string& name, int how, const std::string& waiting) {
  const int fd = open((g_runner.build + "/" + name).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -2;
  bool said = false;
  while (flock(fd, how | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      close(fd);
      return -2;
    }
    if (!said && !waiting.empty()) Say(waiting);
    said = true;
    pollfd p{g_runner.signals, POLLIN, 0};
    poll(&p, 1, 50);
    if (TakeStops()) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

int WatchServer() {
  pid_t holder = 0;
  if (!ServerRuns(ServerName(), &holder) || holder <= 0) return -1;
  return static_cast<int>(syscall(SYS_pidfd_open, holder, 0));
}

// Ends the prefix's wineserver and with it every Wine program of the prefix, waits until it is
// gone, and removes its folder. `wait`: once the checkout's running commands have ended.
int Stop(bool wait) {
  if (access(Prefix().c_str(), F_OK) != 0) return 0;
  const int commands =
      wait ? TakeTurn(kCommandsLock, LOCK_EX,
                      "waiting for the commands running in this checkout to end before stopping "
                      "its wineserver")
           : -2;
  if (commands == -1) return InterruptedWhile("waiting for the checkout's commands to end");
  const std::string server = ServerName();
  if (!EndServer()) return InterruptedWhile("stopping the wineserver");
  // Under the commands' lock, as the waiter does: a command that starts a server meanwhile keeps
  // its folder.
  const int turn = TakeLock();
  RemoveServerFolder(server);
  if (turn >= 0) close(turn);
  if (commands >= 0) close(commands);
  return 0;
}

namespace {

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
  if (!overlap)
    return Tool({g_runner.tools["wine"], "wineboot"}) < 0 ? InterruptedWhile("starting Wine") : 0;
  const pid_t pid = fork();
  if (pid < 0)
    return Tool({g_runner.tools["wine"], "wineboot"}) < 0 ? InterruptedWhile("starting Wine") : 0;
  if (pid == 0) {
    setsid();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    execlp(g_runner.tools["wine"].c_str(), "wine", "wineboot", static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int waited = 0; waited < 10000; waited += 5) {
    if (waitpid(pid, nullptr, WNOHANG) == pid || StartBegun()) return 0;
    pollfd p{g_runner.signals, POLLIN, 0};
    poll(&p, 1, 5);
    if (TakeStops()) return InterruptedWhile("starting Wine");
  }
  return 0;
}

// The mark that the prefix is whole, written last: a set-up cut short at any moment (an interrupt,
// a kill, a full disk) leaves a prefix without it, which the next command makes anew; so does one
// made by a set-up of other settings than these (the text in the mark).
std::string MadeMark() { return Prefix() + "/.tarvek-prefix-made"; }
constexpr std::string_view kMadeAs = "no crash dialog\n";

bool Made() {
  char text[64] = {};
  const int fd = open(MadeMark().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = read(fd, text, sizeof text);
  close(fd);
  return n == static_cast<ssize_t>(kMadeAs.size()) &&
         std::string_view(text, kMadeAs.size()) == kMadeAs;
}

// The prefix made whole where it has no mark: what a set-up cut short left of it (and any program
// still running in it) ended and removed first. Its own wineserver ends with the set-up, writing
// the registry, before the mark is made.
int MakePrefix() {
  if (Made()) return 0;
  DIR* folder = opendir(Prefix().c_str());
  bool empty = true;
  while (folder != nullptr && empty) {
    const dirent* e = readdir(folder);
    if (e == nullptr) break;
    empty = std::string_view(e->d_name) == "." || std::string_view(e->d_name) == "..";
  }
  if (folder != nullptr) closedir(folder);
  if (empty) {
    Say("setting up the Wine prefix " + Prefix() + " (once, a few seconds)");
  } else {
    Say("the Wine prefix " + Prefix() +
        " has no mark of a finished set-up (one cut short, or made by an older version); making "
        "it anew (a few seconds)");
    if (!EndServer()) return InterruptedWhile("setting up the Wine prefix");
    // (the server's folder is named after the prefix folder, which is made anew: it goes now)
    RemoveServerFolder(ServerName());
    RemoveTree(Prefix());
    if (mkdir(Prefix().c_str(), 0755) != 0 && errno != EEXIST)
      Fail("cannot make the Wine prefix " + Prefix() + ": " + std::strerror(errno));
  }
  const std::string log = g_runner.build + "/wineboot.log";
  int booted = Tool({g_runner.tools["wineboot"], "-i"}, log);
  // A program that crashes (a test's, a library's under a probe) gets its report from winedbg on
  // standard error and no dialog, whose desktop would hold the program's streams open for as
  // long as any other program of the prefix runs.
  if (booted == 0)
    booted = Tool({g_runner.tools["wine"], "reg", "add", R"(HKCU\Software\Wine\WineDbg)", "/v",
                   "ShowCrashDialog", "/t", "REG_DWORD", "/d", "0", "/f"},
                  log);
  // The set-up's server and programs end here, also after an interrupt, so that none goes on in
  // the prefix (-k; the server writes the registry as it goes).
  EndServer(false);
  RemoveServerFolder(ServerName());
  if (booted < 0 || TakeStops()) return InterruptedWhile("setting up the Wine prefix");
  if (booted != 0) {
    std::FILE* f = std::fopen(log.c_str(), "r");
    char line[4096];
    while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) std::fputs(line, stderr);
    if (f != nullptr) std::fclose(f);
    Say("could not set up the Wine prefix " + Prefix() + " (above: what Wine said)");
    return 1;
  }
  const int mark = open(MadeMark().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (mark < 0 || !Writes(mark, kMadeAs.data(), kMadeAs.size()) || fsync(mark) != 0) {
    Say("cannot mark the Wine prefix " + Prefix() + " as set up: " + std::strerror(errno));
    if (mark >= 0) close(mark);
    return 1;
  }
  close(mark);
  return 0;
}

}  // namespace

// A wineserver for the prefix, and the prefix ready. `linger`: seconds the server stays up after
// its last program, then ends by itself, and a waiter removes its folder; 0: until stopped. One
// that runs already (a test run's, another command's) is used as it is; two commands at once take
// turns here. `overlap`: see StartServices.
int Ready(int linger, bool overlap) {
  if (mkdir(Prefix().c_str(), 0755) != 0 && errno != EEXIST)
    Fail("cannot make the Wine prefix " + Prefix() + ": " + std::strerror(errno));
  const int lock = TakeLock();
  if (const int made = MakePrefix(); made != 0) {
    if (lock >= 0) close(lock);
    return made;
  }
  const std::string server = ServerName();
  int status = 0;
  if (!ServerRuns(server)) {
    if (Tool({g_runner.tools["wineserver"], linger > 0 ? "-p" + std::to_string(linger) : "-p"}) <
        0) {
      close(lock);
      return InterruptedWhile("starting the wineserver");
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
        // Under a name that says what it is, not the command's words (whose files are gone).
        sigset_t none_blocked;
        sigemptyset(&none_blocked);
        sigprocmask(SIG_SETMASK, &none_blocked, nullptr);
        execl("/proc/self/exe", "tarvek-run", kKeeperRoute, Prefix().c_str(),
              static_cast<char*>(nullptr));
        _exit(1);
      }
      if (waiter > 0) waitpid(waiter, nullptr, 0);
    }
    status = StartServices(overlap);
  }
  if (lock >= 0) close(lock);
  return status;
}

int KeepServer() {
  const std::string server = ServerName();
  Tool({g_runner.tools["wineserver"], "-w"});
  // Under the commands' lock, so that a server that the next command starts meanwhile in the same
  // folder is seen running and its folder kept.
  TakeLock();  // (held until this process ends)
  RemoveServerFolder(server);
  return 0;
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

}  // namespace tarvek::run
