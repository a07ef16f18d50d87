// Tests on four bytes at once, for the scans a batch makes over every byte it reads and writes:
// each gives a word whose high bit is set in some byte exactly when some byte of `word` passes.
// Where the processor has SSE2 (every one the harness is built for: it asks for SSE2), the same
// tests on sixteen bytes at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The widest block the tests below take at once.
#if defined(__SSE2__)
inline constexpr std::size_t kWideBlock = 16;
#else
inline constexpr std::size_t kWideBlock = 8;
#endif

// Whether the kBlock bytes (8, or 16 with SSE2) at `at` hold `byte`, and where the first is.
template <std::size_t kBlock>
bool FindByte(const char* at, char byte, std::size_t& where) {
#if defined(__SSE2__)
  if constexpr (kBlock == 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(byte))));
    if (mask == 0) return false;
    where = static_cast<std::size_t>(__builtin_ctz(mask));
    return true;
  }
#endif
  static_assert(kBlock == 8 || kBlock == 16, "blocks of 8 or 16 bytes");
  std::uint32_t words[2];
  std::memcpy(words, at, sizeof words);
  const auto b = static_cast<std::uint8_t>(byte);
  if ((BytesEqual(words[0], b) | BytesEqual(words[1], b)) == 0) return false;
  where = 0;
  while (at[where] != byte) ++where;
  return true;
}

// Whether the kBlock bytes of `text` from `from` on (there are as many) hold one that
// EscapedBytes<kJson> finds.
template <bool kJson, std::size_t kBlock>
bool HasEscapedByte(std::string_view text, std::size_t from) {
  const char* const at = text.data() + from;
#if defined(__SSE2__)
  if constexpr (kBlock == 16) {
    // Below 0x20 as a signed byte: the control characters and every byte from 0x80 on.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i escaped = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                                   _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
    escaped = _mm_or_si128(escaped, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    if constexpr (kJson) escaped = _mm_or_si128(escaped, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    return _mm_movemask_epi8(escaped) != 0;
  }
#endif
  static_assert(kBlock == 8 || kBlock == 16, "blocks of 8 or 16 bytes");
  std::uint32_t words[2];
  std::memcpy(words, at, sizeof words);
  return (EscapedBytes<kJson>(words[0]) | EscapedBytes<kJson>(words[1])) != 0;
}

}  // namespace tarvek::host
