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
  bool cutInHeaders = false;  // starts as one ("MZ"), but ends inside its own headers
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

// The machine an image is for, as a person says it: "32-bit x86" (the host's), "64-bit x86"
// (also for an i386 machine with a 64-bit header), "64-bit ARM", "32-bit ARM"; else
// "machine 0x1234".
std::string MachineOf(const ImageFacts& facts);

// What a file that should be a 32-bit x86 DLL is instead, as the end of a sentence that starts
// with its name ("is a Windows program, not a DLL"); empty where its headers say it is one, of
// the length they describe.
std::string NotAHostDll(std::string_view bytes);

// What a binary scanner reads of a 32-bit image's protections. The first five the host's rule
// requires of a library (and TARVEK.dll always has); the load configuration's are information.
struct ImageProtections {
  bool aslr = false;                  // dynamic base
  bool dep = false;                   // NX compatible
  bool noSeh = false;                 // the image says it has no exception handler at all
  std::uint32_t safeSehHandlers = 0;  // else: the handlers its load configuration lists
  bool relocations = false;           // kept, so that the image can move
  std::string writableCode;           // the first section both writable and executable, if any
  bool loadConfiguration = false;
  bool securityCookie = false;    // the load configuration names a stack cookie
  bool controlFlowGuard = false;  // the image asks for CFG and carries its function table
  // SEH protection as scanners count it: no handlers, or a table of them.
  [[nodiscard]] bool sehProtected() const { return noSeh || safeSehHandlers != 0; }
};

// The protections of a 32-bit image from its file's bytes (all false for anything else).
ImageProtections ReadProtections(std::string_view bytes);

// The SHA-256 of the bytes, as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace tarvek::host
