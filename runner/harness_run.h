// The harness's run, as a Linux tool is expected to behave (see tarvek_run.cpp), along its jobs:
// the plan (its words judged by its own table, the paths they name checked as Linux names them,
// where its input comes from), the start (Wine made ready, the words and status files, the
// program started), the relay (its streams, and an interrupt passed on once) and the end (the
// status and at most one line).
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace tarvek::run {

// `before`: the signal mask this program was started with, which the program gets. The signal
// that interrupted the run, if one did, is left in g_runner.stop for this program to end by.
int RunHarness(std::vector<std::string> words, const sigset_t& before);

}  // namespace tarvek::run
