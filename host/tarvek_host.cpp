// tarvek-host: a small stand-in for the reporting host. It loads a user-function library as the
// host does, lists what it offers, and calls its functions with arguments given on the command
// line or one per line of a batch, printing each result decoded for a person.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "host/check.h"
#include "host/contract.h"
#include "host/host_library.h"
#include "host/readings.h"

namespace tarvek::host {
namespace {

// Printed unchanged by help and --help. The statuses 2 to 6 are the kExit constants of
// host_library.h and 141 is what main returns for PipeClosed, so a change to one needs the other.
constexpr const char* kUsage =
    R"(usage: tarvek-host [--library PATH] [--json] COMMAND ... [--] [ARG]

Loads a user-function library (default: TARVEK.dll beside this program) the way the reporting
host does, and tries its functions.

commands:
  demo              list the functions and call each with a sample value (the default)
  list              interface version, then each function's signature, template and example
  call NAME ARG     call one function with one argument and print the decoded result
  batch NAME [FILE] one argument per line of FILE (or standard input), one result per line
  check             check the library against what the host requires, one line per rule
                    (for TARVEK.dll also its documented answers); exit 0 when all pass
  help              this text

options:
  --library PATH    load PATH instead (relative paths are the current folder's)
  --json            JSON for list and call, JSON Lines for batch and check
  --                end of the options: every later word is an argument, even --help
  --arguments-from FILE
                    as the first option: take every further word from FILE, each ended by a NUL
                    byte, byte for byte (./tarvek passes its words this way)

arguments, by the type the function's signature declares; a String is passed as the bytes that
were given: as typed on a UTF-8 terminal through ./tarvek, as the bytes of the line in a batch:
  String     the text, e.g. "1999-12-31 23:59:59"
  dateTime   DAY,SECONDS: two whole numbers around one comma (e.g. 2451543,86399 or 0,-1), each
             within 32 bits; anything else of at least 10 characters is a date-time text, first
             converted by the library's String-to-DateTime function (e.g. "1999-12-31 23:59:59"
             or "1999-12-31 23:59:59,123")
  Date, Time a whole number;  Number  a decimal number

batch output, one row per line, in input order:
  tab-separated: argument, status, then by result type
    DateTime: day, seconds, reading   Date: day, reading   Time: seconds, reading
    Number: value                     String: text
  In the argument column tab, line feed, carriage return, NUL and backslash are written \t, \n,
  \r, \0 and \\. A line that cannot be given (not a dateTime, say) has the status "error", empty
  value columns and the reason in the last column; a non-zero status has empty value columns and
  the library's message for it in the last column.
  --json: one object per line with the same keys in every row: argument, status, the values and
  reading (null where there are none), and "error" or "message" in the rows described above.

exit status: 0 done; 1 a batch line could not be given, a function returned a non-zero
status, or a rule of check failed; 2 usage (unknown command, option or function, wrong number or type of arguments); 3 the
library does not load, lacks an entry point or refuses interface version 1280; 4 the input
cannot be read; 5 the output cannot be written; 6 a function of the library crashed. A closed
output pipe ends the run quietly (status 141, as a Unix tool ended by SIGPIPE).
)";

using contract::Kind;
using contract::KindOf;

// --- output
// ---------------------------------------------------------------------------------------

// The output leaves the buffer in large blocks, straight through WriteFile, so that a failed write
// is seen (a full disk is an error) and a closed pipe ends the run.
struct PipeClosed {};

// Commands append straight to the buffer, and nothing is written until a flush. There is no flush
// in a destructor: each way out that should show its output has to call Flush, as Run, main and
// the crash filter do.
class Output {
 public:
  static constexpr std::size_t kBlock = 1 << 18;

  // Twice the block size leaves room for the row that crosses the threshold without a
  // reallocation, unless that row is very long.
  Output() : handle_(GetStdHandle(STD_OUTPUT_HANDLE)) { buffer_.reserve(kBlock * 2); }
  std::string& buffer() { return buffer_; }
  // Batch calls this after each row, so the buffer exceeds kBlock by one row at most.
  void MaybeFlush() {
    if (buffer_.size() >= kBlock) Flush();
  }
  void Flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      DWORD written = 0;
      // At most 1 MiB per write, which also keeps the size within a DWORD. 3,000,000 bytes go out
      // as 1,048,576, 1,048,576 and 902,848 when each write is taken whole; a shorter write just
      // moves `done` less far.
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer_.size() - done, 1 << 20));
      // A write that succeeds with 0 bytes counts as a failure, or the loop would not end.
      if (!WriteFile(handle_, buffer_.data() + done, chunk, &written, nullptr) || written == 0) {
        // Read before anything else can replace the thread's last error.
        const DWORD error = GetLastError();
        // Dropped so that a later Flush, from main's error path or the crash filter, finds nothing
        // and does not run into the same failure again.
        buffer_.clear();
        if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
            error == ERROR_PIPE_NOT_CONNECTED) {
          // Not a HostError, so it passes the handlers for those and reaches the one in main that
          // prints nothing.
          throw PipeClosed{};
        }
        throw HostError(kExitOutput, "cannot write the output: " + WindowsErrorText(error));
      }
      done += written;
    }
    buffer_.clear();
  }

 private:
  // The process's standard handle, borrowed and therefore not closed.
  HANDLE handle_;
  std::string buffer_;
};

// For the crash filter, which receives only the exception and has no other way to the buffered
// rows.
Output* g_output = nullptr;

// --- crashes inside the library
// ---------------------------------------------------------------------

// One line instead of the debugger's register dump, and an exit status of its own. The rows
// already made are written first, so that a batch shows how far it came.
// cppcheck-suppress constParameterCallback ; the filter's type is the system's
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  // Has to come first: on the probe thread it does not return, so neither the flush nor
  // ExitProcess below is reached and the buffer is left alone.
  EndProbeThread(record->ExceptionCode);  // a probe of check ends alone, the check goes on
  if (g_output != nullptr) {
    try {
      // Flush can throw, and a C++ exception must not leave a filter the system called.
      g_output->Flush();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the crash report matters more
    }
  }
  const char* call = CurrentCall();
  // Built on the stack; a longer text is cut at 255 characters by snprintf.
  char line[256];
  std::snprintf(line, sizeof line,
                "tarvek-host: %s%s crashed: exception 0x%08lX (%s) at address %p\n",
                call != nullptr ? "the library's function " : "the library",
                call != nullptr ? call : "", static_cast<unsigned long>(record->ExceptionCode),
                ExceptionName(record->ExceptionCode), record->ExceptionAddress);
  DWORD written;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(std::strlen(line)), &written,
            nullptr);
  // Ends the process without unwinding main, so ~HostLibrary does not call into the library that
  // has just crashed.
  ExitProcess(kExitCrash);
}

// --- arguments
// ---------------------------------------------------------------------------------------

// An argument in its host layout; a String points at text the caller keeps alive.
struct Argument {
  // Eight bytes hold any of the kinds: a text's address, a double, one 32-bit number in bytes 0-3,
  // or a dateTime with its day in bytes 0-3 and seconds in 4-7. Bytes not set stay zero.
  std::uint8_t value[8] = {};
  void SetText(const char* text) { std::memcpy(value, &text, sizeof text); }
};

// The result has the same layout as Argument::value; callers show it only when the status is 0.
struct Outcome {
  std::int32_t status = 0;
  std::uint8_t result[8] = {};
};

// Each call gets a fresh frame. A String result comes back as an address alone, so the library
// must still be loaded when AppendValue reads the text.
Outcome Call(const FunctionInfo& f, const Argument& argument) {
  // Room for one argument, which is why CheckArgumentCount and Demo keep out functions that take
  // another number.
  contract::CallFrame frame(1);
  std::memcpy(frame.Value(0), argument.value, 8);
  Outcome outcome;
  {
    // The block ends the naming right after the call. The name is borrowed from `f`, which
    // outlives it.
    const Calling calling(f.name.c_str());
    outcome.status = f.function(reinterpret_cast<CallBlock*>(frame.Block()));
  }
  // Copied out before the frame goes out of scope.
  std::memcpy(outcome.result, frame.Result(), 8);
  return outcome;
}

// Copied rather than cast, since a byte array promises neither the alignment nor the type of an
// int32.
std::int32_t Int32At(const std::uint8_t* bytes) {
  std::int32_t v;
  std::memcpy(&v, bytes, 4);
  return v;
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// A whole number with optional blanks around it and one optional sign; false when there is no
// such number. `fits` tells whether it is within 32 bits.
bool ReadWhole(const char* first, const char* last, std::int32_t& value, bool& fits) {
  while (first < last && IsSpace(*first)) ++first;
  while (last > first && IsSpace(last[-1])) --last;
  // std::from_chars accepts a minus but no plus, so the plus is stepped over.
  if (first < last && *first == '+') ++first;
  const char* digits = first < last && *first == '-' ? first + 1 : first;
  // Nothing left, as for "", "  " or "-", is not a number.
  if (digits == last) return false;
  for (const char* p = digits; p < last; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  // The digits have been checked, so being out of range is the one failure left. "4294967296"
  // returns true with `fits` false and `value` untouched, while "12a" has already returned false;
  // callers word these two differently.
  const auto r = std::from_chars(first, last, value);
  fits = r.ec == std::errc();
  return true;
}

// The converter a dateTime argument given as text goes through: the library's String-to-DateTime.
const FunctionInfo* TextConverter(const HostLibrary& lib) {
  // Found by its types, not its name; the first match in table order is used. The pointer leads
  // into the library's own list and lives as long as `lib`.
  const auto& all = lib.functions();
  const auto found = std::find_if(all.begin(), all.end(), [](const FunctionInfo& g) {
    return KindOf(g.resultType) == Kind::kDateTime && g.argumentTypes.size() == 1 &&
           KindOf(g.argumentTypes[0]) == Kind::kString;
  });
  return found != all.end() ? &*found : nullptr;
}

// Builds the argument a function's signature asks for from `raw` (zero-ended at raw[size], which
// a String argument points into).
Argument MakeArgument(const HostLibrary& lib, const FunctionInfo& f, const char* raw,
                      std::size_t size) {
  // Needs a function with at least one argument type; the callers make sure of that beforehand.
  const std::string& type = f.argumentTypes[0];
  Argument argument;
  // Builds the error for the caller to throw. It carries kExitUsage, which Batch turns into a row
  // for that line; other codes end the run.
  auto wrong = [&](const std::string& what) {
    std::string shown;
    AppendPlainField(shown, raw, size);
    return HostError(kExitUsage, f.name + " takes a " + type + ": '" + shown + "' is " + what);
  };
  const Kind kind = KindOf(type);
  if (kind == Kind::kString) {
    // No copy is made, so `raw` must stay alive and unmoved until the call is over. The library
    // sees the text up to its first NUL.
    argument.SetText(raw);
  } else if (kind == Kind::kDateTime) {
    // Both sides of the first comma must be whole numbers. "0,-1" gives day 0 and seconds -1; in
    // "1999-12-31 23:59:59,123" the left side is no number, so the whole text goes to the
    // converter.
    const char* comma = static_cast<const char*>(std::memchr(raw, ',', size));
    std::int32_t day = 0;
    std::int32_t seconds = 0;
    bool day_fits = false;
    bool seconds_fits = false;
    if (comma != nullptr && ReadWhole(raw, comma, day, day_fits) &&
        ReadWhole(comma + 1, raw + size, seconds, seconds_fits)) {
      // Without this, "4294967296,0" is long enough to be taken for a date-time text and would get
      // a misleading reason.
      if (!day_fits || !seconds_fits) throw wrong("DAY,SECONDS with a number beyond 32 bits");
      std::memcpy(argument.value, &day, 4);
      std::memcpy(argument.value + 4, &seconds, 4);
    } else {
      if (size < 10)
        throw wrong("neither DAY,SECONDS nor a date-time text (10 characters or more)");
      // This runs a library function while the argument is still being built; a crash in it is
      // reported under the converter's name, because Call sets it.
      const FunctionInfo* convert = TextConverter(lib);
      if (convert == nullptr) throw wrong("a text, and the library has no function to convert it");
      Argument text;
      text.SetText(raw);
      const Outcome converted = Call(*convert, text);
      // A refused text is an unusable argument, not an outcome of `f`: in a batch its row has the
      // status "error" and names the converter's status in the reason.
      if (converted.status != 0) {
        throw wrong("a text that " + convert->name + " did not convert (status " +
                    std::to_string(converted.status) + ")");
      }
      // A DateTime result is laid out like a dateTime argument, so the eight bytes carry over as
      // they are.
      std::memcpy(argument.value, converted.result, 8);
    }
  } else if (kind == Kind::kDate || kind == Kind::kTime) {
    std::int32_t v = 0;
    bool fits = false;
    // "abc" and "4294967296" get the same reason here, unlike in the dateTime case. On success
    // four bytes are set and the upper four stay zero.
    if (!ReadWhole(raw, raw + size, v, fits) || !fits) throw wrong("not a 32-bit whole number");
    std::memcpy(argument.value, &v, 4);
  } else if (kind == Kind::kNumber) {
    double v;
    const auto r = std::from_chars(raw, raw + size, v);
    // from_chars stops at the first character it cannot use, so the end is compared: "1.5x" stops
    // at the x and is refused. "1e999" fails through `ec` as out of range. Blanks around the
    // number and a leading plus are refused too.
    if (size == 0 || r.ec != std::errc() || r.ptr != raw + size) throw wrong("not a number");
    std::memcpy(argument.value, &v, 8);
  } else {
    // The signature is at fault rather than the input, so this carries kExitLibrary and stops a
    // batch at its first line.
    throw HostError(kExitLibrary, f.name + " takes an argument of type '" + type +
                                      "', which this harness does not know");
  }
  return argument;
}

// --- results
// -------------------------------------------------------------------------------------------

void AppendInt(std::string& out, std::int64_t v) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  char text[24];
  const auto r = std::to_chars(text, text + sizeof text, v);
  out.append(text, r.ptr);
}

// The named values of a result type, in their order; the reading follows them where there is one.
struct ValueNames {
  // Entries from `count` on are null and must not be read.
  const char* names[2];
  int count;
};

// Both output forms take their columns or keys from here, so a change to a name or count changes
// every row of that type. The names serve as JSON keys and as labels in PrintCall.
ValueNames NamesOf(Kind kind) {
  switch (kind) {
    case Kind::kDateTime: return {{"day", "seconds"}, 2};
    case Kind::kDate: return {{"day", nullptr}, 1};
    case Kind::kTime: return {{"seconds", nullptr}, 1};
    case Kind::kNumber: return {{"number", nullptr}, 1};
    case Kind::kString: return {{"text", nullptr}, 1};
    case Kind::kOther: break;
  }
  // An unknown result type gets no value columns; the argument and status are still shown.
  return {{nullptr, nullptr}, 0};
}

// These are also the kinds whose values are 32-bit integers, and AppendValue relies on that; a
// kind added here must have the same layout.
bool HasReading(Kind kind) {
  return kind == Kind::kDateTime || kind == Kind::kDate || kind == Kind::kTime;
}

// Appends value `index` of the result, in JSON form when `json` (a JSON number or string).
void AppendValue(std::string& out, Kind kind, const std::uint8_t* result, int index, bool json) {
  if (HasReading(kind)) {
    // Index 0 reads bytes 0-3 and index 1 bytes 4-7, the seconds of a DateTime. The other kinds
    // have one value and ignore the index.
    AppendInt(out, Int32At(result + 4 * index));
  } else if (kind == Kind::kNumber) {
    double v;
    std::memcpy(&v, result, 8);
    const std::string text = NumberText(v);
    // v - v is 0 for a finite number and NaN for infinities and NaN, which compares unequal to 0.
    if (json && v - v != 0)
      AppendJsonString(out, text);  // inf and nan are no JSON numbers
    else
      out += text;
  } else if (kind == Kind::kString) {
    const char* text;
    std::memcpy(&text, result, sizeof text);
    // A function may succeed and still give no text. The JSON null stays distinct from an empty
    // string, which the plain form shows as nothing and a null as "(null)".
    if (text == nullptr)
      out += json ? "null" : "(null)";
    else if (json)
      AppendJsonString(out, text, std::strlen(text));
    else
      AppendPlainField(out, text, std::strlen(text));
  }
}

void AppendReading(std::string& out, Kind kind, const std::uint8_t* result) {
  if (kind == Kind::kDateTime) {
    AppendDayReading(out, Int32At(result));
    const std::size_t before = out.size();
    out += ' ';
    // The blank goes in first and is taken back with anything after it when the seconds are no
    // clock time, leaving the day's reading alone.
    if (!AppendClockText(out, Int32At(result + 4))) out.resize(before);
  } else if (kind == Kind::kDate) {
    AppendDayReading(out, Int32At(result));
  } else if (kind == Kind::kTime) {
    // The return value is not needed: seconds that are no clock time leave the reading empty.
    AppendClockText(out, Int32At(result));
  }
}

std::string StatusText(const HostLibrary& lib, std::int32_t status) {
  // The error record has room for 16 bits, so the lower half of the status is looked up: -1 asks
  // for 65535. This calls into the library.
  const std::string message = lib.ErrorText(static_cast<std::uint16_t>(status));
  return message.empty() ? "no message from the library" : message;
}

// One batch row, or the object of call --json. `error` is set for an argument that could not be
// given; otherwise the outcome is shown.
void AppendRow(std::string& out, const HostLibrary& lib, const FunctionInfo& f, const char* raw,
               std::size_t size, const Outcome* outcome, const std::string* error, bool json) {
  const Kind kind = KindOf(f.resultType);
  const ValueNames names = NamesOf(kind);
  const bool reading = HasReading(kind);
  // Exactly one of `outcome` and `error` must be given. When `ok` is false and `error` is null,
  // the status is read through `outcome` to find the message.
  const bool ok = outcome != nullptr && outcome->status == 0;
  if (json) {
    out += "{\"argument\":";
    AppendJsonString(out, raw, size);
    out += ",\"status\":";
    if (outcome != nullptr)
      AppendInt(out, outcome->status);
    else
      out += "null";
    // The keys are written even when there are no values, so the rows of one function keep the
    // same shape.
    for (int i = 0; i < names.count; ++i) {
      out.append(",\"").append(names.names[i]).append("\":");
      if (ok)
        AppendValue(out, kind, outcome->result, i, true);
      else
        out += "null";
    }
    if (reading) {
      out += ",\"reading\":";
      if (ok) {
        // Collected apart first, because the reading has to be quoted and escaped as one string.
        std::string text;
        AppendReading(text, kind, outcome->result);
        AppendJsonString(out, text);
      } else {
        out += "null";
      }
    }
    if (error != nullptr) {
      out += ",\"error\":";
      AppendJsonString(out, *error);
    } else if (!ok) {
      out += ",\"message\":";
      AppendJsonString(out, StatusText(lib, outcome->status));
    }
    out += "}\n";
    return;
  }
  AppendPlainField(out, raw, size);
  out += '\t';
  if (outcome != nullptr)
    AppendInt(out, outcome->status);
  else
    out += "error";
  // A DateTime has 2 values and a reading, so 3 columns. A failed row then writes 2 tabs for the
  // empty columns and 1 before the reason, which lands in the fifth column, where the reading
  // stands in a good row. The guard on 0 keeps an unknown result type from wrapping to a huge
  // count.
  const int columns = names.count + (reading ? 1 : 0);
  if (ok) {
    for (int i = 0; i < names.count; ++i) {
      out += '\t';
      AppendValue(out, kind, outcome->result, i, false);
    }
    if (reading) {
      out += '\t';
      AppendReading(out, kind, outcome->result);
    }
  } else {
    // Empty value columns, then the reason where the last column stands.
    out.append(static_cast<std::size_t>(columns > 0 ? columns - 1 : 0), '\t');
    out += '\t';
    AppendPlainField(out, error != nullptr ? *error : StatusText(lib, outcome->status));
  }
  out += '\n';
}

// The function is judged before the user's words: a signature this harness cannot serve is the
// library's matter (status 3), a wrong count the user's (status 2). The order also ensures that
// argumentTypes[0] exists for the second message.
void CheckArgumentCount(const FunctionInfo& f, std::size_t given) {
  if (f.argumentTypes.size() != 1) {
    throw HostError(kExitLibrary, f.name + " takes " + std::to_string(f.argumentTypes.size()) +
                                      " arguments; this harness calls functions of one argument");
  }
  if (given != 1) {
    throw HostError(kExitUsage, f.name + " takes 1 argument (" + f.argumentTypes[0] + "), got " +
                                    std::to_string(given));
  }
}

// A call for a person: the argument, its host value where it was converted, the status and the
// decoded result.
int PrintCall(Output& output, const HostLibrary& lib, const FunctionInfo& f, const std::string& raw,
              bool json) {
  // The argument is built and the call made before anything is appended, so a refused argument
  // leaves no half-written output. `raw` must outlive the call, since a String argument points
  // into it.
  const Argument argument = MakeArgument(lib, f, raw.c_str(), raw.size());
  const Outcome outcome = Call(f, argument);
  std::string& out = output.buffer();
  if (json) {
    out += "{\"function\":";
    AppendJsonString(out, f.name);
    out += ',';
    std::string row;
    AppendRow(row, lib, f, raw.data(), raw.size(), &outcome, nullptr, true);
    // The row is a complete object; its opening brace is skipped because one has been written with
    // the function's name. The result reads {"function":"X","argument":...} and ends with the
    // row's own line feed.
    out.append(row, 1, std::string::npos);
    return outcome.status == 0 ? 0 : 1;
  }
  out += f.name + " (";
  AppendJsonString(out, raw);
  out += ")\n";
  if (KindOf(f.argumentTypes[0]) == Kind::kDateTime) {
    // Shows what the function really received, which matters when a text went through the
    // converter.
    out += "  argument  day ";
    AppendInt(out, Int32At(argument.value));
    out += ", seconds ";
    AppendInt(out, Int32At(argument.value + 4));
    std::string reading;
    AppendReading(reading, Kind::kDateTime, argument.value);
    if (!reading.empty()) out += "   " + reading;
    out += '\n';
  }
  out += "  status    ";
  AppendInt(out, outcome.status);
  // The library is asked for its text for status 0 as well.
  out += " (" + StatusText(lib, outcome.status) + ")\n";
  // The result bytes have no meaning after a failure, so none are shown.
  if (outcome.status != 0) return 1;
  std::string line = "  " + f.resultType;
  // Pads to column 12, where "  status    " and "  argument  " end too: "  DateTime" has 10
  // characters and gets 2 blanks. A longer type name still gets one blank.
  line.resize(std::max<std::size_t>(line.size() + 1, 12), ' ');
  const Kind kind = KindOf(f.resultType);
  const ValueNames names = NamesOf(kind);
  for (int i = 0; i < names.count; ++i) {
    if (i > 0) line += ", ";
    if (HasReading(kind)) line.append(names.names[i]).append(" ");  // a Number or String alone
    AppendValue(line, kind, outcome.result, i, false);
  }
  std::string reading;
  // Stays empty for a Number or String, which then end with the bare value.
  AppendReading(reading, kind, outcome.result);
  if (!reading.empty()) line += "   " + reading;
  out += line + '\n';
  return 0;
}

// Fits 80 columns: each function on one line with its signature, its template and example below.
void PrintList(Output& output, const HostLibrary& lib, bool json) {
  std::string& out = output.buffer();
  const unsigned version = lib.version();
  if (json) {
    out += "{\"library\":";
    AppendJsonString(out, lib.path());
    out += ",\"interface_version\":";
    AppendInt(out, version);
    out += ",\"functions\":[";
    bool first = true;
    for (const FunctionInfo& f : lib.functions()) {
      // The comma goes before each object but the first, so the list needs no trimming at its end.
      out += first ? "{" : ",{";
      first = false;
      out += "\"signature\":";
      AppendJsonString(out, f.signature);
      out += ",\"result\":";
      AppendJsonString(out, f.resultType);
      out += ",\"name\":";
      AppendJsonString(out, f.name);
      out += ",\"arguments\":[";
      for (std::size_t i = 0; i < f.argumentTypes.size(); ++i) {
        if (i > 0) out += ',';
        AppendJsonString(out, f.argumentTypes[i]);
      }
      out += "],\"template\":";
      AppendJsonString(out, f.templateText);
      out += ",\"example\":";
      // JSON keeps the example as the library gave it, leading tabs included; the plain form below
      // strips them.
      AppendJsonString(out, f.exampleText);
      out += '}';
    }
    out += "]}\n";
    return;
  }
  // The high byte is the major number and the low byte the minor: 1280 is 0x0500 and prints as
  // "1280 (5.0)".
  out += lib.path() + "\ninterface version " + std::to_string(version) + " (" +
         std::to_string(version >> 8) + "." + std::to_string(version & 0xFF) + ")\n\n";
  int row = 0;
  for (const FunctionInfo& f : lib.functions()) {
    std::string example = f.exampleText;
    // The host's examples start with a tab, which would land at a different column per terminal.
    while (!example.empty() && example[0] == '\t') example.erase(0, 1);
    out += "  " + std::to_string(++row) + "  " + f.signature + "\n";
    out += "       template  " + f.templateText + "\n";
    out += "       example   " + example + "\n";
  }
}

// The samples are written as a user would type them and pass through MakeArgument. Day 2451603 is
// 60 days after 2451543 (1999-12-31), which is 29 February 2000, and 45045 seconds are 12:30:45;
// 86399 is the last second of a day. The default serves Number, while an unknown type is refused
// by MakeArgument whatever the text.
const char* SampleFor(const std::string& type) {
  switch (KindOf(type)) {
    case Kind::kString: return "1999-12-31 23:59:59";
    case Kind::kDateTime: return "2451603,45045";
    case Kind::kDate: return "2451543";
    case Kind::kTime: return "86399";
    default: return "1.5";
  }
}

int Demo(Output& output, const HostLibrary& lib) {
  PrintList(output, lib, false);
  // The calls are made inside one job, as in call and batch.
  lib.StartJob(1);
  int result = 0;
  for (const FunctionInfo& f : lib.functions()) {
    // Left out of the calls, though still listed above; the sample is picked by the first argument
    // type, which therefore has to exist.
    if (f.argumentTypes.size() != 1) continue;
    output.buffer() += '\n';
    // Keeps the worst result, so one failed call makes the status 1 while the remaining functions
    // are still tried.
    result = std::max(result, PrintCall(output, lib, f, SampleFor(f.argumentTypes[0]), false));
  }
  lib.EndJob(1);
  return result;
}

// The batch input: a file or standard input, read in large blocks.
class Input {
 public:
  explicit Input(const char* file) {
    if (file == nullptr) {
      // The standard handle is borrowed: `owned_` stays false and the destructor leaves it open.
      handle_ = GetStdHandle(STD_INPUT_HANDLE);
      name_ = "standard input";
      return;
    }
    name_ = file;
    const DWORD attributes = GetFileAttributesA(file);
    // Asked before opening, because CreateFileA turns a folder down with a mere access error.
    // INVALID_FILE_ATTRIBUTES has all its bits set and would pass for a folder, so it is ruled out
    // first; a missing file then gets its reason from CreateFileA.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      throw HostError(kExitInput,
                      std::string("cannot read ") + file + ": it is a folder, not a file");
    }
    handle_ = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
      throw HostError(kExitInput, std::string("cannot read ") + file + ": " +
                                      WindowsErrorText(GetLastError(), file));
    }
    owned_ = true;
  }
  ~Input() {
    if (owned_) CloseHandle(handle_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Appends up to `size` bytes; 0 at the end of the input.
  std::size_t Read(std::string& into, std::size_t size) {
    // New bytes go behind what the string holds. It may reallocate, so pointers into it are
    // invalid after a call.
    const std::size_t at = into.size();
    into.resize(at + size);
    DWORD got = 0;
    if (!ReadFile(handle_, into.data() + at, static_cast<DWORD>(size), &got, nullptr)) {
      const DWORD error = GetLastError();
      // Takes back the zero bytes added for the read, so the string is as it was before.
      into.resize(at);
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;  // the writer is done
      throw HostError(kExitInput, "cannot read " + name_ + ": " + WindowsErrorText(error, name_));
    }
    // Trims to what arrived. A successful read of 0 bytes is the end of the input; a pipe may
    // deliver less than asked without being at its end.
    into.resize(at + got);
    return got;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool owned_ = false;
  std::string name_;
};

int Batch(Output& output, const HostLibrary& lib, const FunctionInfo& f, const char* file,
          bool json) {
  // Opened before StartJob, so a file that cannot be read fails before the library is told of a
  // job.
  Input input(file);
  constexpr std::size_t kChunk = 1 << 18;
  std::string data;
  data.reserve(kChunk * 2);
  std::size_t start = 0;
  bool failed = false;
  bool end = false;
  lib.StartJob(1);
  // The bytes from `start` on are not handled yet. For "a\r\nb" the first pass gives the row "a"
  // and sets start to 3, the next finds no line end and reads until the input ends, and the last
  // gives "b". An empty input makes no row, and a final line feed adds no empty one.
  while (!end || start < data.size()) {
    const char* newline =
        static_cast<const char*>(std::memchr(data.data() + start, '\n', data.size() - start));
    if (newline == nullptr && !end) {
      // The handled part is dropped and the unfinished line moved to the front before more is
      // read, so a line may span several reads and be longer than a chunk.
      data.erase(0, start);
      start = 0;
      end = input.Read(data, kChunk) == 0;
      continue;
    }
    const std::size_t stop =
        newline != nullptr ? static_cast<std::size_t>(newline - data.data()) : data.size();
    std::size_t size = stop - start;
    // Only one carriage return is taken off, the one belonging to a CR LF line end.
    if (size > 0 && data[start + size - 1] == '\r') --size;
    // A last line without a line feed has no byte to overwrite, so one is added. This may move the
    // data, and `raw` is taken only afterwards.
    if (newline == nullptr) data.push_back('\0');
    data[start + size] = '\0';  // the String argument ends where the line does
    const char* raw = data.data() + start;
    std::string& out = output.buffer();
    try {
      const Argument argument = MakeArgument(lib, f, raw, size);
      const Outcome outcome = Call(f, argument);
      // The row is written before the next line is looked for, while `raw` and a String result's
      // address still hold.
      AppendRow(out, lib, f, raw, size, &outcome, nullptr, json);
      failed = failed || outcome.status != 0;
    } catch (const HostError& e) {
      // A usage error concerns this line alone and becomes its row. The rest, such as an argument
      // type not known here or a failed write, would meet the following lines too and end the run.
      if (e.exitCode != kExitUsage) throw;
      const std::string reason = e.what();
      AppendRow(out, lib, f, raw, size, nullptr, &reason, json);
      failed = true;
    }
    output.MaybeFlush();
    // In the last-line case this steps over the added NUL as well, which ends the loop.
    start = newline != nullptr ? stop + 1 : data.size();
  }
  lib.EndJob(1);
  return failed ? 1 : 0;
}

// --- the command line
// ------------------------------------------------------------------------------

std::string Utf8(const wchar_t* text) {
  // The length -1 makes the count include the terminating NUL: "é" gives n = 3 for two bytes and
  // the NUL, and the string is cut to 2 below. A failed conversion gives 0, for which one byte is
  // reserved so that the cut leaves an empty string.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

// The words after the program's name. Windows hands a program its command line in UTF-16; taken
// back to UTF-8 it is the bytes a UTF-8 terminal typed, where the 8-bit argv of main() would be
// recoded to the ANSI code page. Bytes that were no UTF-8 arrive as U+FFFD and cannot be told
// apart, so --arguments-from carries words byte for byte.
std::vector<std::string> Words() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) throw HostError(kExitUsage, "cannot read the command line");
  std::vector<std::string> words;
  bool replaced = false;
  for (int i = 1; i < count; ++i) {
    // Only noted here; the complaint waits until --arguments-from has been ruled out, since its
    // words do not come from the command line.
    replaced = replaced || std::wcschr(wide[i], 0xFFFD) != nullptr;
    words.push_back(Utf8(wide[i]));
  }
  // One block holds the array and its strings, so a single call frees it, after the words have
  // been copied.
  LocalFree(wide);
  if (!words.empty() && words[0] == "--arguments-from") {
    if (words.size() != 2)
      throw HostError(kExitUsage, "--arguments-from takes one file and nothing after it");
    Input input(words[1].c_str());
    std::string data;
    while (input.Read(data, 1 << 16) != 0) {
    }
    // An empty file is accepted and gives no words, which Run takes as demo. Otherwise the final
    // NUL is required, so that a truncated file is noticed and each find below succeeds.
    if (!data.empty() && data.back() != '\0') {
      throw HostError(kExitUsage, "--arguments-from " + words[1] +
                                      ": the last word is not ended by a NUL byte");
    }
    words.clear();
    // Empty words survive: "call", NUL, "X", NUL, NUL gives "call", "X" and "".
    for (std::size_t from = 0; from < data.size();) {
      const std::size_t nul = data.find('\0', from);
      words.push_back(data.substr(from, nul - from));
      from = nul + 1;
    }
    return words;
  }
  if (replaced) {
    throw HostError(kExitUsage,
                    "a word of the command line held bytes that are not UTF-8, which "
                    "Windows replaced; put them in a batch file or use ./tarvek");
  }
  return words;
}

int Run(Output& output) {
  std::string library = BesideThisProgram("TARVEK.dll");
  bool json = false;
  std::vector<std::string> words;
  const std::vector<std::string> given = Words();
  bool options = true;
  for (std::size_t i = 0; i < given.size(); ++i) {
    const std::string& a = given[i];
    // Only the first "--" is dropped; a second one is an ordinary word.
    if (options && a == "--") {
      options = false;
    } else if (options && a == "--library") {
      if (i + 1 >= given.size()) throw HostError(kExitUsage, "--library needs a path");
      // The next word is taken as the path whatever it looks like, and skipped by the loop.
      library = given[++i];
    } else if (options && a.starts_with("--library=")) {
      // 10 is the length of "--library=".
      library = a.substr(10);
    } else if (options && a == "--json") {
      json = true;
    } else if (options && (a == "--help" || a == "-h")) {
      // Answered during the scan: words after it are not looked at, and no library is loaded.
      output.buffer() += kUsage;
      output.Flush();
      // A single dash is let through, so negative arguments such as "-5" or "-1,0" need no "--"
      // before them.
      return 0;
    } else if (options && a.size() > 2 && a.starts_with("--")) {
      throw HostError(kExitUsage, "unknown option '" + a + "' (see --help)");
    } else {
      words.push_back(a);
    }
  }
  // With this, words[0] exists and words.begin() + 1 is a valid position.
  if (words.empty()) words.emplace_back("demo");
  const std::string command = words[0];
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  if (command == "help") {
    output.buffer() += kUsage;
    output.Flush();
    return 0;
  }
  // The checks from here to the loading of the library need only the words, so a mistyped command
  // is reported as such even when the library would not load.
  if (command != "demo" && command != "list" && command != "call" && command != "batch" &&
      command != "check") {
    throw HostError(kExitUsage, "unknown command '" + command + "' (see --help)");
  }
  if ((command == "demo" || command == "list" || command == "check") && !rest.empty()) {
    throw HostError(kExitUsage, command + " takes no arguments");
  }
  if (command == "demo" && json)
    throw HostError(kExitUsage, "demo does not take --json; list and call do");
  if ((command == "call" || command == "batch") && rest.empty()) {
    throw HostError(kExitUsage, command + " needs a function name (see --help)");
  }
  if (command == "batch" && rest.size() > 2) {
    throw HostError(kExitUsage, "batch takes a function name and at most one file");
  }

  if (command == "check") {
    // Before anything else loads the library: a faulty one must still be checked rule by rule.
    const int failed = CheckLibrary(library, json, output.buffer());
    output.Flush();
    return failed;
  }
  // Destroyed when Run returns, after the flush at the end; `f` and the outcomes refer to it and
  // must not outlive it.
  const HostLibrary lib(library);
  int result = 0;
  if (command == "demo") {
    result = Demo(output, lib);
  } else if (command == "list") {
    PrintList(output, lib, json);
  } else {
    const FunctionInfo& f = lib.Find(rest[0]);
    if (command == "call") {
      // Must precede the use of rest[1]: "call NAME" alone gives 0 arguments and is refused here.
      CheckArgumentCount(f, rest.size() - 1);
      lib.StartJob(1);
      result = PrintCall(output, lib, f, rest[1], json);
      lib.EndJob(1);
    } else {
      // Each line will be the one argument, so this tests the function's own count.
      CheckArgumentCount(f, 1);
      result = Batch(output, lib, f, rest.size() == 2 ? rest[1].c_str() : nullptr, json);
    }
  }
  // Done inside Run so that a failed write still reaches main's handlers and decides the exit
  // status.
  output.Flush();
  return result;
}

}  // namespace
}  // namespace tarvek::host

int main() {
  // Installed before the library is loaded, so that crashes while loading are covered.
  // CallOnProbeThread depends on it as well, since the filter is what calls EndProbeThread.
  SetUnhandledExceptionFilter(tarvek::host::ReportCrash);
  // Plain line ends in the error line, so that it reads the same on Windows and through Wine.
  _setmode(_fileno(stderr), _O_BINARY);
  tarvek::host::Output output;
  // `output` lives until main returns, so the pointer holds for as long as the library is in use.
  tarvek::host::g_output = &output;
  try {
    return tarvek::host::Run(output);
  } catch (const tarvek::host::PipeClosed&) {
    // Nothing is printed, since the reader left on purpose; Flush has already emptied the buffer.
    return 141;
  } catch (const tarvek::host::HostError& e) {
    if (tarvek::host::g_output != nullptr) {
      try {
        // Finished rows go out ahead of the error line. When the error came from Flush itself, the
        // buffer is empty and this does nothing.
        tarvek::host::g_output->Flush();
      } catch (...) {  // NOLINT(bugprone-empty-catch): the first error is the one to report
      }
    }
    std::fprintf(stderr, "tarvek-host: %s\n", e.what());
    return e.exitCode;
  } catch (const std::exception& e) {
    // For failures of the standard library, such as running out of memory, which carry no exit
    // code of their own.
    std::fprintf(stderr, "tarvek-host: unexpected failure: %s\n", e.what());
    return 1;
  }
}
