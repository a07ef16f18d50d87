// tarvek-host check: a user-function library against what the reporting host requires of one,
// rule by rule, read from the host's side of the interface (byte offsets and calling convention),
// not from any library's own headers.
#pragma once

#include <string>

namespace tarvek::host {

// Checks the library at `path`, appending one line per rule (or one JSON object per rule) to
// `out`. Returns 0 when every rule passes, 1 otherwise.
int CheckLibrary(const std::string& path, bool json, std::string& out);

}  // namespace tarvek::host
