#include "host/harness/windows/commands.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/contract/contract.h"
#include "host/contract/record_readers.h"
#include "host/contract/signatures.h"
#include "host/harness/portable/arguments.h"
#include "host/harness/portable/batch_text.h"
#include "host/harness/portable/byte_words.h"
#include "host/harness/windows/crash_report.h"
#include "host/harness/portable/exit_status.h"
#include "host/harness/windows/interruption.h"
#include "host/harness/portable/form_writers.h"
#include "host/harness/portable/text_forms.h"

namespace tarvek::host {
namespace {

using contract::Kind;
using contract::KindOf;

// Calls `f` with `value` as its one argument in `frame`, refilled first; the outcome's status
// and result area, as the call left them. (Inline: a row of a DateTime function calls it twice.)
[[gnu::always_inline]] inline void CallWith(const FunctionInfo& f, contract::CallFrame& frame,
                                            const std::uint8_t (&value)[contract::kValueSize],
                                            Outcome& outcome) {
  frame.Refill();
  std::memcpy(frame.Value(0), value, sizeof value);
  {
    const Calling calling(f.name.c_str());
    outcome.status = f.function(frame.Block());
  }
  std::memcpy(outcome.result, frame.Result(), sizeof outcome.result);
}

// `row` made anew for `argument`, in place (a batch keeps one row for all its lines: a row made and
// copied out per call costs more than the library's call).
void StartRow(std::string_view argument, Row& row) {
  row.argument = argument;
  row.given.reset();
  row.outcome.reset();
  row.error = {};
}

// Gives one function its arguments, one word at a time, as rows. A String argument points into
// the word, which must stay alive and zero-ended until the row is written.
class Caller {
 public:
  Caller(const HostLibrary& lib, const FunctionInfo& f) : lib_(lib), f_(f) {
    if (f.argumentTypes.size() != 1) {
      throw HostError(kExitLibrary, f.name + " takes " + std::to_string(f.argumentTypes.size()) +
                                        " arguments; this harness calls functions of one argument");
    }
    argument_ = KindOf(f.argumentTypes[0]);
    if (argument_ == Kind::kOther) {
      throw HostError(kExitLibrary, f.name + " takes an argument of type '" + f.argumentTypes[0] +
                                        "', which this harness does not know");
    }
    // (the name as each JSON row writes it, made once)
    AppendJsonText(jsonName_, f.name);
    form_ = {f.name, f.resultType, KindOf(f.resultType), argument_ == Kind::kDateTime, jsonName_};
    if (argument_ == Kind::kDateTime) {
      // A date-time text goes through the library's own String-to-DateTime function.
      const auto& all = lib.functions();
      const auto found = std::find_if(all.begin(), all.end(), [](const FunctionInfo& g) {
        return KindOf(g.resultType) == Kind::kDateTime && g.argumentTypes.size() == 1 &&
               KindOf(g.argumentTypes[0]) == Kind::kString;
      });
      converter_ = found != all.end() ? &*found : nullptr;
    }
  }

  [[nodiscard]] const RowFunction& form() const { return form_; }

  // `word` is followed by a zero byte in memory. Fills `row` anew (StartRow).
  void Call(std::string_view word, Row& row) {
    StartRow(word, row);
    std::uint8_t value[contract::kValueSize] = {};
    if (argument_ == Kind::kString) {
      const char* text = word.data();
      std::memcpy(value, &text, sizeof text);
    } else if (argument_ == Kind::kDateTime) {
      const DateTimeWords words = ReadDateTimeWords(word);
      DayAndSeconds given = words.pair;
      if (words.form == DateTimeWords::kNeither) {
        Refuse(row, std::string(words.problem));
        return;
      }
      if (words.form == DateTimeWords::kText) {
        if (converter_ == nullptr) {
          Refuse(row, "a text, and the library has no function to convert it");
          return;
        }
        std::uint8_t text_value[contract::kValueSize] = {};
        const char* text = word.data();
        std::memcpy(text_value, &text, sizeof text);
        Outcome converted;
        CallWith(*converter_, frame_, text_value, converted);
        if (converted.status != 0) {
          Refuse(row, "a text that " + converter_->name + " did not convert (status " +
                          std::to_string(converted.status) + ")");
          return;
        }
        const contract::DateTimePair read = contract::ReadDateTime(converted.result);
        given.day = read.day;
        given.seconds = read.seconds;
      }
      row.given = given;
      contract::WriteDateTime(value, given.day, given.seconds);
    } else if (std::string problem; !ValueOf(argument_, word, value, problem)) {
      Refuse(row, problem);
      return;
    }
    Outcome& outcome = row.outcome.emplace();
    CallWith(f_, frame_, value, outcome);
    outcome.message = Message(outcome.status);
  }

 private:
  void Refuse(Row& row, const std::string& what) {
    std::string shown;
    AppendPlainField(shown, row.argument);
    error_ = f_.name + " takes a " + f_.argumentTypes[0] + ": '" + shown + "' is " + what;
    row.error = error_;
  }

  // The library's message for a status, asked once per status in a row.
  std::string_view Message(std::int32_t status) {
    if (!hasMessage_ || status != messageStatus_) {
      message_ = lib_.ErrorText(static_cast<std::uint16_t>(status));
      if (message_.empty()) message_ = "no message from the library";
      messageStatus_ = status;
      hasMessage_ = true;
    }
    return message_;
  }

  const HostLibrary& lib_;
  const FunctionInfo& f_;
  Kind argument_ = Kind::kOther;
  std::string jsonName_;
  RowFunction form_;
  const FunctionInfo* converter_ = nullptr;
  contract::CallFrame frame_{1};  // (the function's and the converter's calls, one at a time)
  std::string error_;
  std::string message_;
  std::int32_t messageStatus_ = 0;
  bool hasMessage_ = false;
};

// The first new line in [at, end), or null: a block at a time (FindByte), since the C runtime's
// memchr under Wine looks at one byte at a time and a batch finds millions of short lines.
const char* NextNewline(const char* at, const char* end) {
  std::size_t where = 0;
  for (; static_cast<std::size_t>(end - at) >= kWideBlock; at += kWideBlock) {
    if (FindByte<kWideBlock>(at, '\n', where)) return at + where;
  }
  for (; at != end; ++at) {
    if (*at == '\n') return at;
  }
  return nullptr;
}

// The row of a line of a UTF-16 input that held a unit without its pair.
void UnpairedUnitRow(std::string_view line, Row& row) {
  StartRow(line, row);
  row.error = "a line of a UTF-16 file with a unit that lacks its pair (no text to give)";
}

int ExitOf(const Row& row) {
  return row.outcome.has_value() && row.outcome->status == 0 ? kExitDone : kExitFailed;
}

void CheckArgumentCount(const FunctionInfo& f, std::size_t given) {
  if (f.argumentTypes.size() == 1 && given != 1) {
    throw HostError(kExitUsage, f.name + " takes 1 argument (" + f.argumentTypes[0] + "), got " +
                                    std::to_string(given));
  }
}

// A call for a person, or its JSON object.
int PrintCall(Output& output, Caller& caller, const std::string& word, OutputForm form) {
  Row row;
  caller.Call(word, row);
  if (!row.outcome.has_value()) throw HostError(kExitUsage, std::string(row.error));
  AppendCallRow(output.buffer(), form, caller.form(), row);
  return ExitOf(row);
}

}  // namespace

// Fits 80 columns: each function on one line with its signature, its template and example below.
int ListFunctions(Output& output, const HostLibrary& lib, OutputForm form) {
  Listing listing{lib.path(), lib.version(), {}};
  for (const FunctionInfo& f : lib.functions()) {
    listing.functions.push_back(
        {f.signature, f.resultType, f.name, f.argumentTypes, f.templateText, f.exampleText});
  }
  AppendListing(output.buffer(), form, listing);
  return kExitDone;
}

int CallFunction(Output& output, const HostLibrary& lib, const std::vector<std::string>& operands,
                 OutputForm form) {
  const FunctionInfo& f = lib.Find(operands[0]);
  CheckArgumentCount(f, operands.size() - 1);
  Caller caller(lib, f);
  lib.StartJob(1);
  const int status = PrintCall(output, caller, operands[1], form);
  lib.EndJob(1);
  return status;
}

int Demo(Output& output, const HostLibrary& lib) {
  ListFunctions(output, lib, OutputForm::kText);
  lib.StartJob(1);
  int status = kExitDone;
  for (const FunctionInfo& f : lib.functions()) {
    if (f.argumentTypes.size() != 1) continue;
    output.buffer() += '\n';
    Caller caller(lib, f);
    status = std::max(
        status, PrintCall(output, caller, contract::SampleNotation(KindOf(f.argumentTypes[0])),
                          OutputForm::kText));
  }
  lib.EndJob(1);
  return status;
}

int BatchCalls(Output& output, const HostLibrary& lib, const std::string& name,
               const std::string* file, OutputForm form) {
  const FunctionInfo& f = lib.Find(name);
  CheckArgumentCount(f, 1);
  Caller caller(lib, f);
  const RowWriterFunction writeRow = BatchRowWriter(form, caller.form());
  Input input(file);
  BatchText decoder;
  // From a terminal a line is answered as soon as it is typed; from a file or pipe in blocks.
  const bool interactive = input.interactive();
  const std::size_t chunk = interactive ? 4096 : std::size_t{1} << 18;
  std::string_view raw;
  std::string data;
  data.reserve(chunk * 2);
  std::size_t start = 0;
  bool failed = false;
  bool end = false;
  std::uint64_t rows = 0;
  std::uint64_t written = 0;
  Row row;
  const StoppableRun stoppable;
  // Every write of rows: whole rows, counted once written; a reader that went away while the
  // run was being interrupted (the same Ctrl-C ends a pipeline's reader) is part of the interrupt.
  const auto write = [&] {
    try {
      // The count changes with the rows under the same lock: an interrupt that ends the run
      // while it waits for input never sees rows written and not yet counted.
      const std::lock_guard<std::mutex> writing(StoppableRun::lock());
      output.Flush();
      written = rows;
      StoppableRun::Written(rows);
    } catch (const PipeClosed&) {
      if (Stopping()) throw Interrupted{written};
      throw;
    } catch (const HostError& e) {
      // A write that failed part of the way (a full disk) is cut back to the rows it wrote
      // whole, which the message counts, as an interrupt's does.
      if (e.exitCode != kExitOutput) throw;
      const std::string_view landed = output.failed().substr(0, output.landed());
      const std::size_t rowEnd = landed.rfind('\n') + 1;  // (0 when no row ended in it)
      const auto whole =
          written + static_cast<std::uint64_t>(std::count(landed.begin(), landed.end(), '\n'));
      // (under the Linux runner, which cuts the file where Wine cannot)
      const bool cut = output.CutBack(landed.size() - rowEnd) || UnderLinuxRunner();
      throw HostError(kExitOutput, std::string(e.what()) + "; the output holds " +
                                       std::to_string(whole) +
                                       (whole == 1 ? " whole row" : " whole rows") +
                                       (cut ? "" : " and the start of the next"));
    }
  };
  // Stopped when asked: whole rows, the last one complete.
  const auto stopHere = [&] {
    write();
    lib.EndJob(1);
    throw Interrupted{rows};
  };
  lib.StartJob(1);
  while (!end || start < data.size()) {
    const char* newline = NextNewline(data.data() + start, data.data() + data.size());
    if (newline == nullptr && !end) {
      data.erase(0, start);
      start = 0;
      raw = {};
      if (input.waits()) write();
      {
        const StoppableRun::Waiting waiting;
        if (waiting) end = !input.Read(chunk, raw);
      }
      if (Stopping()) stopHere();
      decoder.Decode(raw, end, data);
      if (decoder.encoding() == BatchText::kUnmarkedUtf16 ||
          decoder.encoding() == BatchText::kUtf32) {
        const bool named = file != nullptr && *file != "-";
        const std::string what = named ? *file : std::string("the standard input");
        throw HostError(kExitInput, decoder.encoding() == BatchText::kUtf32
                                        ? what + " is UTF-32, which is not read; save it as UTF-8"
                                        : what +
                                              " is UTF-16 without a byte-order mark, which is "
                                              "not read; save it as UTF-8 (or as UTF-16 with "
                                              "its mark)");
      }
      continue;
    }
    const std::size_t stop =
        newline != nullptr ? static_cast<std::size_t>(newline - data.data()) : data.size();
    std::size_t size = stop - start;
    if (size > 0 && data[start + size - 1] == '\r') --size;
    if (newline == nullptr) data.push_back('\0');
    data[start + size] = '\0';  // the String argument ends where the line does
    const std::string_view line = std::string_view(data).substr(start, size);
    start = newline != nullptr ? stop + 1 : data.size();
    // A console hands over Ctrl-Z (Windows) or Ctrl-D (Wine on a Unix terminal) as a byte once
    // Enter is pressed: alone on a line it ends the input, as end-of-file does elsewhere.
    if (interactive && (line == "\x1A" || line == "\x04")) break;
    if (decoder.LineIsText(line))
      caller.Call(line, row);
    else
      UnpairedUnitRow(line, row);
    writeRow(output.rows(), caller.form(), row);
    ++rows;
    failed = failed || ExitOf(row) != kExitDone;
    if (Stopping()) stopHere();
    // From a terminal each row at once; otherwise a block of them (the test inline: every row).
    if (interactive || output.rows().size() >= Output::kBlock) write();
  }
  write();
  lib.EndJob(1);
  // An interrupt that came as the input ended (the same Ctrl-C ends a pipeline's writer) still
  // makes this an interrupted run, never a finished one.
  if (StoppableRun::Finish()) throw Interrupted{written};
  return failed ? kExitFailed : kExitDone;
}

int ShowVersions(Output& output, const std::string& path) {
  std::string& out = output.buffer();
  out += "tarvek-host " TARVEK_VERSION "\n";
  std::string original;
  const std::string version = FileVersion(path, original);
  if (GetFileAttributesW(Wide(path).c_str()) == INVALID_FILE_ATTRIBUTES)
    throw HostError(kExitLibrary, LoadFailure(path, ERROR_MOD_NOT_FOUND));
  out += path + ": ";
  if (version.empty())
    out += "no version resource\n";
  else
    out += "file version " + version + (original.empty() ? "" : " (" + original + ")") + "\n";
  return kExitDone;
}

}  // namespace tarvek::host
