// The call frame: the records of one call, between guard bytes that show a stray write.
#include "host/contract/record_readers.h"

#if defined(_WIN32)
namespace tarvek::host::contract {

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
