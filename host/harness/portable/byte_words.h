// Tests on four bytes at once, for the scans a batch makes over every byte it reads and writes:
// each gives a word whose high bit is set in some byte exactly when some byte of `word` passes.
#pragma once

#include <cstdint>

namespace tarvek::host {

inline constexpr std::uint32_t kEveryByte = 0x01010101U;
inline constexpr std::uint32_t kHighBits = kEveryByte * 0x80;

// A byte equal to `byte`: a zero byte of x = word ^ byte, the one whose x - 1 borrows into its
// high bit.
constexpr std::uint32_t BytesEqual(std::uint32_t word, std::uint8_t byte) {
  const std::uint32_t x = word ^ (kEveryByte * byte);
  return (x - kEveryByte) & ~x & kHighBits;
}

// A byte that a row's readable form writes otherwise than as it is: one that is no printable
// ASCII (below 0x20, from 0x7F on), or the backslash; JSON also writes the quote otherwise. On the
// low seven bits of each byte, where no sum carries into the next byte: m + 0x60 reaches 0x80 from
// 0x20 on, m + 1 at 0x7F, (m ^ c) + 0x7F unless m is c.
template <bool kJson>
constexpr std::uint32_t EscapedBytes(std::uint32_t word) {
  constexpr std::uint32_t kLow = kEveryByte * 0x7F;
  const std::uint32_t m = word & kLow;
  const std::uint32_t quote = kJson ? (m ^ (kEveryByte * '"')) + kLow : kHighBits;
  const std::uint32_t kept = (m + kEveryByte * 0x60) & ((m ^ (kEveryByte * '\\')) + kLow) & quote;
  return (word | (m + kEveryByte) | ~kept) & kHighBits;
}

}  // namespace tarvek::host
