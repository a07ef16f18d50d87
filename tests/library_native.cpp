// The library's code linked directly, reached the same way as the DLL: entry points by name, the
// formula functions through the function table.
#include "interface/entry_points.h"
#include "library.h"

namespace {

Library Link() {
  Library lib{UF5Initialize,
              UFGetVersion,
              UFTerminate,
              UF5GetFunctionDefStrings,
              UFGetFunctionTemplates,
              UFGetFunctionExamples,
              UFErrorRecovery,
              UFStartJob,
              UFEndJob,
              nullptr,
              nullptr,
              nullptr,
              nullptr,
              nullptr};
  TakeFunctionsFromTable(lib);
  return lib;
}

}  // namespace

const Library& TheLibrary() {
  static const Library library = Link();
  return library;
}
