// The field reader: its fixed character classes, early ends, and that it never reads past the
// terminating zero, shown with texts that end right before an inaccessible page.
#include "library/functions/date_time_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/contract/guarded_text.h"

using tarvek::host::GuardedText;

namespace tarvek {
namespace {

struct FieldCase {
  const char* text;
  std::size_t offset, width;
  std::int32_t expected;
};

TEST(ReadField, ConvertsLikeADecimalField) {
  const FieldCase cases[] = {
      {"1999", 0, 4, 1999},
      {"0000", 0, 4, 0},
      {"-001", 0, 4, -1},
      {"+012", 0, 4, 12},
      {"  99", 0, 4, 99},
      {"\t\n\v\f\r9", 2, 4, 9},
      {" -9", 0, 2, 0},  // the 9 lies past the 2-character field
      {"-9", 0, 2, -9},
      {"- 9", 0, 3, 0},  // no blank after the sign
      {"--9", 0, 3, 0},
      {"+-9", 0, 3, 0},
      {"12ab", 0, 4, 12},
      {"abcd", 0, 4, 0},
      {"", 0, 4, 0},
      {"    ", 0, 4, 0},
      {"-", 0, 4, 0},
      {"12345", 0, 4, 1234},  // at most width characters
      {"1999-12", 5, 2, 12},
      {"1999-1", 5, 2, 1},  // the text ends inside the field
      {"1999-", 5, 2, 0},   // the field starts at the terminating zero
      {"1999", 5, 2, 0},    // the field starts beyond the terminating zero
      {"12\0"
       "34",
       3, 2, 0},  // nothing after the zero is seen
      {"\xA0"
       "12",
       0, 4, 0},           // 0xA0 is no blank, whatever the locale
      {"1\xB9", 0, 2, 1},  // 0xB9 is no digit
      {"\x85"
       "7",
       0, 2, 0},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(ReadField(c.text, c.offset, c.width), c.expected)
        << '"' << c.text << "\" at " << c.offset << " width " << c.width;
  }
}

// Bytes 0x80-0xFF are neither blanks nor digits nor signs: a field that starts with one reads 0,
// one that ends with one keeps the digits before it.
TEST(ReadField, HighBytesAroundFieldsAreNeitherBlankNorDigit) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const char c = static_cast<char>(byte);
    const std::string leading = std::string(1, c) + "12";
    const std::string trailing = std::string("7") + c + "9";
    EXPECT_EQ(ReadField(leading.c_str(), 0, 4), 0) << byte;
    EXPECT_EQ(ReadField(trailing.c_str(), 0, 4), 7) << byte;
    EXPECT_EQ(ReadField(trailing.c_str(), 2, 2), 9) << byte;
  }
}

// Every text of length 0 to 25 placed so that its terminating zero is the last readable byte:
// reading any field at any offset must not touch the page behind it.
TEST(ReadField, NeverReadsPastTheTerminatingZero) {
  const std::string canonical = "1999-12-31 23:59:59.123456";
  for (std::size_t length = 0; length <= 25; ++length) {
    GuardedText text(canonical.substr(0, length));
    for (std::size_t offset = 0; offset <= 26; ++offset) {
      for (std::size_t width : {std::size_t{2}, std::size_t{4}}) {
        const std::int32_t value = ReadField(text.get(), offset, width);
        const std::string expected_text =
            offset < length ? canonical.substr(offset, std::min(width, length - offset)) : "";
        EXPECT_EQ(value, ReadField(expected_text.c_str(), 0, width))
            << "length " << length << " offset " << offset << " width " << width;
      }
    }
  }
}

}  // namespace
}  // namespace tarvek
