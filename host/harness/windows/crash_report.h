// Calls into a library the harness does not trust: a crash inside one becomes one line and an
// exit status of its own instead of the debugger's register dump; check's calls run on a probe
// thread of their own, under a time limit, so that a crash or a call that never returns fails
// one rule and the check goes on.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

namespace tarvek::host {

class Output;

// Installs the filter that reports a crash; the rows already in `output` are written first, so
// that a batch shows how far it came.
void ReportCrashes(Output* output);

// The name of the library's function being called, for the report of a crash inside it; set for
// the length of one call and null between calls.
const char* CurrentCall();

namespace crash_detail {
// CurrentCall's value. Here, beside the crash state's other parts, so that Calling is two stores
// written in place around each of a batch's millions of calls, not two calls.
inline std::atomic<const char*> g_currentCall{nullptr};
}  // namespace crash_detail

// Sets CurrentCall for its lifetime. Read by the filter, which runs on the calling thread when
// the call crashes (and on another only to name a call that runs there): a plain store, not the
// locked exchange of a sequentially consistent one.
class Calling {
 public:
  explicit Calling(const char* name)
      : outer_(crash_detail::g_currentCall.load(std::memory_order_relaxed)) {
    crash_detail::g_currentCall.store(name, std::memory_order_release);
  }
  ~Calling() { crash_detail::g_currentCall.store(outer_, std::memory_order_release); }
  Calling(const Calling&) = delete;
  Calling& operator=(const Calling&) = delete;

 private:
  const char* outer_;
};

// The name of an exception code ("access violation" for 0xC0000005).
const char* ExceptionName(DWORD code);

// What a crash is called wherever it is reported: "crashed: exception 0xC0000005 (access
// violation)", written into `text` without allocating (a crash report may run on a broken heap).
const char* CrashWords(DWORD code, char (&text)[96]);

// Given back by CallOnProbeThread for a call that did not return within the limit. No exception
// has this code (theirs have the top bits set).
inline constexpr DWORD kDidNotReturn = WAIT_TIMEOUT;

// Runs `call` on a thread of its own and gives back 0, the code of the exception that crashed it,
// or kDidNotReturn when it has not returned after `milliseconds`; that thread is then left
// suspended, since nothing can end it safely.
DWORD CallOnProbeThread(const std::function<void()>& call, DWORD milliseconds);

}  // namespace tarvek::host
