// The harness's run, as a Linux tool is expected to behave (see tarvek_run.cpp): its words judged
// by its own table, its input planned, Wine made ready, then the program started with its streams
// relayed and its signals passed on, and the status and line its end deserves.
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace tarvek::run {

// `before`: the signal mask this program was started with, which the program gets.
int RunHarness(std::vector<std::string> words, const sigset_t& before);

}  // namespace tarvek::run
