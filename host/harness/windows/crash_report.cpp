#include "host/harness/windows/crash_report.h"

#include <atomic>
#include <cstdio>

#include "host/harness/portable/exit_status.h"
#include "host/harness/windows/run_end.h"
#include "host/harness/windows/windows_io.h"

namespace tarvek::host {
namespace {

// What a crash report needs, set as the harness runs and read by the exception filter, which may
// run on any thread: one object, which the filter reaches by its name.
struct CrashState {
  // (the library's function being called: crash_detail::g_currentCall, which Calling sets)
  std::atomic<Output*> output{nullptr};  // flushed before the report
  // The probe thread of the moment, on which a crash ends that thread alone, and its exception.
  std::atomic<DWORD> probeThread{0};
  std::atomic<DWORD> probeException{0};
};

CrashState g_crash;
constexpr DWORD kProbeCrashed = 0xDEAD;

// cppcheck-suppress constParameterCallback ; the thread function's type is the system's
DWORD WINAPI RunProbe(void* call) {
  (*static_cast<const std::function<void()>*>(call))();
  return 0;
}

// cppcheck-suppress constParameterCallback ; the filter's type is the system's
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (g_crash.probeThread != 0 && GetCurrentThreadId() == g_crash.probeThread) {
    g_crash.probeException = record->ExceptionCode;
    ExitThread(kProbeCrashed);
  }
  if (Output* output = g_crash.output.load(); output != nullptr) {
    try {
      output->Flush();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the crash report matters more
    }
  }
  const char* call = CurrentCall();
  char words[96];
  char line[256];
  std::snprintf(line, sizeof line, "tarvek-host: %s%s %s at address %p",
                call != nullptr ? "the library's function " : "the library",
                call != nullptr ? call : "", CrashWords(record->ExceptionCode, words),
                record->ExceptionAddress);
  WriteErrorLine(line);
  // Not ExitProcess: it would wait for the loader, which a library that crashed in DllMain holds.
  EndNow(kExitCrash);
}

}  // namespace

void ReportCrashes(Output* output) {
  g_crash.output = output;
  SetUnhandledExceptionFilter(ReportCrash);
}

const char* CurrentCall() { return crash_detail::g_currentCall; }

const char* CrashWords(DWORD code, char (&text)[96]) {
  std::snprintf(text, sizeof text, "crashed: exception 0x%08lX (%s)",
                static_cast<unsigned long>(code), ExceptionName(code));
  return text;
}

const char* ExceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_INT_OVERFLOW: return "integer overflow";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned data";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
    case EXCEPTION_IN_PAGE_ERROR: return "page could not be read in";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "floating-point division by zero";
    case EXCEPTION_FLT_INVALID_OPERATION: return "invalid floating-point operation";
    case EXCEPTION_FLT_OVERFLOW: return "floating-point overflow";
    case EXCEPTION_FLT_UNDERFLOW: return "floating-point underflow";
    case EXCEPTION_FLT_STACK_CHECK: return "floating-point stack fault";
    default: return "unknown exception";
  }
}

DWORD CallOnProbeThread(const std::function<void()>& call, DWORD milliseconds) {
  g_crash.probeException = 0;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, RunProbe, const_cast<std::function<void()>*>(&call),
                               CREATE_SUSPENDED, &id);
  if (thread == nullptr) {
    call();  // no thread to be had: the call as it is, a crash then ending the run
    return 0;
  }
  g_crash.probeThread = id;
  ResumeThread(thread);
  if (WaitForSingleObject(thread, milliseconds) == WAIT_TIMEOUT) {
    SuspendThread(thread);
    CloseHandle(thread);
    g_crash.probeThread = 0;
    return kDidNotReturn;
  }
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  g_crash.probeThread = 0;
  return code == kProbeCrashed ? g_crash.probeException.load() : 0;
}

}  // namespace tarvek::host
