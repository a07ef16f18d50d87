// The library's code linked directly, reached the same way as the DLL: entry points by name, the
// formula functions through the function table. The one file of the tests that names the
// library's own records: natively pointers are 8 bytes, so the host's 32-bit layout cannot hold
// them, and the records' layout is taken from the library itself.
#include <array>
#include <cstddef>
#include <utility>

#include "library/exports/entry_points.h"
#include "library/exports/registry.h"
#include "library.h"

namespace {

// Row `row` of the function table, called with the tests' byte-wise call block.
template <std::size_t row>
std::int32_t Formula(std::uint8_t* block) {
  const auto* table =
      static_cast<const tarvek::FunctionDefEntry*>(UF5GetFunctionDefStrings()->table);
  return table[row].function(reinterpret_cast<tarvek::CallBlock*>(block));
}

// A row's call for each row a table may have (a table of more fails the tests at once).
template <std::size_t... rows>
constexpr std::array<FormulaFunction, sizeof...(rows)> Calls(std::index_sequence<rows...>) {
  return {Formula<rows>...};
}
constexpr auto kRowCalls = Calls(std::make_index_sequence<32>{});

// The host's 16-bit view of the version the library returns in all of EAX.
std::uint16_t HostsVersion() { return static_cast<std::uint16_t>(UFGetVersion()); }

Library Link() {
  Library lib{UF5Initialize,
              HostsVersion,
              UFTerminate,
              [] { return static_cast<const void*>(UF5GetFunctionDefStrings()); },
              [] { return static_cast<const void*>(UFGetFunctionTemplates()); },
              [] { return static_cast<const void*>(UFGetFunctionExamples()); },
              UFErrorRecovery,
              UFStartJob,
              UFEndJob,
              {}};
  const auto* table =
      static_cast<const tarvek::FunctionDefEntry*>(UF5GetFunctionDefStrings()->table);
  for (std::size_t row = 0; table[row].signature != nullptr; ++row) {
    if (row == kRowCalls.size()) {
      std::fprintf(stderr, "the function table has more rows than the tests can call\n");
      std::exit(2);
    }
    lib.functions.push_back(
        {table[row].signature, SignatureName(table[row].signature), kRowCalls[row]});
  }
  return lib;
}

}  // namespace

const Library& TheLibrary() {
  static const Library library = Link();
  return library;
}

const RecordLayout& TheLayout() {
  static constexpr RecordLayout kNative = {sizeof(void*),
                                           sizeof(tarvek::CallBlock),
                                           offsetof(tarvek::CallBlock, result),
                                           offsetof(tarvek::CallBlock, firstArgument),
                                           sizeof(tarvek::ArgumentNode),
                                           offsetof(tarvek::ArgumentNode, next),
                                           offsetof(tarvek::ArgumentNode, value)};
  return kNative;
}
