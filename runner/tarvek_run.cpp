// tarvek-run: the way from Linux into Wine for a Windows build of this project. It owns the Wine
// environment of the build (its prefix lives in the build folder), the prefix's wineserver, and
// the streams and signals of the program it starts; ./tarvek, CTest and the tests all go through
// it. It lies in BUILD/bin beside the programs, and reads BUILD/wine-run.env, which CMake writes.
//
//   tarvek-run harness [WORD...]              tarvek-host.exe with WORD... for ./tarvek (below)
//   tarvek-run program PROGRAM [ARG...]       a program of the build with its arguments, its
//                                             streams as they are (CTest's emulator)
//   tarvek-run ready                          the wineserver up for TARVEK_WINESERVER_SECONDS (60)
//                                             after its last program, the prefix made on first use
//   tarvek-run start                          a wineserver that stays up until stopped (CTest)
//   tarvek-run [--prefix DIR] stop [--wait]   end the wineserver and every program of the prefix
//                                             (--wait: once the build's harness commands have
//                                             ended, as a test run stops)
//
// Each first word names a route into Wine. How the harness's route behaves as a Linux tool (its
// input, paths, relays, signals and status) is in runner/README.md.
//
// The parts: linux_io (messages, words, names and input as Linux gives them), wine (the build's
// Wine, its prefix and wineserver), harness_run (the harness's run along its jobs).
#include <fcntl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "host/harness/portable/exit_status.h"
#include "runner/harness_run.h"
#include "runner/linux_io.h"
#include "runner/wine.h"

using namespace tarvek::run;

namespace {

// Ends this program by the signal `s` (its default action, raised again), as a Linux program that
// an interrupt ends does: a shell then knows the command was interrupted, not that it handled it.
[[noreturn]] void EndBy(int s) {
  signal(s, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, s);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  kill(getpid(), s);
  _exit(128 + s);  // (should it not end this program)
}

int RunRoute(int argc, char** argv, const sigset_t& before) {
  std::string prefix;
  int first = 1;
  if (argc > 2 && std::string_view(argv[1]) == "--prefix") {
    prefix = argv[2];
    first = 3;
  }
  const std::string route = first < argc ? argv[first] : "";
  const auto usage = [] {
    Say("usage: tarvek-run harness [WORD...] | program PROGRAM [ARG...] | ready | start"
        " | [--prefix DIR] stop [--wait]");
    return tarvek::host::kExitUsage;
  };
  if (route == kKeeperRoute && first + 2 == argc) {
    WineEnvironment(argv[first + 1]);
    return KeepServer();
  }
  if (route != "stop" && !prefix.empty()) return usage();
  WineEnvironment(prefix);
  if (route == "stop" && first + 1 == argc) return Stop(false);
  if (route == "stop" && first + 2 == argc && std::string_view(argv[first + 1]) == "--wait")
    return Stop(true);
  if (route == "start" && first + 1 == argc) return Ready(0);
  if (route == "ready" && first + 1 == argc) return Ready(LingerSeconds());
  if (route == "program" && first + 2 <= argc) {
    // As CTest runs a test program: its arguments on its command line, its streams as they are.
    signal(SIGPIPE, SIG_DFL);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    std::vector<char*> words{const_cast<char*>(g_runner.tools["wine"].c_str())};
    for (int i = first + 1; i < argc; ++i) words.push_back(argv[i]);
    words.push_back(nullptr);
    execvp(words[0], words.data());
    Fail("cannot start " + g_runner.tools["wine"] + ": " + std::strerror(errno));
  }
  if (route != "harness") return usage();
  return RunHarness(Words(argc - first - 1, argv + first + 1), before);
}

}  // namespace

int main(int argc, char** argv) {
  // Every signal that ends a run is taken here from the start: none can end this program before
  // it has said what happened. One that the caller ignores stays ignored, here and in the
  // programs started from here, as a shell's background job keeps SIGINT ignored.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGCHLD);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction was = {};
    if (sigaction(s, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    signal(s, SIG_DFL);
    sigaddset(&stops, s);
  }
  sigset_t before;
  sigprocmask(SIG_BLOCK, &stops, &before);
  signal(SIGPIPE, SIG_IGN);
  g_runner.signals = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
  // A closed standard stream is an empty one (no descriptor opened later may take its place).
  const int standard[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  if (std::any_of(std::begin(standard), std::end(standard), [](int fd) {
        return !IsOpen(fd) && open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd;
      }))
    return 1;
  const int status = RunRoute(argc, argv, before);
  // The output closed here, not by the exit: the last close of a file that the shell truncated
  // writes it out (ext4 does so for a file rewritten in place), and an interrupt then is one the
  // run must still end by.
  close(STDOUT_FILENO);
  // An interrupt that came while a route ran and ended it: its line is said, its signal ends this.
  if (TakeStops()) EndBy(g_runner.stop);
  // The end is decided: from here to the exit any interrupt ends this program by its signal (the
  // shell that passed on a Ctrl-C takes a command that ends normally for one that handled it).
  sigdelset(&stops, SIGCHLD);
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  return status;
}
