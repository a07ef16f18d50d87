// The readers of the records a library hands out and the host fills, by the contract's offsets,
// and the call frame the host builds for one call of a formula function.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/contract/contract.h"

namespace tarvek::host::contract {

// The records are packed (a table pointer sits at the unaligned offset 2), so every field is read
// and written byte-wise; no caller writes an offset or a size of its own.
template <typename T>
T ReadAt(const void* record, std::size_t offset = 0) {
  T value;
  std::memcpy(&value, static_cast<const std::uint8_t*>(record) + offset, sizeof value);
  return value;
}
template <typename T>
void WriteAt(void* record, std::size_t offset, T value) {
  std::memcpy(static_cast<std::uint8_t*>(record) + offset, &value, sizeof value);
}
// A DateTime value as it stands in an argument's value or a result area, and the 8 bytes of one.
inline DateTimePair ReadDateTime(const void* value) {
  return {ReadAt<std::int32_t>(value, kDateOffset), ReadAt<std::int32_t>(value, kTimeOffset)};
}
inline void WriteDateTime(void* value, std::int32_t day, std::int32_t seconds) {
  WriteAt(value, kDateOffset, day);
  WriteAt(value, kTimeOffset, seconds);
}
// The fill of records and guards that a call must leave as they were: a byte no result or text
// holds.
inline constexpr std::uint8_t kSentinel = 0xA5;

#if defined(_WIN32)
static_assert(sizeof(void*) == 4, "the host's records hold 32-bit pointers");

// An address as the host's records and the stdcall arguments hold it: 32 bits.
inline std::uint32_t Address(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// A 32-bit value that holds an address (a record's pointer field, a register).
inline const void* FromAddress(std::uint32_t address) {
  const void* pointer;
  static_assert(sizeof pointer == sizeof address);
  std::memcpy(&pointer, &address, sizeof pointer);
  return pointer;
}
// The address held in the 32-bit field at `offset` of a record.
inline const void* AddressAt(const void* record, std::size_t offset = 0) {
  return FromAddress(ReadAt<std::uint32_t>(record, offset));
}

// A table descriptor as a library gives it: the count of slots (the terminator included), the
// table, and the two bytes after the pointer.
struct Descriptor {
  std::uint16_t slots;
  const void* table;
  std::uint16_t tail;
};
inline Descriptor ReadDescriptor(const void* descriptor) {
  return {ReadAt<std::uint16_t>(descriptor), AddressAt(descriptor, kDescriptorTableOffset),
          ReadAt<std::uint16_t>(descriptor, kDescriptorTailOffset)};
}

// Row `row` of a function table: its first byte, and its fields. The terminating row is all zero.
inline const std::uint8_t* FunctionRowAt(const void* table, std::size_t row) {
  return static_cast<const std::uint8_t*>(table) + row * kFunctionRowSize;
}
struct FunctionRow {
  const char* signature;
  const void* function;
  std::uint32_t zero[2];  // both stay zero
};
inline FunctionRow ReadFunctionRow(const void* table, std::size_t row) {
  const std::uint8_t* at = FunctionRowAt(table, row);
  return {
      static_cast<const char*>(AddressAt(at, kRowSignatureOffset)),
      AddressAt(at, kRowFunctionOffset),
      {ReadAt<std::uint32_t>(at, kRowZeroOffset), ReadAt<std::uint32_t>(at, kRowZeroOffset + 4)}};
}

// Slot `slot` of a template, example or error table, and the text it points at (null ends the
// table).
inline const std::uint8_t* TextSlotAt(const void* table, std::size_t slot) {
  return static_cast<const std::uint8_t*>(table) + slot * kTextSlotSize;
}
inline const char* TextInSlot(const void* table, std::size_t slot) {
  return static_cast<const char*>(AddressAt(TextSlotAt(table, slot)));
}

// A formula function as the host calls it: the call block in, the status out.
using FormulaFunction = std::int32_t(__stdcall*)(std::uint8_t* block);
// The formula function at an address a function table holds.
inline FormulaFunction AsFormulaFunction(const void* address) {
  FormulaFunction function;
  static_assert(sizeof function == sizeof address);
  std::memcpy(&function, &address, sizeof function);
  return function;
}

// One call as the host builds it: a call block and a chain of `arguments` argument nodes (at most
// kMaxArguments), each record between kGuard bytes, all filled with `fill` at first. A formula
// function is called with Block(). FirstChange tells the first byte of the records and guards
// that changed since Snapshot(), other than the first `width` bytes of the result area. Made
// inline and without a snapshot of its own; a batch keeps one for its millions of calls and
// Refill()s it before each, which costs a fraction of making one.
class CallFrame {
 public:
  static constexpr std::size_t kMaxArguments = 4;
  static constexpr std::size_t kGuard = 16;

  // cppcheck-suppress uninitMemberVar ; before_ is Snapshot()'s to fill, before FirstChange
  explicit CallFrame(std::size_t arguments = 1, std::uint8_t fill = 0)
      : arguments_(std::min(arguments, kMaxArguments)),
        fill_(fill),
        used_(kBlockSpan + arguments_ * kNodeSpan) {
    // Filled a record and a guard at a time: each is short enough to be stored inline, where
    // one fill of the whole frame is a string instruction that takes longer to start than the
    // stores take.
    FillGuards(bytes_, kBlockSize, fill_);
    for (std::size_t i = 0; i < arguments_; ++i)
      FillGuards(bytes_ + kBlockSpan + i * kNodeSpan, kNodeSize, fill_);
    Refill();
  }
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

  [[nodiscard]] std::uint8_t* Block() { return bytes_ + kGuard; }
  [[nodiscard]] std::uint8_t* Value(std::size_t argument) { return Node(argument) + kValueOffset; }
  [[nodiscard]] const std::uint8_t* Result() const { return bytes_ + kGuard + kResultOffset; }
  void SetText(std::size_t argument, const char* text);
  // The records as they were made, whatever the last call wrote into them (its result, its
  // argument values, a stray byte); the guards are left as they are.
  void Refill() {
    // The first node's bytes are filled in any frame (there is room for them), so that a frame of
    // one argument, a batch's, is filled by a few stores of known size.
    std::memset(Block(), fill_, kBlockSize);
    std::memset(Node(0), fill_, kNodeSize);
    WriteAt(Block(), kFirstArgumentOffset, arguments_ == 0 ? std::uint32_t{0} : Address(Node(0)));
    if (arguments_ == 1) {  // (a batch's frame: no loop over the nodes for it)
      WriteAt(Node(0), kNextOffset, std::uint32_t{0});
      return;
    }
    for (std::size_t i = 1; i < arguments_; ++i) std::memset(Node(i), fill_, kNodeSize);
    for (std::size_t i = 0; i < arguments_; ++i)
      WriteAt(Node(i), kNextOffset, i + 1 < arguments_ ? Address(Node(i + 1)) : std::uint32_t{0});
  }

  void Snapshot();  // (before FirstChange)
  // The offset from the call block's first byte of the first changed byte outside the result's
  // first `width` bytes (negative: in the guard before it), or false when there is none.
  bool FirstChange(std::size_t width, std::ptrdiff_t& offset) const;
  // Whether that change lies in the call block (with its guards) rather than an argument node.
  static bool InBlock(std::ptrdiff_t offset) {
    return offset < static_cast<std::ptrdiff_t>(kBlockSize + kGuard);
  }

 private:
  static constexpr std::size_t kBlockSpan = kGuard + kBlockSize + kGuard;
  static constexpr std::size_t kNodeSpan = kGuard + kNodeSize + kGuard;
  static constexpr std::size_t kSize = kBlockSpan + kMaxArguments * kNodeSpan;
  // The guards of a record of `size` bytes, at `span`.
  static void FillGuards(std::uint8_t* span, std::size_t size, std::uint8_t fill) {
    std::memset(span, fill, kGuard);
    std::memset(span + kGuard + size, fill, kGuard);
  }
  [[nodiscard]] std::uint8_t* Node(std::size_t argument) {
    return bytes_ + kBlockSpan + argument * kNodeSpan + kGuard;
  }

  std::size_t arguments_;
  std::uint8_t fill_;
  std::size_t used_;
  std::uint8_t bytes_[kSize];
  std::uint8_t before_[kSize];
};
#endif

}  // namespace tarvek::host::contract
