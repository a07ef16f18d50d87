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
//   SIGINT to it as Ctrl-C) once its command runs, as its status file says; before that the
//   program is ended outright, having written nothing (a SIGINT in Wine's own start-up has been
//   seen to break Wine: a malloc assertion, the program left spinning). The run then ends with
//   status 130 (129 for SIGHUP), and with one line: the program's own count of rows, or this
//   program's line where the program could not say it (interrupted while Wine was starting it).
// - The status is the one the program wrote down as it ended, in a file beside its words that
//   TARVEK_HOST_STATUS_FILE names, where it did: once a thread of the program has run (the one a
//   Ctrl-C starts, check's probes), Wine may hand on 0 or a kill in its place.
// - The words go to the program through a file (--arguments-from), each ended by a NUL byte: a
//   Windows command line would recode them to the ANSI code page and is limited to 32767
//   characters. READY-FILE is created once this program holds its signals, so that the caller
//   passes an interrupt on only then, and holds the status this program ends with once it ends.
//
// The parts: linux_io (messages, words, names and input as Linux gives them), wine (the build's
// Wine, its prefix and wineserver), harness_run (the harness's run and its relay).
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

#include "host/harness/exit_status.h"
#include "runner/harness_run.h"
#include "runner/linux_io.h"
#include "runner/wine.h"

using namespace tarvek::run;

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
  g_runner.signals = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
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
    std::vector<char*> words{const_cast<char*>(g_runner.tools["wine"].c_str())};
    for (int i = first + 1; i < argc; ++i) words.push_back(argv[i]);
    words.push_back(nullptr);
    execvp(words[0], words.data());
    Fail("cannot start " + g_runner.tools["wine"] + ": " + std::strerror(errno));
  }
  if (job != "harness" || first + 2 > argc) return usage();
  // From here on an interrupt is this program's to report.
  if (const int ready = open(argv[first + 1], O_WRONLY | O_CREAT | O_CLOEXEC, 0600); ready >= 0)
    close(ready);
  const int status = RunHarness(Words(argc - first - 2, argv + first + 2), before);
  // The status, also in the ready file: a shell's `wait` for a job that ended while the shell ran
  // a trap (the interrupt it passed on) can give 0 for it.
  if (const int ready = open(argv[first + 1], O_WRONLY | O_TRUNC | O_CLOEXEC); ready >= 0) {
    const std::string text = std::to_string(status) + "\n";
    Writes(ready, text.data(), text.size());
    close(ready);
  }
  return status;
}
