// The floor of the batch benchmark: a plain native converter of date-time texts that writes the
// rows `tarvek-host batch DTSToDateTime` writes for the same lines, as a user would write one for
// a column of canonical texts (fixed fields, days from civil, one output buffer), and nothing of
// the harness. Only canonical Gregorian texts of years 1583 to 9999 are read right; the bench
// gives it no others, and checks that its rows are the harness's, byte for byte.
//
//   batch_floor --make N FILE    N canonical lines of valid dates and times, into FILE
//   batch_floor FILE [--json]    the rows of FILE on standard output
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--make") == 0) return Make(std::atol(argv[2]), argv[3]);
  const bool json = argc == 3 && std::strcmp(argv[2], "--json") == 0;
  if (argc != 2 && !json) {
    std::fputs("usage: batch_floor --make N FILE | FILE [--json]\n", stderr);
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) return 4;
  std::string out;
  out.reserve(1 << 21);
  char line[256];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    const std::size_t n = std::strcspn(line, "\r\n");
    const std::int32_t day =
        DaysFromCivil((Two(line) * 100) + Two(line + 2), Two(line + 5), Two(line + 8)) + 2440587;
    const std::int32_t seconds = Two(line + 11) * 3600 + Two(line + 14) * 60 + Two(line + 17);
    char row[256];
    char* p = row;
    if (json) {
      p = static_cast<char*>(std::memcpy(p, R"({"function":"DTSToDateTime","argument":")", 40)) +
          40;
      p = static_cast<char*>(std::memcpy(p, line, n)) + n;
      p = static_cast<char*>(std::memcpy(p, R"(","status":0,"day":)", 19)) + 19;
      p = PutInt(p, day);
      p = static_cast<char*>(std::memcpy(p, ",\"seconds\":", 11)) + 11;
      p = PutInt(p, seconds);
      p = static_cast<char*>(std::memcpy(p, ",\"reading\":\"", 12)) + 12;
      p = static_cast<char*>(std::memcpy(p, line, n)) + n;
      p = static_cast<char*>(std::memcpy(p, "\"}\n", 3)) + 3;
    } else {
      p = static_cast<char*>(std::memcpy(p, line, n)) + n;
      p = static_cast<char*>(std::memcpy(p, "\t0\t", 3)) + 3;
      p = PutInt(p, day);
      *p++ = '\t';
      p = PutInt(p, seconds);
      *p++ = '\t';
      p = static_cast<char*>(std::memcpy(p, line, n)) + n;
      *p++ = '\n';
    }
    out.append(row, static_cast<std::size_t>(p - row));
    if (out.size() >= (1 << 20)) {
      if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 5;
      out.clear();
    }
  }
  std::fclose(in);
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 5;
  return std::fflush(stdout) == 0 ? 0 : 5;
}
