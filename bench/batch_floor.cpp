// The floor of the batch benchmark: a plain native converter of date-time texts that writes the
// rows `tarvek-host batch FUNCTION` writes for the same lines, as a user would write one for a
// column of canonical texts (fixed fields, days from civil, one output buffer), and nothing of
// the harness. Only canonical Gregorian texts of years 1583 to 9999 are read right; the bench
// gives it no others, and checks that its rows are the harness's, byte for byte, for every
// function and form it times.
//
//   batch_floor --make N FILE               N canonical lines of valid dates and times, into FILE
//   batch_floor FUNCTION FILE [--json]      the rows of FILE on standard output
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Days from 1 January 1970 of a Gregorian date (the era-based days-from-civil formula).
std::int32_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int era = y / 400;
  const int yoe = y - era * 400;                                    // [0, 399]
  const int doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // [0, 365]
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;            // [0, 146096]
  return era * 146097 + doe - 719468;
}

int Two(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

char* PutInt(char* out, std::int32_t v) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

int Make(long lines, const char* path) {
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr) return 1;
  static const int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int y = 1900, m = 1, d = 1;
  for (long i = 0; i < lines; ++i) {
    const long t = (i * 7919) % 86400;
    std::fprintf(f, "%04d-%02d-%02d %02ld:%02ld:%02ld\n", y, m, d, t / 3600, t / 60 % 60, t % 60);
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (++d > kLengths[m - 1] + (m == 2 && leap ? 1 : 0)) {
      d = 1;
      if (++m > 12) m = 1, y = y == 2099 ? 1900 : y + 1;
    }
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

// Puts a literal's bytes, its terminating zero left out.
template <std::size_t N>
char* Put(char* out, const char (&text)[N]) {
  return static_cast<char*>(std::memcpy(out, text, N - 1)) + (N - 1);
}
char* Put(char* out, const char* text, std::size_t n) {
  return static_cast<char*>(std::memcpy(out, text, n)) + n;
}

// One function's row of a canonical line `line` (n bytes), of day number `day` and `seconds` into
// the day: the harness's columns in text (argument, status, the result by type, the reading) and
// its JSON object (a DateTime argument also by its day and seconds).
using RowWriter = char* (*)(char* p, const char* line, std::size_t n, std::int32_t day,
                            std::int32_t seconds, bool json);

char* DateTimeRow(char* p, const char* line, std::size_t n, std::int32_t day, std::int32_t seconds,
                  bool json) {
  if (!json) {
    p = Put(Put(p, line, n), "\t0\t");
    p = Put(PutInt(p, day), "\t");
    p = Put(PutInt(p, seconds), "\t");
    return Put(Put(p, line, n), "\n");
  }
  p = Put(Put(p, R"({"function":"DTSToDateTime","argument":")"), line, n);
  p = PutInt(Put(p, R"(","status":0,"day":)"), day);
  p = PutInt(Put(p, R"(,"seconds":)"), seconds);
  return Put(Put(Put(p, R"(,"reading":")"), line, n), "\"}\n");
}

char* TimeFieldRow(char* p, const char* line, std::size_t n, std::int32_t /*day*/,
                   std::int32_t seconds, bool json) {
  if (!json) {
    p = Put(Put(p, line, n), "\t0\t");
    p = Put(PutInt(p, seconds), "\t");
    return Put(Put(p, line + 11, 8), "\n");
  }
  p = Put(Put(p, R"({"function":"DTSToTimeField","argument":")"), line, n);
  p = PutInt(Put(p, R"(","status":0,"seconds":)"), seconds);
  return Put(Put(Put(p, R"(,"reading":")"), line + 11, 8), "\"}\n");
}

// The DateTime argument of the next three, in JSON by its parts.
char* DateTimeArgument(char* p, const char* name, const char* line, std::size_t n, std::int32_t day,
                       std::int32_t seconds) {
  p = Put(Put(p, R"({"function":")"), name, std::strlen(name));
  p = Put(Put(p, R"(","argument":")"), line, n);
  p = PutInt(Put(p, R"(","argument_day":)"), day);
  p = PutInt(Put(p, R"(,"argument_seconds":)"), seconds);
  return Put(p, R"(,"status":0)");
}

char* DateRow(char* p, const char* line, std::size_t n, std::int32_t day, std::int32_t seconds,
              bool json) {
  if (!json) {
    p = Put(Put(p, line, n), "\t0\t");
    p = Put(PutInt(p, day), "\t");
    return Put(Put(p, line, 10), "\n");
  }
  p = DateTimeArgument(p, "DateTimeToDate", line, n, day, seconds);
  p = PutInt(Put(p, R"(,"day":)"), day);
  return Put(Put(Put(p, R"(,"reading":")"), line, 10), "\"}\n");
}

char* TimeRow(char* p, const char* line, std::size_t n, std::int32_t day, std::int32_t seconds,
              bool json) {
  if (!json) {
    p = Put(Put(p, line, n), "\t0\t");
    p = Put(PutInt(p, seconds), "\t");
    return Put(Put(p, line + 11, 8), "\n");
  }
  p = DateTimeArgument(p, "DateTimeToTime", line, n, day, seconds);
  p = PutInt(Put(p, R"(,"seconds":)"), seconds);
  return Put(Put(Put(p, R"(,"reading":")"), line + 11, 8), "\"}\n");
}

// The Number, the seconds into the day times 100, in the shortest form that reads back.
char* PutNumber(char* out, std::int32_t seconds) {
  return std::to_chars(out, out + 32, static_cast<double>(seconds) * 100).ptr;
}

char* SecondsRow(char* p, const char* line, std::size_t n, std::int32_t day, std::int32_t seconds,
                 bool json) {
  if (!json) {
    p = Put(Put(p, line, n), "\t0\t");
    return Put(PutNumber(p, seconds), "\n");
  }
  p = DateTimeArgument(p, "DateTimeToSeconds", line, n, day, seconds);
  return Put(PutNumber(Put(p, R"(,"number":)"), seconds), "}\n");
}

struct FloorFunction {
  const char* name;
  RowWriter row;
};
constexpr FloorFunction kFunctions[] = {
    {"DTSToDateTime", DateTimeRow}, {"DTSToTimeField", TimeFieldRow},  {"DateTimeToDate", DateRow},
    {"DateTimeToTime", TimeRow},    {"DateTimeToSeconds", SecondsRow},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--make") == 0) return Make(std::atol(argv[2]), argv[3]);
  const bool json = argc == 4 && std::strcmp(argv[3], "--json") == 0;
  if (argc != 3 && !json) {
    std::fputs("usage: batch_floor --make N FILE | FUNCTION FILE [--json]\n", stderr);
    return 2;
  }
  RowWriter row = nullptr;
  for (const FloorFunction& f : kFunctions) {
    if (std::strcmp(f.name, argv[1]) == 0) row = f.row;
  }
  if (row == nullptr) {
    // (a function the library gained: the floor must be taught its rows)
    std::fprintf(stderr, "batch_floor: no rows known for the function %s\n", argv[1]);
    return 2;
  }
  std::FILE* in = std::fopen(argv[2], "rb");
  if (in == nullptr) return 4;
  std::string out;
  out.reserve(1 << 21);
  char line[256];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    const std::size_t n = std::strcspn(line, "\r\n");
    const std::int32_t day =
        DaysFromCivil((Two(line) * 100) + Two(line + 2), Two(line + 5), Two(line + 8)) + 2440587;
    const std::int32_t seconds = Two(line + 11) * 3600 + Two(line + 14) * 60 + Two(line + 17);
    char text[512];
    const char* end = row(text, line, n, day, seconds, json);
    out.append(text, static_cast<std::size_t>(end - text));
    if (out.size() >= (1 << 20)) {
      if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 5;
      out.clear();
    }
  }
  std::fclose(in);
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 5;
  return std::fflush(stdout) == 0 ? 0 : 5;
}
