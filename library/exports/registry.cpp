// The contents of the tables the host reads, in the order it lists the functions.
#include "library/exports/registry.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "library/functions/formula_functions.h"

namespace tarvek {

namespace {

// One row per function, in the order the host lists them: all that the three tables say of it.
// Each example begins with one tab.
struct FunctionRow {
  const char* signature;
  FormulaFunction function;
  const char* templateText;
  const char* exampleText;
};
constexpr FunctionRow kFunctionRows[] = {
    {"DateTime DTSToDateTime (String)", DTSToDateTime, "DTSToDateTime (!)",
     "\tDTSToDateTime (DateTimeString)"},
    {"Time DTSToTimeField (String)", DTSToTimeField, "DTSToTimeField (!)",
     "\tDTSToTimeField (DateTimeString)"},
    {"Date DateTimeToDate (dateTime)", DateTimeToDate, "DateTimeToDate (!)",
     "\tDateTimeToDate (dateTime)"},
    {"Time DateTimeToTime (dateTime)", DateTimeToTime, "DateTimeToTime (!)",
     "\tDateTimeToTime (dateTime)"},
    {"Number DateTimeToSeconds (dateTime)", DateTimeToSeconds, "DateTimeToSeconds (!)",
     "\tDateTimeToSeconds (dateTime)"},
};
constexpr std::size_t kFunctionCount = std::size(kFunctionRows);

// Each table: a slot per row, then its terminator (a row of zeros, a null pointer for the text
// tables), made from the rows when the library is compiled.
template <typename Slot, std::size_t... I>
constexpr std::array<Slot, kFunctionCount + 1> TableOf(Slot (*slot)(const FunctionRow&),
                                                       std::index_sequence<I...> /*rows*/) {
  return {slot(kFunctionRows[I])..., Slot{}};
}
template <typename Slot>
constexpr std::array<Slot, kFunctionCount + 1> TableOf(Slot (*slot)(const FunctionRow&)) {
  return TableOf(slot, std::make_index_sequence<kFunctionCount>());
}

constexpr FunctionDefEntry DefinitionOf(const FunctionRow& row) {
  return {row.signature, row.function, 0, 0};
}
constexpr const char* TemplateOf(const FunctionRow& row) { return row.templateText; }
constexpr const char* ExampleOf(const FunctionRow& row) { return row.exampleText; }

constexpr std::array<FunctionDefEntry, kFunctionCount + 1> kFunctionDefTable =
    TableOf(DefinitionOf);
constexpr std::array<const char*, kFunctionCount + 1> kTemplateTable = TableOf(TemplateOf);
constexpr std::array<const char*, kFunctionCount + 1> kExampleTable = TableOf(ExampleOf);

constexpr bool Filled(const FunctionRow& row) {
  return row.signature != nullptr && row.function != nullptr && row.templateText != nullptr &&
         row.exampleText != nullptr;
}
static_assert(std::all_of(std::begin(kFunctionRows), std::end(kFunctionRows), Filled),
              "a function's row lacks a text or its function");

// The host reads the count as the number of slots, the terminator included.
constexpr auto kTableSlots = static_cast<std::uint16_t>(kFunctionCount + 1);

}  // namespace

constexpr TableDescriptor kFunctionDefDescriptor = {kTableSlots, kFunctionDefTable.data(), 0};
constexpr TableDescriptor kTemplateDescriptor = {kTableSlots, kTemplateTable.data(), 0};
constexpr TableDescriptor kExampleDescriptor = {kTableSlots, kExampleTable.data(), 0};

namespace {

// Indexed by error number, ended by a null pointer.
constexpr const char* ErrorTable[] = {
    "No Error.",
    nullptr,
};
constexpr std::size_t kErrorMessages = sizeof ErrorTable / sizeof ErrorTable[0] - 1;

}  // namespace

const char* ErrorMessage(std::uint16_t number) noexcept {
  return number < kErrorMessages ? ErrorTable[number] : nullptr;
}

void OnStartJob(std::uint32_t /*job*/) noexcept {}
void OnEndJob(std::uint32_t /*job*/) noexcept {}

}  // namespace tarvek
