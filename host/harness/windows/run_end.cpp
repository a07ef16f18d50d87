#include "host/harness/windows/run_end.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string_view>

#include "host/harness/portable/runner_link.h"

namespace tarvek::host {
namespace {

// Taken at the start, so that the end (a crash report's included) needs no allocation.
struct RunEnd {
  wchar_t statusFile[4096] = {};
  std::atomic<DWORD> ender{0};  // the thread that ends the run, once one has come
};

RunEnd g_end;

// The record's bytes at the start of the file, over what was there, in one write.
void WriteRecord(std::string_view record) {
  if (g_end.statusFile[0] == L'\0') return;
  HANDLE file = CreateFileW(g_end.statusFile, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;  // the runner goes by the status Wine gives
  DWORD written = 0;
  WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  CloseHandle(file);
}

void WriteStatus(int status) {
  WriteRecord({runner_link::StatusRecord(status).bytes, runner_link::kRecordSize});
}

}  // namespace

void KeepStatusFile() {
  const std::string_view variable = runner_link::kStatusFileVariable;
  wchar_t name[sizeof runner_link::kStatusFileVariable] = {};
  std::copy(variable.begin(), variable.end(), name);  // (ASCII)
  constexpr DWORD kRoom = sizeof g_end.statusFile / sizeof g_end.statusFile[0];
  // None, or a name longer than the room for it: no file, and the status Wine gives is the one.
  if (GetEnvironmentVariableW(name, g_end.statusFile, kRoom) >= kRoom) g_end.statusFile[0] = L'\0';
}

void MarkRunning() { WriteRecord(runner_link::kRunningRecord); }

void ClaimEnd() {
  const DWORD self = GetCurrentThreadId();
  DWORD none = 0;
  if (g_end.ender.compare_exchange_strong(none, self) || none == self) return;
  for (;;) Sleep(INFINITE);
}

int EndWith(int status) {
  ClaimEnd();
  WriteStatus(status);
  return status;
}

void EndNow(int status) {
  ClaimEnd();
  WriteStatus(status);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  for (;;) Sleep(INFINITE);
}

}  // namespace tarvek::host
