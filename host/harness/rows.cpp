#include "host/harness/rows.h"

#include <algorithm>
#include <cstring>

#include "host/harness/output_form.h"
#include "host/harness/readings.h"
#include "host/harness/text_forms.h"

namespace tarvek::host {
namespace {

using contract::Kind;

// Every integer of a row is 32 bits (a status, a day number, a count of seconds): written by a
// small digit writer, which in 32-bit code is several times faster than to_chars on 64 bits.
void AppendInt(std::string& out, std::int32_t v) {
  char text[11];
  char* const end = text + sizeof text;
  char* p = end;
  std::uint32_t u = v < 0 ? 0U - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) *--p = '-';
  out.append(p, end);
}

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
  const char* names[2];
  int count;
};

ValueNames NamesOf(Kind kind) {
  switch (kind) {
    case Kind::kDateTime: return {{"day", "seconds"}, 2};
    case Kind::kDate: return {{"day", nullptr}, 1};
    case Kind::kTime: return {{"seconds", nullptr}, 1};
    case Kind::kNumber: return {{"number", nullptr}, 1};
    case Kind::kString: return {{"text", nullptr}, 1};
    case Kind::kOther: break;
  }
  return {{nullptr, nullptr}, 0};
}

bool HasReading(Kind kind) {
  return kind == Kind::kDateTime || kind == Kind::kDate || kind == Kind::kTime;
}

// Value `index` of the result, as a JSON value when `json`.
void AppendValue(std::string& out, Kind kind, const std::uint8_t* result, int index,
                 OutputForm form) {
  const bool json = form == OutputForm::kJson;
  if (HasReading(kind)) {
    AppendInt(out, Int32At(result, index == 0 ? contract::kDateOffset : contract::kTimeOffset));
  } else if (kind == Kind::kNumber) {
    const auto v = contract::ReadAt<double>(result);
    const std::string text = NumberText(v);
    if (json && v - v != 0)
      AppendJsonText(out, text);  // inf and nan are no JSON numbers
    else
      out += text;
  } else if (kind == Kind::kString) {
    const char* text = PointedText(result);
    if (text == nullptr)
      out += json ? "null" : "(null)";
    else if (json)
      AppendJsonText(out, text);
    else
      AppendPlainField(out, text);
  }
}

// The calendar and clock reading of a result; empty where there is none.
void AppendReading(std::string& out, Kind kind, const std::uint8_t* result) {
  if (kind == Kind::kDateTime) {
    // A date and its clock time read as the text they came from ("1999-12-31 23:59:59"); after a
    // phrase the clock stands apart ("no valid date; 10:00:00"), not read as part of it.
    const bool date = AppendDayReading(out, Int32At(result));
    const std::size_t before = out.size();
    out += date ? " " : "; ";
    if (!AppendClockText(out, Int32At(result, contract::kTimeOffset))) out.resize(before);
  } else if (kind == Kind::kDate) {
    AppendDayReading(out, Int32At(result));
  } else if (kind == Kind::kTime) {
    AppendClockText(out, Int32At(result));
  }
}

// The outcome of a call that gave a result (status 0), or null.
const Outcome* ResultOf(const Row& row) {
  return row.outcome.has_value() && row.outcome->status == 0 ? &*row.outcome : nullptr;
}

std::string_view Reason(const Row& row) {
  return row.outcome.has_value() ? row.outcome->message : row.error;
}

}  // namespace

void AppendTsvRow(std::string& out, const RowFunction& f, const Row& row) {
  const ValueNames names = NamesOf(f.result);
  const bool reading = HasReading(f.result);
  AppendPlainField(out, row.argument);
  out += '\t';
  if (row.outcome.has_value())
    AppendInt(out, row.outcome->status);
  else
    out += "error";
  if (const Outcome* ok = ResultOf(row)) {
    for (int i = 0; i < names.count; ++i) {
      out += '\t';
      AppendValue(out, f.result, ok->result, i, OutputForm::kText);
    }
    if (reading) {
      out += '\t';
      AppendReading(out, f.result, ok->result);
    }
  } else {
    // The function's columns, empty, then the reason in a column of its own: cut -f3 gives a
    // value or nothing, never a message.
    const int columns = names.count + (reading ? 1 : 0);
    out.append(static_cast<std::size_t>(columns + 1), '\t');
    // The harness's own reasons are written in the readable form already (their arguments
    // escaped); the library's message is escaped here.
    if (row.outcome.has_value())
      AppendPlainField(out, row.outcome->message);
    else
      out.append(row.error);
  }
  out += '\n';
}

void AppendJsonRow(std::string& out, const RowFunction& f, const Row& row) {
  const ValueNames names = NamesOf(f.result);
  const Outcome* ok = ResultOf(row);
  out += "{\"function\":";
  AppendJsonText(out, f.name);
  out += ",\"argument\":";
  AppendJsonText(out, row.argument);
  if (f.dateTimeArgument) {
    if (row.given.has_value()) {
      out += ",\"argument_day\":";
      AppendInt(out, row.given->day);
      out += ",\"argument_seconds\":";
      AppendInt(out, row.given->seconds);
    } else {
      out += R"(,"argument_day":null,"argument_seconds":null)";
    }
  }
  out += ",\"status\":";
  if (row.outcome.has_value())
    AppendInt(out, row.outcome->status);
  else
    out += "null";
  for (int i = 0; i < names.count; ++i) {
    out.append(",\"").append(names.names[i]).append("\":");
    if (ok != nullptr)
      AppendValue(out, f.result, ok->result, i, OutputForm::kJson);
    else
      out += "null";
  }
  if (HasReading(f.result)) {
    // Written in place: a reading is digits, letters, blanks and -:; only, a JSON string as it
    // stands ("1999-12-31 23:59:59", "no valid date; 10:00:00").
    out += R"(,"reading":")";
    const std::size_t start = out.size();
    if (ok != nullptr) AppendReading(out, f.result, ok->result);
    if (out.size() == start) {
      out.back() = 'n';  // the quote becomes null's first letter
      out += "ull";
    } else {
      out += '"';
    }
  }
  if (ok == nullptr) {
    out += row.outcome.has_value() ? ",\"message\":" : ",\"error\":";
    AppendJsonText(out, Reason(row));
  }
  out += "}\n";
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
    AppendValue(line, f.result, row.outcome->result, i, OutputForm::kText);
  }
  std::string reading;
  AppendReading(reading, f.result, row.outcome->result);
  if (!reading.empty()) line.append("   ").append(reading);
  out += line + '\n';
}

}  // namespace tarvek::host
