// The harness's one digit writer, for every number a row or a reading shows: a batch writes
// millions of them, in 32-bit code, where to_chars on 64 bits and a division per digit are slow.
// Two digits at a time from a table, so a 7-digit day number takes four steps, not seven.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarvek::host {

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// `value`'s last `width` decimal digits, leading zeros included, written at `at`; returns the end.
inline char* PutDigits(char* at, std::uint32_t value, std::size_t width) {
  char* p = at + width;
  for (; p - at >= 2; value /= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * (value % 100), 2);
  }
  if (p != at) *--p = static_cast<char>('0' + value % 10);
  return at + width;
}

// How many decimal digits `value` has (1 for 0).
inline std::size_t DigitCount(std::uint32_t value) {
  std::size_t count = 1;
  for (std::uint32_t bound = 10; count < 10 && value >= bound; bound *= 10) ++count;
  return count;
}

inline constexpr std::size_t kIntRoom = 11;  // "-2147483648"

// `v` in decimal, a minus sign before a negative one; returns the end.
inline char* PutInt(char* at, std::int32_t v) {
  const std::uint32_t u =
      v < 0 ? 0U - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  if (v < 0) *at++ = '-';
  return PutDigits(at, u, DigitCount(u));
}

}  // namespace tarvek::host
