// A formula call built as a host builds it: a CallBlock and its chain of ArgumentNodes, each
// record wrapped in sentinel bytes, so a test can check that a call wrote its result and nothing
// else: not the host's own fields, not the argument nodes, not the argument text.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "interface/host_records.h"

class HostCall {
 public:
  static constexpr std::uint8_t kSentinel = 0xA5;
  static constexpr std::size_t kMaxArguments = 50;

  // A call with `arguments` nodes; 0 leaves the first-argument pointer null.
  explicit HostCall(std::size_t arguments = 1) : arguments_(arguments) {
    std::memset(&frame_, kSentinel, sizeof frame_);
    frame_.block.record.firstArgument = arguments == 0 ? nullptr : &frame_.nodes[0].record;
    for (std::size_t i = 0; i < arguments; ++i) {
      frame_.nodes[i].record.next = i + 1 < arguments ? &frame_.nodes[i + 1].record : nullptr;
    }
  }

  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;

  void SetText(std::size_t argument, const char* text) {
    std::memcpy(frame_.nodes[argument].record.value, &text, sizeof text);
  }

  void SetDateTime(std::size_t argument, std::int32_t day, std::int32_t seconds) {
    std::memcpy(frame_.nodes[argument].record.value, &day, 4);
    std::memcpy(frame_.nodes[argument].record.value + 4, &seconds, 4);
  }

  // Presets the result area, to show that a call leaves it (or part of it) alone.
  void SetResultBytes(std::uint8_t fill) { std::memset(frame_.block.record.result, fill, 8); }

  tarvek::CallBlock* Block() { return &frame_.block.record; }

  std::int32_t Call(tarvek::FormulaFunction function) {
    std::memcpy(&before_, &frame_, sizeof frame_);
    return function(&frame_.block.record);
  }

  std::int32_t ResultInt32(std::size_t offset = 0) const {
    std::int32_t value;
    std::memcpy(&value, frame_.block.record.result + offset, 4);
    return value;
  }

  double ResultNumber() const {
    double value;
    std::memcpy(&value, frame_.block.record.result, 8);
    return value;
  }

  std::uint64_t ResultBits() const {
    std::uint64_t value;
    std::memcpy(&value, frame_.block.record.result, 8);
    return value;
  }

  // Every byte of the frame is as it was before the last call, except the first `width` bytes of
  // the result area (0: nothing at all was written).
  ::testing::AssertionResult WroteOnlyResult(std::size_t width) const {
    const auto* now = reinterpret_cast<const std::uint8_t*>(&frame_);
    const auto* was = reinterpret_cast<const std::uint8_t*>(&before_);
    const std::size_t result = static_cast<std::size_t>(frame_.block.record.result - now);
    const std::size_t used =
        sizeof(Guarded<tarvek::CallBlock>) + arguments_ * sizeof(Guarded<tarvek::ArgumentNode>);
    for (std::size_t i = 0; i < used; ++i) {
      if (i >= result && i < result + width) continue;
      if (now[i] != was[i]) {
        return ::testing::AssertionFailure()
               << "byte " << i << " of the call's records changed (result area at " << result
               << ", width " << width << ")";
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  template <typename Record>
  struct Guarded {
    std::uint8_t before[16];
    Record record;
    std::uint8_t after[16];
  };
  struct Frame {
    Guarded<tarvek::CallBlock> block;
    Guarded<tarvek::ArgumentNode> nodes[kMaxArguments];
  };

  std::size_t arguments_;
  Frame frame_;
  Frame before_;
};
