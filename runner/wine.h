// The Wine of a build: its environment (BUILD/wine-run.env, which CMake writes), the prefix in
// the build folder, made on first use, and the prefix's wineserver, started with a linger for the
// entry script's commands or until stopped for a test run, and stopped with every program of the
// prefix. An interrupt while Wine is made ready ends the step with its status and one line.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tarvek::run {

// What the parts of a run share: the build folder, Wine's programs by name (wine, wineserver,
// wineboot), the signals that end a run (and SIGCHLD) as a descriptor read as they come, and the
// first of them that came.
struct RunnerState {
  std::string build;
  std::map<std::string, std::string> tools;
  int signals = -1;
  int stop = 0;
};
extern RunnerState g_runner;

// Reads every signal that has come (SIGCHLD among them), keeping the first that ends a run in
// g_runner.stop; true once one has.
bool TakeStops();

// Reads the build's environment into this process; `prefix`, when not empty, is the prefix in
// place of the build's.
void WineEnvironment(const std::string& prefix);

// Runs a Wine tool with its streams on /dev/null (or `log`), and waits for it; -1 when an
// interrupt ended it (`stoppable`; else it is waited for all the same).
int Tool(const std::vector<std::string>& words, const std::string& log = "", bool stoppable = true);

// The status for a run that an interrupt ended while it got Wine ready (128 and the signal's
// number), with the line that says so (none after SIGHUP: the terminal is gone).
int InterruptedWhile(const std::string& step);

// The lock that every harness command of the build holds, shared, while it runs, and that a stop
// which waits for them takes whole.
inline constexpr char kCommandsLock[] = ".commands.lock";

// Takes the lock BUILD/NAME (`how`: LOCK_SH or LOCK_EX), saying `waiting` once (unless empty) when
// it must wait; an interrupt ends the wait. The descriptor to close; -1 after an interrupt, -2
// where the lock cannot be had at all.
int TakeTurn(const std::string& name, int how, const std::string& waiting);

// A descriptor that polls readable once the prefix's running wineserver has ended (a pidfd);
// -1 where none runs or it cannot be watched.
int WatchServer();

// Ends the prefix's wineserver and with it every Wine program of the prefix. `wait`: once the
// build's running harness commands have ended (a test run's stop, which ends no other shell's
// command); else at once, and each of them fails saying so.
int Stop(bool wait);

// A wineserver for the prefix, and the prefix ready. `linger`: seconds the server stays up after
// its last program (0: until stopped). `overlap`: return once the prefix's start has begun, so
// that the caller's program starts beside it (it waits for that start, as Wine's programs do).
int Ready(int linger, bool overlap = false);

// The route of the process that outlives a command to remove the server's folder once its linger
// ends: `tarvek-run wineserver-linger PREFIX`, as it shows in a list of processes.
inline constexpr char kKeeperRoute[] = "wineserver-linger";
int KeepServer();

// TARVEK_WINESERVER_SECONDS, 60 when unset; a value out of range ends this program with a usage
// error.
int LingerSeconds();

}  // namespace tarvek::run
