// The harness's one digit writer, for every number a row or a reading shows: a batch writes
// millions of them, in 32-bit code, where to_chars on 64 bits and a division per digit are slow.
// Two digits at a time from a table, so a 7-digit day number takes four steps, not seven.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarvek::host {

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// `value`'s last `width` decimal digits, leading zeros included, written at `at`; returns the end.
// Four digits a step, whose two pairs do not wait for each other.
inline char* PutDigits(char* at, std::uint32_t value, std::size_t width) {
  char* p = at + width;
  for (; p - at >= 4; value /= 10000) {
    p -= 4;
    const std::uint32_t four = value % 10000;
    std::memcpy(p, kDigitPairs + 2 * (four / 100), 2);
    std::memcpy(p + 2, kDigitPairs + 2 * (four % 100), 2);
  }
  if (p - at >= 2) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (p != at) *--p = static_cast<char>('0' + value % 10);
  return at + width;
}

// How many decimal digits `value` has (1 for 0): from its count of bits (times log10 2, as
// 1233 / 4096), less one where it falls short of that power of ten.
inline std::size_t DigitCount(std::uint32_t value) {
  static constexpr std::uint32_t kPowers[] = {1,      10,      100,      1000,      10000,
                                              100000, 1000000, 10000000, 100000000, 1000000000};
  const std::uint32_t v = value | 1;
  const auto guess = static_cast<std::size_t>((std::bit_width(v) * 1233) >> 12);  // [0, 9]
  return guess + (v >= kPowers[guess] ? 1 : 0);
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
