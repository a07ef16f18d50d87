// Deterministic pseudo-random inputs, so a failing case can be reproduced from its number.
#pragma once

#include <cstdint>
#include <string>

class RandomBytes {
 public:
  explicit RandomBytes(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}

  std::uint32_t Next() {  // xorshift64*
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<std::uint32_t>((state_ * 0x2545F4914F6CDD1Dull) >> 32);
  }

  // `length` bytes, each from `low` to 255 and none in `excluded`.
  std::string Text(std::size_t length, unsigned low = 1, const std::string& excluded = "") {
    std::string text;
    while (text.size() < length) {
      const char c = static_cast<char>(low + Next() % (256 - low));
      if (excluded.find(c) == std::string::npos) text += c;
    }
    return text;
  }

  // Mostly date-time-like texts, with blanks, signs, odd separators, stray bytes and early ends.
  std::string DateTimeLike() {
    static const char kPieces[] = "0123456789012345678901234567890123456789 +-:/T.\t\xa0\xff";
    std::string text = "1999-12-31 23:59:59";
    const std::uint32_t changes = Next() % 6;
    for (std::uint32_t i = 0; i < changes; ++i) {
      text[Next() % text.size()] = kPieces[Next() % (sizeof kPieces - 1)];
    }
    if (Next() % 8 == 0) text.resize(Next() % text.size());
    return text;
  }

 private:
  std::uint64_t state_;
};
