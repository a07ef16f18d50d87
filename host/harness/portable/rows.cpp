#include "host/harness/portable/rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "host/harness/portable/digits.h"
#include "host/harness/portable/output_form.h"
#include "host/harness/portable/readings.h"
#include "host/harness/portable/text_forms.h"

namespace tarvek::host {
namespace {

using contract::Kind;

void AppendInt(std::string& out, std::int32_t v) {
  char text[kIntRoom];
  out.append(text, PutInt(text, v));
}

// `text` copied at `at` in fixed moves of eight bytes or fewer, the last of them overlapping the
// one before (a move of any length is a call into the C runtime); there is room for eight bytes
// at `at` even when the text is shorter. Returns the end.
inline char* CopyText(char* at, std::string_view text) {
  const char* from = text.data();
  const std::size_t n = text.size();
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) std::memcpy(at + i, from + i, 8);
    std::memcpy(at + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(at, from, 4);
    std::memcpy(at + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    at[0] = from[0];
    at[n / 2] = from[n / 2];
    at[n - 1] = from[n - 1];
  }
  return at + n;
}

// A row as it is written into a sink: its short parts (names, numbers, readings) stored at a
// pointer into the sink's room, its texts of any length (an argument, a String, a message) in
// their forms, in place when short. There are always kRoom bytes of room ahead, more than the
// short parts between two texts take.
class RowWriter {
 public:
  static constexpr std::size_t kRoom = 256;

  explicit RowWriter(RowSink& sink) : sink_(sink), at_(sink.Room(kRoom)), end_(sink.RoomEnd()) {}
  ~RowWriter() { sink_.Took(at_); }
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;

  template <std::size_t N>
  void Put(const char (&text)[N]) {
    std::memcpy(at_, text, N - 1);
    at_ += N - 1;
  }
  void Put(char c) { *at_++ = c; }
  void Put(std::string_view name) { at_ = CopyText(at_, name); }  // (short)
  void PutInt(std::int32_t v) { at_ = tarvek::host::PutInt(at_, v); }
  // A call's status: nearly every row's is 0, written as its digit.
  void PutStatus(std::int32_t status) {
    if (status == 0)
      Put('0');
    else
      PutInt(status);
  }
  // Writes at the end with `write`, which returns the new end.
  template <typename Write>
  void PutWith(Write write) {
    at_ = write(at_);
  }
  // A text in the readable form (AppendPlainField) or as a JSON value (AppendJsonText). (Inline:
  // every row writes its argument so, and the call cost a sixth of that.)
  [[gnu::always_inline]] void PutPlain(std::string_view text) {
    PutText(
        text, kPlainRoom * text.size(),
        [](char* at, std::string_view t) { return PutPlainField(at, t); },
        [](std::string& out, std::string_view t) { AppendPlainField(out, t); });
  }
  [[gnu::always_inline]] void PutJson(std::string_view text) {
    PutText(
        text, JsonTextRoom(text.size()),
        [](char* at, std::string_view t) { return PutJsonText(at, t); },
        [](std::string& out, std::string_view t) { AppendJsonText(out, t); });
  }
  // A text that is in its form already.
  void PutAsIs(std::string_view text) {
    PutText(
        text, text.size(), [](char* at, std::string_view t) { return CopyText(at, t); },
        [](std::string& out, std::string_view t) { out.append(t); });
  }
  // The last byte written.
  char& back() { return at_[-1]; }

 private:
  // A short text written in place by `put` (in the room there is, which the sink gives in large
  // steps, when it holds the text and kRoom after it), a long one appended by `append`. (Inline:
  // every row writes its argument so.)
  template <typename Put, typename Append>
  [[gnu::always_inline]] void PutText(std::string_view text, std::size_t room, Put put,
                                      Append append) {
    if (text.size() <= kShortText) {
      if (static_cast<std::size_t>(end_ - at_) < room + kRoom) {
        sink_.Took(at_);
        at_ = sink_.Room(room + kRoom);
        end_ = sink_.RoomEnd();
      }
      at_ = put(at_, text);
      return;
    }
    sink_.Took(at_);
    append(sink_.text(), text);
    at_ = sink_.Room(kRoom);
    end_ = sink_.RoomEnd();
  }

  RowSink& sink_;
  char* at_;
  char* end_;  // (of the sink's room)
};

std::int32_t Int32At(const std::uint8_t* bytes, std::size_t offset = 0) {
  return contract::ReadAt<std::int32_t>(bytes, offset);
}

const char* PointedText(const std::uint8_t* result) {
  const char* text;
  std::memcpy(&text, result, sizeof text);
  return text;
}

// The named values of a result type, in their order; the reading follows them where there is one.
struct ValueNames {
  std::string_view names[2];
  int count;
};

constexpr ValueNames NamesOf(Kind kind) {
  switch (kind) {
    case Kind::kDateTime: return {{"day", "seconds"}, 2};
    case Kind::kDate: return {{"day", {}}, 1};
    case Kind::kTime: return {{"seconds", {}}, 1};
    case Kind::kNumber: return {{"number", {}}, 1};
    case Kind::kString: return {{"text", {}}, 1};
    case Kind::kOther: break;
  }
  return {{}, 0};
}

constexpr bool HasReading(Kind kind) {
  return kind == Kind::kDateTime || kind == Kind::kDate || kind == Kind::kTime;
}

// Value `index` of the result, as a JSON value when `json`.
inline void PutValue(RowWriter& row, Kind kind, const std::uint8_t* result, int index,
                     OutputForm form) {
  const bool json = form == OutputForm::kJson;
  if (HasReading(kind)) {
    row.PutInt(Int32At(result, index == 0 ? contract::kDateOffset : contract::kTimeOffset));
  } else if (kind == Kind::kNumber) {
    // (inf and nan are no JSON numbers)
    const bool quoted = json && !std::isfinite(contract::ReadAt<double>(result));
    if (quoted) row.Put('"');
    row.PutWith([result](char* at) { return PutNumberText(at, result); });
    if (quoted) row.Put('"');
  } else if (kind == Kind::kString) {
    const char* text = PointedText(result);
    if (text == nullptr) {
      if (json)
        row.Put("null");
      else
        row.Put("(null)");
    } else if (json) {
      row.PutJson(text);
    } else {
      row.PutPlain(text);
    }
  }
}

// The calendar and clock reading of a result; nothing where there is none.
inline char* PutReading(char* at, Kind kind, const std::uint8_t* result) {
  if (kind == Kind::kDateTime) {
    // A date and its clock time read as the text they came from ("1999-12-31 23:59:59"); after a
    // phrase the clock stands apart ("no valid date; 10:00:00"), not read as part of it.
    bool date = false;
    char* const end = PutDayReading(at, Int32At(result), date);
    char* const clock = end + (date ? 1 : 2);
    char* const after = PutClockText(clock, Int32At(result, contract::kTimeOffset));
    if (after == clock) return end;
    end[0] = date ? ' ' : ';';
    if (!date) end[1] = ' ';
    return after;
  }
  if (kind == Kind::kDate) {
    bool date = false;
    return PutDayReading(at, Int32At(result), date);
  }
  if (kind == Kind::kTime) return PutClockText(at, Int32At(result));
  return at;
}
// The longest: a phrase, "; " and a clock time.
constexpr std::size_t kReadingRoom = kDayReadingRoom + 2 + 8;

// The outcome of a call that gave a result (status 0), or null.
const Outcome* ResultOf(const Row& row) {
  return row.outcome.has_value() && row.outcome->status == 0 ? &*row.outcome : nullptr;
}

std::string_view Reason(const Row& row) {
  return row.outcome.has_value() ? row.outcome->message : row.error;
}

// The same for a person's lines, which are few.
void AppendValue(std::string& out, Kind kind, const std::uint8_t* result, int index) {
  RowSink sink(out);
  RowWriter row(sink);
  PutValue(row, kind, result, index, OutputForm::kText);
}

void AppendReading(std::string& out, Kind kind, const std::uint8_t* result) {
  char text[kReadingRoom];
  out.append(text, PutReading(text, kind, result));
}

// What a row writer's room holds at most between two texts: a JSON row's "argument_day" to its
// reading (the longest run), its numbers each at their longest.
static_assert(RowWriter::kRoom >=
                  sizeof R"(,"argument_day":,"argument_seconds":,"status":)" + 3 * kIntRoom +
                      2 * (sizeof R"(,"seconds":)" + kNumberRoom + 2) + sizeof R"(,"reading":"")" +
                      kReadingRoom + sizeof R"(,"message":)",
              "a row writer's room holds a row's short parts");

// `Writer<kind>::Write`, the row writer of a result kind given as a constant: a batch writes
// millions of rows of one function, whose kind then costs no test for each value and reading.
template <template <Kind> class Writer>
RowWriterFunction ByResultKind(Kind kind) {
  switch (kind) {
    case Kind::kDateTime: return Writer<Kind::kDateTime>::Write;
    case Kind::kDate: return Writer<Kind::kDate>::Write;
    case Kind::kTime: return Writer<Kind::kTime>::Write;
    case Kind::kNumber: return Writer<Kind::kNumber>::Write;
    case Kind::kString: return Writer<Kind::kString>::Write;
    case Kind::kOther: break;
  }
  return Writer<Kind::kOther>::Write;
}

template <Kind kResult>
void TsvRowOf(RowSink& out, const RowFunction& /*f*/, const Row& row) {
  constexpr ValueNames names = NamesOf(kResult);
  constexpr bool reading = HasReading(kResult);
  RowWriter w(out);
  w.PutPlain(row.argument);
  w.Put('\t');
  if (row.outcome.has_value())
    w.PutStatus(row.outcome->status);
  else
    w.Put("error");
  if (const Outcome* ok = ResultOf(row)) {
    const std::uint8_t* const result = ok->result;
    for (int i = 0; i < names.count; ++i) {
      w.Put('\t');
      PutValue(w, kResult, result, i, OutputForm::kText);
    }
    if (reading) {
      w.Put('\t');
      w.PutWith([&](char* at) { return PutReading(at, kResult, result); });
    }
    w.Put('\n');
    return;
  }
  // The function's columns, empty, then the reason in a column of its own: cut -f3 gives a
  // value or nothing, never a message.
  const int columns = names.count + (reading ? 1 : 0);
  for (int i = 0; i <= columns; ++i) w.Put('\t');
  // The harness's own reasons are written in the readable form already (their arguments
  // escaped); the library's message is escaped here.
  if (row.outcome.has_value()) {
    w.PutPlain(row.outcome->message);
  } else {
    w.PutAsIs(row.error);
  }
  w.Put('\n');
}

template <Kind kResult>
void JsonRowOf(RowSink& out, const RowFunction& f, const Row& row) {
  constexpr ValueNames names = NamesOf(kResult);
  const Outcome* ok = ResultOf(row);
  const std::uint8_t* const result = ok != nullptr ? ok->result : nullptr;
  RowWriter w(out);
  w.Put("{\"function\":");
  if (f.jsonName.empty())
    w.PutJson(f.name);
  else
    w.PutAsIs(f.jsonName);
  w.Put(",\"argument\":");
  w.PutJson(row.argument);
  if (f.dateTimeArgument) {
    if (row.given.has_value()) {
      w.Put(",\"argument_day\":");
      w.PutInt(row.given->day);
      w.Put(",\"argument_seconds\":");
      w.PutInt(row.given->seconds);
    } else {
      w.Put(R"(,"argument_day":null,"argument_seconds":null)");
    }
  }
  w.Put(",\"status\":");
  if (row.outcome.has_value())
    w.PutStatus(row.outcome->status);
  else
    w.Put("null");
  for (int i = 0; i < names.count; ++i) {
    w.Put(",\"");
    w.Put(names.names[i]);
    w.Put("\":");
    if (result == nullptr)
      w.Put("null");
    else
      PutValue(w, kResult, result, i, OutputForm::kJson);
  }
  if (HasReading(kResult)) {
    // Written in place: a reading is digits, letters, blanks and -:; only, a JSON string as it
    // stands ("1999-12-31 23:59:59", "no valid date; 10:00:00").
    w.Put(R"(,"reading":")");
    bool empty = true;
    w.PutWith([&](char* at) {
      char* const end = result != nullptr ? PutReading(at, kResult, result) : at;
      empty = end == at;
      return end;
    });
    if (empty) {
      w.back() = 'n';  // the quote becomes null's first letter
      w.Put("ull");
    } else {
      w.Put('"');
    }
  }
  if (ok == nullptr) {
    if (row.outcome.has_value())
      w.Put(",\"message\":");
    else
      w.Put(",\"error\":");
    w.PutJson(Reason(row));
  }
  w.Put("}\n");
}

template <Kind kResult>
struct TsvRows {
  static constexpr RowWriterFunction Write = TsvRowOf<kResult>;
};
template <Kind kResult>
struct JsonRows {
  static constexpr RowWriterFunction Write = JsonRowOf<kResult>;
};

}  // namespace

RowWriterFunction TsvRowWriter(Kind kind) { return ByResultKind<TsvRows>(kind); }
RowWriterFunction JsonRowWriter(Kind kind) { return ByResultKind<JsonRows>(kind); }

void AppendJsonRow(RowSink& out, const RowFunction& f, const Row& row) {
  JsonRowWriter(f.result)(out, f, row);
}

void AppendCallText(std::string& out, const RowFunction& f, const Row& row) {
  out.append(f.name).append(" (\"");
  AppendPlainField(out, row.argument);
  out += "\")\n";
  if (row.given.has_value()) {
    out += "  argument  day ";
    AppendInt(out, row.given->day);
    out += ", seconds ";
    AppendInt(out, row.given->seconds);
    std::uint8_t value[contract::kValueSize];
    contract::WriteDateTime(value, row.given->day, row.given->seconds);
    std::string reading;
    AppendReading(reading, Kind::kDateTime, value);
    if (!reading.empty()) out.append("   ").append(reading);
    out += '\n';
  }
  if (!row.outcome.has_value()) return;
  out += "  status    ";
  AppendInt(out, row.outcome->status);
  out += " (";
  AppendPlainField(out, row.outcome->message);
  out += ")\n";
  if (row.outcome->status != 0) return;
  std::string line = "  ";
  line.append(f.resultType);
  line.resize(std::max<std::size_t>(line.size() + 1, 12), ' ');
  const ValueNames names = NamesOf(f.result);
  for (int i = 0; i < names.count; ++i) {
    if (i > 0) line += ", ";
    if (HasReading(f.result)) line.append(names.names[i]).append(" ");  // a Number or String alone
    AppendValue(line, f.result, row.outcome->result, i);
  }
  std::string reading;
  AppendReading(reading, f.result, row.outcome->result);
  if (!reading.empty()) line.append("   ").append(reading);
  out += line + '\n';
}

}  // namespace tarvek::host
