// Fuzzes the date-time text reader and both text functions with arbitrary bytes. The text lies in
// a heap buffer of exactly its own size, so AddressSanitizer stops any read past its terminating
// zero; every result is compared with a small independent model of the field reader and with the
// independent calendar of the tests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "library/functions/date_time_string.h"
#include "library/functions/formula_functions.h"
#include "library/records/host_records.h"
#include "host/contract/reckoning.h"

namespace reckoning = tarvek::host::reckoning;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Call {
  tarvek::CallBlock block{};
  tarvek::ArgumentNode node{};
  explicit Call(const char* text) {
    std::memcpy(node.value, &text, sizeof text);
    block.firstArgument = &node;
  }
  std::int32_t At(std::size_t offset) const {
    std::int32_t v;
    std::memcpy(&v, block.result + offset, 4);
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t length = strnlen(reinterpret_cast<const char*>(data), size);
  const std::unique_ptr<char[]> text(new char[length + 1]);
  std::memcpy(text.get(), data, length);
  text[length] = '\0';
  const std::string text_copy(text.get(), length);

  for (std::size_t offset = 0; offset <= 24; ++offset) {
    for (std::size_t width : {std::size_t{2}, std::size_t{4}}) {
      Check(tarvek::ReadField(text.get(), offset, width) ==
            reckoning::Field(text_copy, offset, width));
    }
  }

  const reckoning::DateTime expected = reckoning::Read(text_copy);
  Call date_time(text.get());
  Check(tarvek::DTSToDateTime(&date_time.block) == tarvek::StatusOk);
  Check(date_time.At(0) == expected.day && date_time.At(4) == expected.seconds);
  Call time(text.get());
  std::memset(time.block.result, 0xA5, 8);
  Check(tarvek::DTSToTimeField(&time.block) == tarvek::StatusOk);
  Check(time.At(0) == expected.seconds && time.At(4) == static_cast<std::int32_t>(0xA5A5A5A5));
  return 0;
}
