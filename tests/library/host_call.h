// A formula call built as a host builds it: a call block and its chain of argument nodes, laid
// out as TheLayout() says, each record wrapped in sentinel bytes, so a test can check that a call
// wrote its result and nothing else: not the host's own fields, not the argument nodes, not the
// argument text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/contract/record_readers.h"
#include "library.h"

class HostCall {
 public:
  static constexpr std::uint8_t kSentinel = tarvek::host::contract::kSentinel;
  static constexpr std::size_t kGuard = 16;

  // A call with `arguments` nodes; 0 leaves the first-argument pointer null.
  explicit HostCall(std::size_t arguments = 1, std::uint8_t fill = kSentinel)
      : layout_(TheLayout()),
        bytes_(kGuard + layout_.blockSize + kGuard + arguments * (layout_.nodeSize + kGuard), fill),
        before_(bytes_.size()) {
    PutPointer(Block() + layout_.firstArgumentOffset, arguments == 0 ? nullptr : Node(0));
    for (std::size_t i = 0; i < arguments; ++i)
      PutPointer(Node(i) + layout_.nextOffset, i + 1 < arguments ? Node(i + 1) : nullptr);
  }

  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;

  void SetText(std::size_t argument, const char* text) {
    PutPointer(Node(argument) + layout_.valueOffset, text);
  }

  void SetDateTime(std::size_t argument, std::int32_t day, std::int32_t seconds) {
    std::memcpy(Node(argument) + layout_.valueOffset, &day, 4);
    std::memcpy(Node(argument) + layout_.valueOffset + 4, &seconds, 4);
  }

  // Presets the result area, to show that a call leaves it (or part of it) alone.
  void SetResultBytes(std::uint8_t fill) { std::memset(Result(), fill, 8); }

  std::uint8_t* Block() { return bytes_.data() + kGuard; }

  std::int32_t Call(FormulaFunction function) {
    before_ = bytes_;
    return function(Block());
  }

  std::int32_t ResultInt32(std::size_t offset = 0) const { return Read<std::int32_t>(offset); }
  double ResultNumber() const { return Read<double>(0); }
  std::uint64_t ResultBits() const { return Read<std::uint64_t>(0); }

  // Every byte of the records and their guards is as it was before the last call, except the
  // first `width` bytes of the result area (0: nothing at all was written).
  ::testing::AssertionResult WroteOnlyResult(std::size_t width) const {
    const std::size_t result = kGuard + layout_.resultOffset;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
      if (i >= result && i < result + width) continue;
      if (bytes_[i] != before_[i]) {
        return ::testing::AssertionFailure()
               << "byte " << i << " of the call's records changed (result area at " << result
               << ", width " << width << ")";
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  std::uint8_t* Node(std::size_t i) {
    return bytes_.data() + kGuard + layout_.blockSize + kGuard + i * (layout_.nodeSize + kGuard);
  }
  std::uint8_t* Result() { return Block() + layout_.resultOffset; }
  void PutPointer(std::uint8_t* at, const void* pointer) {
    // Little-endian: the low bytes of the address are the pointer of a 32-bit record.
    const auto address = reinterpret_cast<std::uintptr_t>(pointer);
    std::memcpy(at, &address, layout_.pointerSize);
  }
  template <typename T>
  T Read(std::size_t offset) const {
    T value;
    std::memcpy(&value, bytes_.data() + kGuard + layout_.resultOffset + offset, sizeof value);
    return value;
  }

  const RecordLayout& layout_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> before_;
};
