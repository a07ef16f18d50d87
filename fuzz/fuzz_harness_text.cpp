// Fuzzes the harness's own text handling natively, with the sanitizers: the command line, batch
// input in every encoding (fed in pieces of every size), the dateTime notation and the row forms.
// Every row must be well formed: one line of the expected tab-separated columns, one JSON object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/harness/portable/arguments.h"
#include "host/harness/portable/batch_text.h"
#include "host/harness/portable/command_line.h"
#include "host/harness/portable/command_table.h"
#include "host/harness/portable/exit_status.h"
#include "host/contract/image_file.h"
#include "host/harness/portable/rows.h"

namespace {

using tarvek::host::Row;
using tarvek::host::RowFunction;
using tarvek::host::contract::Kind;

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_harness_text: %s\n", what);
    std::abort();
  }
}

// A minimal JSON reader that accepts exactly one value; false on anything malformed.
class Json {
 public:
  explicit Json(std::string_view text) : text_(text) {}
  bool Document() { return Value() && Blank() && at_ == text_.size(); }

 private:
  bool Blank() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n')) ++at_;
    return true;
  }
  bool Eat(char c) {
    Blank();
    if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
    return false;
  }
  bool Value() {
    Blank();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') return Object();
    if (c == '[') return Array();
    if (c == '"') return String();
    for (const std::string_view word : {"null", "true", "false"}) {
      if (text_.substr(at_, word.size()) == word) return at_ += word.size(), true;
    }
    return Number();
  }
  bool Object() {
    ++at_;
    if (Eat('}')) return true;
    do {
      Blank();
      if (!String() || !Eat(':') || !Value()) return false;
    } while (Eat(','));
    return Eat('}');
  }
  bool Array() {
    ++at_;
    if (Eat(']')) return true;
    do {
      if (!Value()) return false;
    } while (Eat(','));
    return Eat(']');
  }
  bool String() {
    if (at_ >= text_.size() || text_[at_] != '"') return false;
    for (++at_; at_ < text_.size(); ++at_) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') return ++at_, true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++at_ >= text_.size()) return false;
        if (text_[at_] == 'u') {
          if (at_ + 4 >= text_.size()) return false;
          for (std::size_t i = 1; i <= 4; ++i) {
            if (std::strchr("0123456789abcdefABCDEF", text_[at_ + i]) == nullptr) return false;
          }
          at_ += 4;
        } else if (std::strchr("\"\\/bfnrt", text_[at_]) == nullptr) {
          return false;
        }
      }
    }
    return false;
  }
  bool Number() {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    while (at_ < text_.size() && std::strchr("0123456789.eE+-", text_[at_]) != nullptr) ++at_;
    return at_ > start && (text_[start] != '-' || at_ > start + 1);
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// The program's own table of commands, read without its handlers; none runs here.
constexpr tarvek::host::CommandTable kCommands =
    tarvek::host::kCommandTable<tarvek::host::NoHandlers>;

constexpr Kind kKinds[] = {Kind::kDateTime, Kind::kDate, Kind::kTime, Kind::kNumber, Kind::kString};
constexpr std::size_t kColumns[] = {5, 4, 4, 3, 3};  // argument, status, values, reading

void CheckRow(const RowFunction& f, std::size_t columns, const Row& row) {
  std::string tsv;
  {
    tarvek::host::RowSink sink(tsv);
    tarvek::host::TsvRowWriter(f.result)(sink, f, row);
  }
  Require(!tsv.empty() && tsv.back() == '\n', "a row that does not end its line");
  Require(tsv.find('\n') == tsv.size() - 1, "a row of more than one line");
  std::size_t tabs = 0;
  for (const char c : tsv) tabs += c == '\t' ? 1 : 0;
  // A row without a result has one column more, its reason.
  const bool result = row.outcome.has_value() && row.outcome->status == 0;
  Require(tabs + 1 == columns + (result ? 0 : 1), "a row with the wrong number of columns");
  std::string json;
  {
    tarvek::host::RowSink sink(json);
    tarvek::host::AppendJsonRow(sink, f, row);
  }
  Require(json.find('\n') == json.size() - 1, "a JSON row of more than one line");
  Require(Json(json).Document(), "a JSON row that is not one JSON value");
  std::string text;
  tarvek::host::AppendCallText(text, f, row);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The command line: words ended by NUL, as --arguments-from gives them.
  std::vector<std::string> words;
  for (std::size_t from = 0; from < input.size() && words.size() < 16;) {
    const std::size_t nul = std::min(input.find('\0', from), input.size());
    words.emplace_back(input.substr(from, nul - from));
    from = nul + 1;
  }
  try {
    const auto run = tarvek::host::ParseCommandLine(words, kCommands);
    Require(run.command != nullptr, "a command line that names no command");
    // A row without its own message (call) leaves a wrong count to the function's signature.
    const bool counted = run.command->countProblem != nullptr || run.command->most == 0;
    Require(!counted || (run.operands.size() >= run.command->least &&
                         run.operands.size() <= run.command->most),
            "a command given more or fewer operands than its row takes");
  } catch (const tarvek::host::HostError& e) {
    Require(e.exitCode == tarvek::host::kExitUsage, "a command line error that is not usage");
    Require(std::strchr(e.what(), '\n') == nullptr, "a usage message of more than one line");
  }

  // The input as a batch, decoded in pieces whose size the first byte chooses.
  tarvek::host::BatchText decoder;
  std::string text;
  const std::size_t piece = size > 0 ? data[0] % 7 + 1 : 1;
  for (std::size_t at = 0; at < input.size(); at += piece)
    decoder.Decode(input.substr(at, piece), at + piece >= input.size(), text);
  if (input.empty()) decoder.Decode({}, true, text);
  text.push_back('\0');  // the String argument of the last line ends there

  const auto result = static_cast<std::int32_t>(size > 1 ? data[1] : 0);
  for (std::size_t start = 0; start < text.size() - 1;) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string::npos) stop = text.size() - 1;
    const std::string_view line(text.data() + start, stop - start);
    start = stop + 1;
    const tarvek::host::DateTimeWords words_of_line = tarvek::host::ReadDateTimeWords(line);
    Require((words_of_line.form == tarvek::host::DateTimeWords::kNeither) ==
                !words_of_line.problem.empty(),
            "a dateTime reading without its verdict");
    std::uint8_t value[8];
    std::string problem;
    (void)tarvek::host::ValueOf(Kind::kNumber, line, value, problem);
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
      const RowFunction f{"F", "Type", kKinds[k], k == 0, {}};
      Row row;
      row.argument = line;
      if (!decoder.LineIsText(line) ||
          words_of_line.form == tarvek::host::DateTimeWords::kNeither) {
        row.error = words_of_line.problem.empty() ? std::string_view("no text")
                                                  : std::string_view(words_of_line.problem);
      } else {
        row.given = words_of_line.pair;
        tarvek::host::Outcome outcome;
        outcome.status = result % 3 == 0 ? 0 : result;
        // A String result points at the line itself (zero-ended within `text`).
        const char* at = line.data();
        if (kKinds[k] == Kind::kString)
          std::memcpy(outcome.result, &at, sizeof at);
        else
          std::memcpy(outcome.result, line.data(), std::min<std::size_t>(line.size(), 8));
        outcome.message = line;
        row.outcome = outcome;
      }
      CheckRow(f, kColumns[k], row);
    }
  }

  const tarvek::host::ImageFacts facts = tarvek::host::ReadImageFacts(input);
  Require(!facts.sixtyFourBit || facts.image, "64-bit without being an image");
  Require(tarvek::host::Sha256Hex(input).size() == 64, "a SHA-256 that is not 64 digits");
  return 0;
}
