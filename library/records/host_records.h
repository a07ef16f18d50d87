// The records that cross the boundary with the host, byte for byte as the host lays them out, and
// the lookup of a call's n-th argument. Everything not named here belongs to the host and is
// neither read nor written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Entry points and formula functions pop their own arguments (the Windows standard convention).
#if defined(_WIN32) && !defined(_WIN64)
#define TARVEK_STDCALL __stdcall
#elif defined(__i386__)
#define TARVEK_STDCALL __attribute__((stdcall))
#else
#define TARVEK_STDCALL
#endif

namespace tarvek {

// 32-bit status returned by every formula function.
inline constexpr std::int32_t StatusOk = 0;               // the result area holds the result
inline constexpr std::int32_t StatusMissingArgument = 6;  // no first argument; nothing written

// An argument's value and a call's result: 8 raw bytes, laid out by the host type.
//   String    bytes 0-3  pointer to zero-ended 8-bit text (arguments only)
//   Date      bytes 0-3  signed 32-bit day number, -1 for no valid date
//   Time      bytes 0-3  signed 32-bit count of seconds since midnight
//   DateTime  bytes 0-3  day number, bytes 4-7 count of seconds
//   Number    bytes 0-7  IEEE-754 double
using ValueArea = std::uint8_t[8];

#pragma pack(push, 1)

struct ArgumentNode {
  std::uint8_t reserved0[2];  // offset 0: host's
  ArgumentNode* next;         // offset 2: next argument, null after the last
  std::uint8_t reserved1[6];  // host's
  ValueArea value;            // offset 12 on 32-bit Windows
};

struct CallBlock {
  std::uint8_t reserved0[2];    // offset 0: host's
  ValueArea result;             // offset 2: written by the function on success
  std::uint8_t reserved1[16];   // offset 10: host's
  ArgumentNode* firstArgument;  // offset 26: null when the call has no arguments
};

#pragma pack(pop)

// The host's layout is fixed for 32-bit pointers. Builds with wider pointers (native benchmarks and
// fuzzing) keep the field order and grow the pointer fields only.
static_assert(offsetof(ArgumentNode, next) == 2);
static_assert(offsetof(ArgumentNode, value) == 2 + sizeof(void*) + 6);
static_assert(sizeof(ArgumentNode) == offsetof(ArgumentNode, value) + 8);
static_assert(offsetof(CallBlock, result) == 2);
static_assert(offsetof(CallBlock, firstArgument) == 26);
static_assert(sizeof(CallBlock) == 26 + sizeof(void*));
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(void*) == 4);
static_assert(offsetof(ArgumentNode, value) == 12);
static_assert(sizeof(ArgumentNode) == 20);
static_assert(sizeof(CallBlock) == 30);
#endif

// The node of the n-th argument (counted from 1), or null when the list is shorter than n. The
// walk stops at the first null link; n = 0 names no argument.
inline const ArgumentNode* FetchArgument(const CallBlock* block, std::uint16_t n) noexcept {
  if (n == 0) return nullptr;
  const ArgumentNode* node = block->firstArgument;
  while (node != nullptr && --n != 0) node = node->next;
  return node;
}

// Reads and writes of exactly 4 or 8 bytes of a value area, so that a 4-byte result leaves bytes
// 4-7 as the host left them.
inline std::int32_t LoadInt32(const std::uint8_t* bytes) noexcept {
  std::int32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

inline void StoreInt32(std::uint8_t* bytes, std::int32_t value) noexcept {
  std::memcpy(bytes, &value, 4);
}

inline const char* LoadText(const std::uint8_t* bytes) noexcept {
  const char* text;
  std::memcpy(&text, bytes, sizeof text);
  return text;
}

// A formula function: one pointer to the host's CallBlock in, a status out.
using FormulaFunction = std::int32_t(TARVEK_STDCALL*)(CallBlock* block);

// The frame shared by every formula function: fetch argument 1; when there is none return
// StatusMissingArgument and write nothing; otherwise let `convert` read the argument's value and
// write the result area, and return StatusOk. A `convert` that returns the status itself (always
// StatusOk) lets the compiler end the function with a jump into it.
template <typename Convert>
inline std::int32_t RunFormula(CallBlock* block, Convert convert) noexcept {
  const ArgumentNode* argument = FetchArgument(block, 1);
  if (argument == nullptr) return StatusMissingArgument;
  if constexpr (std::is_void_v<decltype(convert(argument->value, block->result))>) {
    convert(argument->value, block->result);
    return StatusOk;
  } else {
    return convert(argument->value, block->result);
  }
}

}  // namespace tarvek
