#include "host/harness/crash_report.h"

#include <cstdio>

#include "host/harness/exit_status.h"
#include "host/harness/windows_io.h"

namespace tarvek::host {
namespace {

const char* volatile g_current_call = nullptr;
Output* g_output = nullptr;

// The probe thread of the moment: a crash on it ends that thread alone.
volatile DWORD g_probe_thread = 0;
volatile DWORD g_probe_exception = 0;
constexpr DWORD kProbeCrashed = 0xDEAD;

// cppcheck-suppress constParameterCallback ; the thread function's type is the system's
DWORD WINAPI RunProbe(void* call) {
  (*static_cast<const std::function<void()>*>(call))();
  return 0;
}

// cppcheck-suppress constParameterCallback ; the filter's type is the system's
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (g_probe_thread != 0 && GetCurrentThreadId() == g_probe_thread) {
    g_probe_exception = record->ExceptionCode;
    ExitThread(kProbeCrashed);
  }
  if (g_output != nullptr) {
    try {
      g_output->Flush();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the crash report matters more
    }
  }
  const char* call = CurrentCall();
  char line[256];
  std::snprintf(line, sizeof line,
                "tarvek-host: %s%s crashed: exception 0x%08lX (%s) at address %p",
                call != nullptr ? "the library's function " : "the library",
                call != nullptr ? call : "", static_cast<unsigned long>(record->ExceptionCode),
                ExceptionName(record->ExceptionCode), record->ExceptionAddress);
  WriteErrorLine(line);
  // Not ExitProcess: it would wait for the loader, which a library that crashed in DllMain holds.
  TerminateProcess(GetCurrentProcess(), kExitCrash);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void ReportCrashes(Output* output) {
  g_output = output;
  SetUnhandledExceptionFilter(ReportCrash);
}

const char* CurrentCall() { return g_current_call; }

Calling::Calling(const char* name) : outer_(g_current_call) { g_current_call = name; }
Calling::~Calling() { g_current_call = outer_; }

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
  g_probe_exception = 0;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, RunProbe, const_cast<std::function<void()>*>(&call),
                               CREATE_SUSPENDED, &id);
  if (thread == nullptr) {
    call();  // no thread to be had: the call as it is, a crash then ending the run
    return 0;
  }
  g_probe_thread = id;
  ResumeThread(thread);
  if (WaitForSingleObject(thread, milliseconds) == WAIT_TIMEOUT) {
    SuspendThread(thread);
    CloseHandle(thread);
    g_probe_thread = 0;
    return kDidNotReturn;
  }
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  g_probe_thread = 0;
  return code == kProbeCrashed ? g_probe_exception : 0;
}

}  // namespace tarvek::host
