// The contents of the tables the host reads, in the order it lists the functions.
#include "library/exports/registry.h"

#include "library/functions/formula_functions.h"

namespace tarvek {

constexpr FunctionDefEntry FunctionDefTable[kFunctionCount + 1] = {
    {"DateTime DTSToDateTime (String)", DTSToDateTime, 0, 0},
    {"Time DTSToTimeField (String)", DTSToTimeField, 0, 0},
    {"Date DateTimeToDate (dateTime)", DateTimeToDate, 0, 0},
    {"Time DateTimeToTime (dateTime)", DateTimeToTime, 0, 0},
    {"Number DateTimeToSeconds (dateTime)", DateTimeToSeconds, 0, 0},
    {nullptr, nullptr, 0, 0},
};

constexpr const char* TemplateTable[kFunctionCount + 1] = {
    "DTSToDateTime (!)",  "DTSToTimeField (!)",    "DateTimeToDate (!)",
    "DateTimeToTime (!)", "DateTimeToSeconds (!)", nullptr,
};

// Each example begins with one tab.
constexpr const char* ExampleTable[kFunctionCount + 1] = {
    "\tDTSToDateTime (DateTimeString)", "\tDTSToTimeField (DateTimeString)",
    "\tDateTimeToDate (dateTime)",      "\tDateTimeToTime (dateTime)",
    "\tDateTimeToSeconds (dateTime)",   nullptr,
};

// Every table has a row for each function and then its terminator. The arrays' length alone would
// not show a deleted row (the last slot would then be zero-filled), so the rows themselves are
// checked.
namespace {
constexpr bool EveryRowThenTheTerminator() {
  for (std::size_t i = 0; i < kFunctionCount; ++i) {
    if (FunctionDefTable[i].signature == nullptr || FunctionDefTable[i].function == nullptr ||
        TemplateTable[i] == nullptr || ExampleTable[i] == nullptr) {
      return false;
    }
  }
  return FunctionDefTable[kFunctionCount].signature == nullptr &&
         FunctionDefTable[kFunctionCount].function == nullptr &&
         TemplateTable[kFunctionCount] == nullptr && ExampleTable[kFunctionCount] == nullptr;
}
}  // namespace
static_assert(EveryRowThenTheTerminator(), "a table lacks a row or its terminator");

// The host reads the count as the number of slots, the terminator included.
constexpr std::uint16_t kTableSlots = kFunctionCount + 1;
static_assert(kTableSlots == 6);

constexpr TableDescriptor kFunctionDefDescriptor = {kTableSlots, FunctionDefTable, 0};
constexpr TableDescriptor kTemplateDescriptor = {kTableSlots, TemplateTable, 0};
constexpr TableDescriptor kExampleDescriptor = {kTableSlots, ExampleTable, 0};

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
