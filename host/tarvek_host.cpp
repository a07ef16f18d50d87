// tarvek-host: a small stand-in for the reporting host. It loads a user-function library as the
// host does, lists what it offers, and calls its functions with arguments given on the command
// line or one per line of a batch, printing each result decoded for a person.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/host_library.h"
#include "host/readings.h"

namespace tarvek::host {
namespace {

constexpr const char* kUsage = R"(usage: tarvek-host [--library PATH] COMMAND ...

Loads a user-function library (default: TARVEK.dll beside this program) the way the reporting
host does, and tries its functions.

commands:
  demo                        list the functions and call each with a sample value (default)
  list                        interface version, then each function's signature, template, example
  call NAME ARG               call one function with one argument and print the decoded result
  batch NAME [FILE] [--json]  one argument per line of FILE (or standard input), one result per
                              line: tab-separated, or JSON Lines with --json

arguments, by the type the function's signature declares:
  String     the text as given, e.g. "1999-12-31 23:59:59"
  dateTime   DAY,SECONDS (a day number and a count of seconds, e.g. 2451543,86399 or 0,-1),
             or a date-time text of at least 10 characters, first converted by the library's
             String-to-DateTime function, e.g. "1999-12-31 23:59:59"
  Date, Time a whole number;  Number  a decimal number

tab-separated batch columns: argument, status, then by result type
  DateTime: day, seconds, reading    Date: day, reading    Time: seconds, reading
  Number: value                      String: text
A line whose argument cannot be given gives the status "error" and the reason.

exit status: 0 done; 1 a batch line could not be called; 2 usage (unknown command or function,
wrong number or type of arguments); 3 the library does not load, lacks an entry point or refuses
interface version 1280; 4 the batch file cannot be read.
)";

bool SameType(const std::string& a, const char* b) { return _stricmp(a.c_str(), b) == 0; }

// An argument in its host layout, with the text it may point to kept alive beside it.
struct Argument {
  std::string text;
  std::uint8_t value[8] = {};
  void SetText(const std::string& t) {
    text = t;
    const char* p = text.c_str();
    std::memcpy(value, &p, sizeof p);
  }
};

std::optional<std::int32_t> WholeNumber(const std::string& s) {
  const std::size_t b = s.find_first_not_of(' ');
  const std::size_t e = s.find_last_not_of(' ');
  if (b == std::string::npos) return std::nullopt;
  std::int32_t value;
  const char* first = s.data() + b + (s[b] == '+' ? 1 : 0);
  const auto r = std::from_chars(first, s.data() + e + 1, value);
  if (r.ec != std::errc() || r.ptr != s.data() + e + 1) return std::nullopt;
  return value;
}

struct Outcome {
  std::int32_t status = 0;
  std::uint8_t result[8] = {};
};

Outcome Call(const FunctionInfo& f, const Argument& argument) {
  CallBlock block;
  ArgumentNode node;
  std::memset(&block, 0, sizeof block);
  std::memset(&node, 0, sizeof node);
  node.next = nullptr;
  std::memcpy(node.value, argument.value, 8);
  block.firstArgument = &node;
  Outcome outcome;
  outcome.status = f.function(&block);
  std::memcpy(outcome.result, block.result, 8);
  return outcome;
}

std::int32_t Int32At(const std::uint8_t* bytes) {
  std::int32_t v;
  std::memcpy(&v, bytes, 4);
  return v;
}

// Builds the argument a function's signature asks for from the text a person typed.
Argument MakeArgument(const HostLibrary& lib, const FunctionInfo& f, const std::string& raw) {
  const std::string& type = f.argumentTypes[0];
  Argument argument;
  auto wrong = [&](const std::string& what) {
    return HostError(kExitUsage, f.name + " takes a " + type + ": '" + raw + "' is " + what);
  };
  if (SameType(type, "String")) {
    argument.SetText(raw);
  } else if (SameType(type, "DateTime")) {
    const auto comma = raw.find(',');
    if (comma != std::string::npos) {
      const auto day = WholeNumber(raw.substr(0, comma));
      const auto seconds = WholeNumber(raw.substr(comma + 1));
      if (!day || !seconds) throw wrong("not DAY,SECONDS with two 32-bit whole numbers");
      std::memcpy(argument.value, &*day, 4);
      std::memcpy(argument.value + 4, &*seconds, 4);
    } else {
      if (raw.size() < 10) throw wrong("neither DAY,SECONDS nor a date-time text");
      const auto& all = lib.functions();
      const auto convert = std::find_if(all.begin(), all.end(), [](const FunctionInfo& g) {
        return SameType(g.resultType, "DateTime") && g.argumentTypes.size() == 1 &&
               SameType(g.argumentTypes[0], "String");
      });
      if (convert == all.end()) throw wrong("a text, and the library has no function to convert it");
      Argument text;
      text.SetText(raw);
      const Outcome converted = Call(*convert, text);
      if (converted.status != 0) {
        throw wrong("a text that " + convert->name + " did not convert (status " +
                    std::to_string(converted.status) + ")");
      }
      std::memcpy(argument.value, converted.result, 8);
    }
  } else if (SameType(type, "Date") || SameType(type, "Time")) {
    const auto v = WholeNumber(raw);
    if (!v) throw wrong("not a 32-bit whole number");
    std::memcpy(argument.value, &*v, 4);
  } else if (SameType(type, "Number")) {
    double v;
    const auto r = std::from_chars(raw.data(), raw.data() + raw.size(), v);
    if (r.ec != std::errc() || r.ptr != raw.data() + raw.size()) throw wrong("not a number");
    std::memcpy(argument.value, &v, 8);
  } else {
    throw HostError(kExitLibrary, f.name + " takes an argument of type '" + type +
                                      "', which this harness does not know");
  }
  return argument;
}

// A decoded result: named raw values, and the reading of the whole for a person.
struct Decoded {
  std::vector<std::pair<std::string, std::string>> values;  // name, JSON-ready value
  std::string reading;
};

std::string DayReading(std::int32_t day) {
  if (day == -1) return "no valid date";
  const auto date = CalendarDateOf(day);
  return date ? DateText(*date) : "";
}

Decoded Decode(const std::string& type, const std::uint8_t* result) {
  Decoded d;
  auto join = [](const std::string& a, const std::string& b) {
    return a.empty() ? b : b.empty() ? a : a + " " + b;
  };
  if (SameType(type, "DateTime")) {
    const std::int32_t day = Int32At(result);
    const std::int32_t seconds = Int32At(result + 4);
    d.values = {{"day", std::to_string(day)}, {"seconds", std::to_string(seconds)}};
    d.reading = join(DayReading(day), ClockText(seconds).value_or(""));
  } else if (SameType(type, "Date")) {
    const std::int32_t day = Int32At(result);
    d.values = {{"day", std::to_string(day)}};
    d.reading = DayReading(day);
  } else if (SameType(type, "Time")) {
    const std::int32_t seconds = Int32At(result);
    d.values = {{"seconds", std::to_string(seconds)}};
    d.reading = ClockText(seconds).value_or("");
  } else if (SameType(type, "Number")) {
    double v;
    std::memcpy(&v, result, 8);
    const std::string text = NumberText(v);
    const bool finite = v - v == 0;
    d.values = {{"number", finite ? text : JsonString(text)}};
  } else if (SameType(type, "String")) {
    const char* text;
    std::memcpy(&text, result, sizeof text);
    d.values = {{"text", text != nullptr ? JsonString(text) : "null"}};
  }
  return d;
}

std::string StatusText(const HostLibrary& lib, std::int32_t status) {
  const std::string message = lib.ErrorText(static_cast<std::uint16_t>(status));
  return std::to_string(status) + (message.empty() ? " (no message from the library)"
                                                   : " (" + message + ")");
}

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

void PrintCall(const HostLibrary& lib, const FunctionInfo& f, const std::string& raw) {
  const Argument argument = MakeArgument(lib, f, raw);
  const Outcome outcome = Call(f, argument);
  std::printf("%s (%s)\n", f.name.c_str(), JsonString(raw).c_str());
  if (SameType(f.argumentTypes[0], "DateTime")) {
    const Decoded a = Decode("DateTime", argument.value);
    std::printf("  argument  day %s, seconds %s%s%s\n", a.values[0].second.c_str(),
                a.values[1].second.c_str(), a.reading.empty() ? "" : "   ", a.reading.c_str());
  }
  std::printf("  status    %s\n", StatusText(lib, outcome.status).c_str());
  if (outcome.status != 0) return;
  const Decoded d = Decode(f.resultType, outcome.result);
  std::string values;
  for (const auto& [name, value] : d.values) {
    if (!values.empty()) values += ", ";
    if (name != "number" && name != "text") values.append(name).append(" ");
    values += value;
  }
  std::printf("  %-9s %s%s%s\n", f.resultType.c_str(), values.c_str(), d.reading.empty() ? "" : "   ",
              d.reading.c_str());
}

void PrintList(const HostLibrary& lib) {
  const unsigned version = lib.version();
  std::printf("%s\ninterface version %u (%u.%u)\n\n", lib.path().c_str(), version, version >> 8,
              version & 0xFF);
  std::size_t wide = 9;
  std::size_t wideTemplate = 8;
  for (const FunctionInfo& f : lib.functions()) {
    wide = std::max(wide, f.signature.size());
    wideTemplate = std::max(wideTemplate, f.templateText.size());
  }
  std::printf("  #  %-*s  %-*s  %s\n", static_cast<int>(wide), "signature",
              static_cast<int>(wideTemplate), "template", "example");
  int row = 0;
  for (const FunctionInfo& f : lib.functions()) {
    std::string example = f.exampleText;
    while (!example.empty() && example[0] == '\t') example.erase(0, 1);
    std::printf("  %d  %-*s  %-*s  %s\n", ++row, static_cast<int>(wide), f.signature.c_str(),
                static_cast<int>(wideTemplate), f.templateText.c_str(), example.c_str());
  }
}

const char* SampleFor(const std::string& type) {
  if (SameType(type, "String")) return "1999-12-31 23:59:59";
  if (SameType(type, "DateTime")) return "2451603,45045";
  if (SameType(type, "Date")) return "2451543";
  if (SameType(type, "Time")) return "86399";
  return "1.5";
}

int Demo(const HostLibrary& lib) {
  PrintList(lib);
  lib.StartJob(1);
  for (const FunctionInfo& f : lib.functions()) {
    if (f.argumentTypes.size() != 1) continue;
    std::printf("\n");
    PrintCall(lib, f, SampleFor(f.argumentTypes[0]));
  }
  lib.EndJob(1);
  return 0;
}

int Batch(const HostLibrary& lib, const FunctionInfo& f, const char* file, bool json) {
  std::FILE* in = stdin;
  if (file != nullptr) {
    in = std::fopen(file, "rb");
    if (in == nullptr) {
      throw HostError(kExitInput, std::string("cannot read ") + file + ": " + std::strerror(errno));
    }
  } else {
    _setmode(_fileno(stdin), _O_BINARY);
  }
  int failures = 0;
  lib.StartJob(1);
  std::string line;
  for (bool more = true; more;) {
    line.clear();
    int c = std::fgetc(in);
    for (; c != EOF && c != '\n'; c = std::fgetc(in)) line += static_cast<char>(c);
    if (c == EOF) {
      more = false;
      if (line.empty()) break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string row;
    try {
      const Argument argument = MakeArgument(lib, f, line);
      const Outcome outcome = Call(f, argument);
      const Decoded d = outcome.status == 0 ? Decode(f.resultType, outcome.result) : Decoded{};
      if (json) {
        row = "{\"argument\":" + JsonString(line) + ",\"status\":" + std::to_string(outcome.status);
        for (const auto& [name, value] : d.values) row.append(",\"").append(name).append("\":").append(value);
        if (!d.reading.empty()) row += ",\"reading\":" + JsonString(d.reading);
        row += "}";
      } else {
        row = PlainField(line) + "\t" + std::to_string(outcome.status);
        for (const auto& [name, value] : d.values) row += "\t" + value;
        if (outcome.status == 0 && (SameType(f.resultType, "DateTime") ||
                                    SameType(f.resultType, "Date") || SameType(f.resultType, "Time"))) {
          row += "\t" + d.reading;
        }
      }
    } catch (const HostError& e) {
      if (e.exitCode != kExitUsage) throw;
      ++failures;
      row = json ? "{\"argument\":" + JsonString(line) + ",\"error\":" + JsonString(e.what()) + "}"
                 : PlainField(line) + "\terror\t" + PlainField(e.what());
    }
    std::printf("%s\n", row.c_str());
  }
  lib.EndJob(1);
  const bool readError = std::ferror(in) != 0;
  if (in != stdin) std::fclose(in);
  if (readError) throw HostError(kExitInput, std::string("error reading ") + (file ? file : "standard input"));
  return failures == 0 ? 0 : 1;
}

int Run(int argc, char** argv) {
  std::string library = BesideThisProgram("TARVEK.dll");
  bool json = false;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--library") {
      if (i + 1 >= argc) throw HostError(kExitUsage, "--library needs a path");
      library = argv[++i];
    } else if (a == "--json") {
      json = true;
    } else if (a == "--help" || a == "-h" || a == "help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      words.push_back(a);
    }
  }
  if (words.empty()) words.emplace_back("demo");
  const std::string command = words[0];
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  if (command != "demo" && command != "list" && command != "call" && command != "batch") {
    throw HostError(kExitUsage, "unknown command '" + command + "' (see --help)");
  }
  if ((command == "demo" || command == "list") && !rest.empty()) {
    throw HostError(kExitUsage, command + " takes no arguments");
  }
  if ((command == "call" || command == "batch") && rest.empty()) {
    throw HostError(kExitUsage, command + " needs a function name (see --help)");
  }
  if (command == "batch" && rest.size() > 2) {
    throw HostError(kExitUsage, "batch takes a function name and at most one file");
  }

  const HostLibrary lib(library);
  if (command == "demo") return Demo(lib);
  if (command == "list") {
    PrintList(lib);
    return 0;
  }
  const FunctionInfo& f = lib.Find(rest[0]);
  if (command == "call") {
    CheckArgumentCount(f, rest.size() - 1);
    lib.StartJob(1);
    PrintCall(lib, f, rest[1]);
    lib.EndJob(1);
    return 0;
  }
  CheckArgumentCount(f, 1);
  return Batch(lib, f, rest.size() == 2 ? rest[1].c_str() : nullptr, json);
}

}  // namespace
}  // namespace tarvek::host

int main(int argc, char** argv) {
  // Plain line ends, so that the output reads the same on Windows and through Wine on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  try {
    return tarvek::host::Run(argc, argv);
  } catch (const tarvek::host::HostError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "tarvek-host: %s\n", e.what());
    return e.exitCode;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "tarvek-host: unexpected failure: %s\n", e.what());
    return 1;
  }
}
