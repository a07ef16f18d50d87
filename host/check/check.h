// tarvek-host check: a user-function library against what the reporting host requires of one,
// rule by rule, read from the host's side of the interface (byte offsets and calling convention),
// not from any library's own headers.
#pragma once

#include <string>

#include "host/harness/portable/output_form.h"
#include "host/harness/windows/windows_io.h"

namespace tarvek::host {

// Checks the library at `path`, writing one line per rule (or one JSON object per rule) to
// `output` as each is decided; a call into the library that takes longer than `timeoutSeconds`
// fails its rule. Returns kExitDone when every rule passes, kExitLibrary when the library does
// not load, kExitFailed otherwise.
int CheckLibrary(const std::string& path, OutputForm form, unsigned timeoutSeconds, Output& output);

}  // namespace tarvek::host
