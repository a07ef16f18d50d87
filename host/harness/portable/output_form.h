// The forms the harness writes its answers in. Each command that takes more than the readable one
// says so in its row, each writer has an entry per form, and --json selects the JSON one, so a new
// form is one more writer and one more table entry.
#pragma once

#include <cstdint>

namespace tarvek::host {

enum class OutputForm : std::uint8_t {
  kText,  // for a person: aligned lines for call, list and check; tab-separated rows for batch
  kJson,  // one JSON value for list and call; JSON Lines for batch and check
  kFormCount
};

// The forms a command writes, as its row names them: a set of the forms above.
using FormSet = std::uint8_t;
constexpr FormSet FormsOf(OutputForm form) {
  return static_cast<FormSet>(1U << static_cast<unsigned>(form));
}
// A command's answer read by a person only (a demo, the help), or by programs too (every form).
inline constexpr FormSet kForPeople = FormsOf(OutputForm::kText);
inline constexpr FormSet kForPeopleAndPrograms =
    static_cast<FormSet>((1U << static_cast<unsigned>(OutputForm::kFormCount)) - 1);
constexpr bool Takes(FormSet forms, OutputForm form) { return (forms & FormsOf(form)) != 0; }

// The option that asks for a form other than the readable one (a form without its case here
// fails the build: -Wswitch).
constexpr const char* OptionOf(OutputForm form) {
  switch (form) {
    case OutputForm::kText: return "";
    case OutputForm::kJson: return "--json";
    case OutputForm::kFormCount: break;
  }
  return "";
}

}  // namespace tarvek::host
