// For check and the tests: a zero-ended text placed so that its terminating zero is the last
// readable byte: the page after it is inaccessible, so any read past the zero faults at once.
#pragma once

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tarvek::host {

class GuardedText {
 public:
  explicit GuardedText(const std::string& text) : GuardedText(text.data(), text.size() + 1) {}

  // `size` bytes of `bytes` end right before the inaccessible page; no terminator is added.
  GuardedText(const void* bytes, std::size_t size) {
    page_ = PageSize();
    span_ = (size + page_ - 1) / page_ * page_ + page_;
#if defined(_WIN32)
    base_ =
        static_cast<char*>(VirtualAlloc(nullptr, span_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (base_ == nullptr) throw std::runtime_error("VirtualAlloc failed");
    DWORD old;
    if (!VirtualProtect(base_ + span_ - page_, page_, PAGE_NOACCESS, &old)) {
      throw std::runtime_error("VirtualProtect failed");
    }
#else
    void* p = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<char*>(p);
    if (mprotect(base_ + span_ - page_, page_, PROT_NONE) != 0) {
      throw std::runtime_error("mprotect failed");
    }
#endif
    data_ = base_ + span_ - page_ - size;
    if (size != 0) std::memcpy(data_, bytes, size);
  }

  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;

  ~GuardedText() {
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, span_);
#endif
  }

  [[nodiscard]] char* get() const { return data_; }
  // Address of the first inaccessible byte.
  [[nodiscard]] char* end() const { return base_ + span_ - page_; }

 private:
  static std::size_t PageSize() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
  }

  std::size_t page_ = 0, span_ = 0;
  char* base_ = nullptr;
  char* data_ = nullptr;
};

}  // namespace tarvek::host
