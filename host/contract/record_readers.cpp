// The call frame: the records of one call, between guard bytes that show a stray write.
#include "host/contract/record_readers.h"

#include <algorithm>

#if defined(_WIN32)
namespace tarvek::host::contract {

CallFrame::CallFrame(std::size_t arguments, std::uint8_t fill)
    : used_(kBlockSpan + std::min(arguments, kMaxArguments) * kNodeSpan) {
  std::memset(bytes_, fill, used_);
  arguments = std::min(arguments, kMaxArguments);
  WriteAt(Block(), kFirstArgumentOffset, arguments == 0 ? std::uint32_t{0} : Address(Node(0)));
  for (std::size_t i = 0; i < arguments; ++i)
    WriteAt(Node(i), kNextOffset, i + 1 < arguments ? Address(Node(i + 1)) : std::uint32_t{0});
  Snapshot();
}

void CallFrame::SetText(std::size_t argument, const char* text) {
  WriteAt(Value(argument), 0, Address(text));
}

void CallFrame::Snapshot() { std::memcpy(before_, bytes_, used_); }

bool CallFrame::FirstChange(std::size_t width, std::ptrdiff_t& offset) const {
  for (std::size_t i = 0; i < used_; ++i) {
    const bool in_result = i >= kGuard + kResultOffset && i < kGuard + kResultOffset + width;
    if (!in_result && bytes_[i] != before_[i]) {
      offset = static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(kGuard);
      return true;
    }
  }
  return false;
}

}  // namespace tarvek::host::contract
#endif
