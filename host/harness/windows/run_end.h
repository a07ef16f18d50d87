// How the harness's process ends: once, with one status, written down for whoever started it.
//
// Under Wine the status a Linux parent sees is not always the one the program ended with, so the
// status is also written down in the record that runner_link.h describes, where the runner asks
// for one, and the runner takes it from there.
//
// Two threads may come to end the run at once: the batch as its input ends and an interrupt's
// handler that found it ended. The first decides; the other waits for the end the first makes,
// so that the status written down and the line said are of the same end.
#pragma once

namespace tarvek::host {

// At the start of the program: the name of the status file, if one is asked for.
void KeepStatusFile();

// The command is about to run: the status file says "run" until the status replaces it. Until
// then the runner ends the program outright on an interrupt rather than pass it on as a Ctrl-C,
// which Wine's own start-up has been seen to break on (a malloc assertion inside Wine, the
// program left spinning); the program has written nothing by then.
void MarkRunning();

// This thread ends the run: returns at once if it is the first to come here (or came before);
// another thread waits here until the process is gone.
void ClaimEnd();

// The run ends with `status`, written down; returned for main to return.
int EndWith(int status);

// The run ends with `status`, written down, and the process at once (TerminateProcess, not
// ExitProcess: a thread stopped inside a library may hold the loader's lock that an orderly exit
// waits for). Should the call return before the other threads have stopped, this thread waits
// for the end, keeping what it holds.
[[noreturn]] void EndNow(int status);

}  // namespace tarvek::host
