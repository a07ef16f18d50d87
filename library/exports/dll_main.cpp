// The load-time entry Windows calls on process and thread attach and detach. The library has
// nothing to set up or release, so every reason succeeds. The DLL is linked without a C runtime,
// so this is the image's entry point itself.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD /*reason*/, LPVOID /*reserved*/) {
  return TRUE;
}
