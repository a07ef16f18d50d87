// One call of a formula function as the harness shows it: a batch row (tab-separated or JSON) or
// the few lines of `call`. A row holds either the library's outcome or the reason the argument
// could not be given; the forms below are the only places that decode a result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/harness/portable/arguments.h"
#include "host/contract/signatures.h"

namespace tarvek::host {

// What the forms need to know of the function called.
struct RowFunction {
  std::string_view name;
  std::string_view resultType;  // as the signature spells it
  contract::Kind result = contract::Kind::kOther;
  bool dateTimeArgument = false;  // rows then show the argument as the day and seconds passed
  std::string_view jsonName;  // the name as a JSON text (AppendJsonText), where it is kept ready
};

struct Outcome {
  std::int32_t status = 0;
  std::uint8_t result[contract::kResultSize] =
      {};                    // the result area as the call left it (a String: its pointer)
  std::string_view message;  // the library's message for a non-zero status
};

struct Row {
  std::string_view argument;           // the bytes given
  std::optional<DayAndSeconds> given;  // a dateTime argument as passed, where it was given
  std::optional<Outcome> outcome;      // none when the argument could not be given
  std::string_view error;  // then: why, in the readable form (AppendPlainField) of its bytes
};

// Where rows are written: a string, with room held open after its end so that a row's parts are
// stored into it directly (a batch writes millions of rows, and an append per part costs a call
// to the C runtime's copy each). While room is open the string is longer than the rows; view()
// gives just the rows, Clear() drops them once written and keeps the room (growing a string fills
// its new bytes with zeros first: a batch would fill each byte of its output twice), and text()
// closes the room and gives the string with just the rows, to append to.
class RowSink {
 public:
  explicit RowSink(std::string& out) : out_(out) {}
  ~RowSink() { text(); }
  RowSink(const RowSink&) = delete;
  RowSink& operator=(const RowSink&) = delete;

  // At least `bytes` of room after the rows; Took(end) then keeps what was written up to `end`.
  char* Room(std::size_t bytes) {
    if (!open_) {
      used_ = out_.size();
      open_ = true;
    }
    if (out_.size() - used_ < bytes) out_.resize(used_ + bytes + kAhead);
    return out_.data() + used_;
  }
  void Took(const char* end) { used_ = static_cast<std::size_t>(end - out_.data()); }
  // The end of the room that Room gave (often more than asked for), until the next Room or text.
  [[nodiscard]] char* RoomEnd() { return out_.data() + out_.size(); }
  [[nodiscard]] std::string_view view() const {
    return open_ ? std::string_view(out_.data(), used_) : std::string_view(out_);
  }
  void Clear() {
    if (open_)
      used_ = 0;
    else
      out_.clear();
  }
  std::string& text() {
    if (open_) out_.resize(used_);  // (smaller: never allocates)
    open_ = false;
    return out_;
  }
  [[nodiscard]] std::size_t size() const { return open_ ? used_ : out_.size(); }

 private:
  static constexpr std::size_t kAhead = std::size_t{1} << 16;
  std::string& out_;
  std::size_t used_ = 0;
  bool open_ = false;
};

// {"function", "argument", ["argument_day", "argument_seconds",] "status", the values by name,
// ["reading",] then "error" or "message" where there is no result}; null for every value that is
// not there. Texts by AppendJsonText.
void AppendJsonRow(RowSink& out, const RowFunction& f, const Row& row);

// The writer of one form's rows for a result of `kind`, chosen once for a batch's millions of
// rows (AppendJsonRow chooses it for every row). A tab-separated row: argument, status, then by
// result type (DateTime: day, seconds, reading; Date: day, reading; Time: seconds, reading;
// Number: value; String: text); a row without a result has those columns empty and the reason
// (error or message) in one more after them.
using RowWriterFunction = void (*)(RowSink& out, const RowFunction& f, const Row& row);
RowWriterFunction TsvRowWriter(contract::Kind kind);
RowWriterFunction JsonRowWriter(contract::Kind kind);

// The form of `call` for a person: the call, the argument passed, the status and the result.
void AppendCallText(std::string& out, const RowFunction& f, const Row& row);

}  // namespace tarvek::host
