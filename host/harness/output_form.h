// The forms the harness writes its answers in. Each command that takes more than the readable one
// says so in its row, each writer has an entry per form, and --json selects the JSON one, so a new
// form is one more writer and one more table entry.
#pragma once

#include <cstdint>

namespace tarvek::host {

enum class OutputForm : std::uint8_t {
  kText,  // for a person: aligned lines for call, list and check; tab-separated rows for batch
  kJson,  // one JSON value for list and call; JSON Lines for batch and check
};

}  // namespace tarvek::host
