// What the headers of a Windows image file say of it, read from its bytes rather than through the
// loader: so that a file that does not load can be named for what it is (not an image, a 64-bit
// one, a program), and a download cut short or padded is seen by its size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvek::host {

struct ImageFacts {
  bool image = false;         // starts as a Windows image: "MZ", then "PE\0\0" where it points
  bool sixtyFourBit = false;  // a PE32+ image or a machine other than i386
  bool dll = false;
  std::uint16_t machine = 0;
  // The bytes the headers account for: the headers, every section's data, the certificate table
  // and the COFF symbol table with its strings; 0 when the headers cannot tell.
  std::uint64_t describedSize = 0;
};

// `bytes` may be only the first part of the file; describedSize then still comes from the headers
// where they are inside it.
ImageFacts ReadImageFacts(std::string_view bytes);

// The SHA-256 of the bytes, as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace tarvek::host
