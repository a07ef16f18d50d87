// The library's functions as its table of definitions lists them, for the benchmarks that link
// the library's code (the 32-bit one takes them from the loaded DLL's table instead).
#pragma once

#include <vector>

#include "bench/suite.h"
#include "library/exports/registry.h"

namespace bench {

inline std::vector<Function> ListedFunctions() {
  std::vector<Function> functions;
  const auto* row =
      static_cast<const tarvek::FunctionDefEntry*>(tarvek::kFunctionDefDescriptor.table);
  for (; row->signature != nullptr; ++row)
    functions.push_back(FromSignature(row->signature, row->function));
  return functions;
}

}  // namespace bench
