// The harness's commands other than check, each on a loaded library; each returns its exit status
// and leaves its output in `output`.
#pragma once

#include <string>
#include <vector>

#include "host/harness/windows/host_library.h"
#include "host/harness/portable/output_form.h"
#include "host/harness/windows/windows_io.h"

namespace tarvek::host {

int ListFunctions(Output& output, const HostLibrary& lib, OutputForm form);
int CallFunction(Output& output, const HostLibrary& lib, const std::vector<std::string>& operands,
                 OutputForm form);
// One call per line of `file` (standard input when null or "-").
int BatchCalls(Output& output, const HostLibrary& lib, const std::string& name,
               const std::string* file, OutputForm form);
int Demo(Output& output, const HostLibrary& lib);
// The harness's version and the version resource of the library at `path`, which is not loaded.
int ShowVersions(Output& output, const std::string& path);

}  // namespace tarvek::host
