/*
 * Works out from a file's raw bytes whether it is a DLL for 32-bit x86, how long its headers say
 * it is and which protections it carries; a separate function hashes bytes with SHA-256. Numeric
 * header fields go through one bounds-checked reader that gives 0 past the end, so an offset that
 * leads outside the file turns into an absent value. ReadImageFacts does the first pass:
 * NotAHostDll puts its result into words, and ReadProtections relies on the header offset it
 * accepted before reading further. The functions keep no state between calls.
 */
#include "host/contract/image_file.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tarvek::host {
namespace {

// A little-endian field at `at`, or 0 where the bytes end first.
std::uint32_t Field(std::string_view bytes, std::uint64_t at, std::size_t width) {
  // `at` is 64 bits wide, so an offset summed from 32-bit header values does not wrap round and
  // pass this test.
  if (at + width > bytes.size()) return 0;
  std::uint32_t v = 0;
  // Starts at the highest byte: 4C 01 gives 0x01, then 0x14C. The unsigned cast stops a byte of
  // 0x80 or more from spreading its sign over the bits above.
  for (std::size_t i = width; i-- > 0;)
    v = v << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(at) + i]);
  return v;
}

constexpr std::uint16_t kMachineI386 = 0x14C;
constexpr std::uint16_t kPe32Plus = 0x20B;
constexpr std::uint16_t kDllFlag = 0x2000;

}  // namespace

ImageFacts ReadImageFacts(std::string_view bytes) {
  ImageFacts facts;
  if (bytes.substr(0, 2) != "MZ") return facts;
  // The first header, then the signature where it points, then the file header (20 bytes).
  const std::uint32_t pe = Field(bytes, 0x3C, 4);
  // The offset field ends at byte 64, so in a shorter file pe reads as 0; the length test reports
  // such a file as cut instead of letting it fail the signature test. 24 is the signature's 4
  // bytes and the file header's 20.
  if (bytes.size() < 64 || std::uint64_t{pe} + 24 > bytes.size()) {
    facts.cutInHeaders = true;
    return facts;
  }
  if (Field(bytes, pe, 4) != 0x00004550) return facts;  // "PE\0\0"
  facts.image = true;
  const std::uint64_t coff = pe + 4;
  facts.machine = static_cast<std::uint16_t>(Field(bytes, coff, 2));
  const std::uint32_t sections = Field(bytes, coff + 2, 2);
  const std::uint32_t symbols = Field(bytes, coff + 8, 4);
  const std::uint32_t symbol_count = Field(bytes, coff + 12, 4);
  const std::uint32_t optional_size = Field(bytes, coff + 16, 2);
  facts.dll = (Field(bytes, coff + 18, 2) & kDllFlag) != 0;
  const std::uint64_t optional = coff + 20;
  const std::uint32_t magic = Field(bytes, optional, 2);
  // In effect "not 32-bit x86": a 32-bit ARM image sets it too, whatever its header's magic.
  facts.sixtyFourBit = magic == kPe32Plus || facts.machine != kMachineI386;
  const std::uint64_t table = optional + optional_size;
  // Each section row takes 40 bytes. The facts read so far stay set, so an image cut here has both
  // image and cutInHeaders true, and a caller must test the latter on its own.
  if (table + 40ULL * sections > bytes.size()) {
    facts.cutInHeaders = true;  // no size to tell
    return facts;
  }
  // The offsets below are those of the 32-bit layout, whose fixed part is 96 bytes long; without
  // it describedSize stays 0.
  if (facts.sixtyFourBit || optional_size < 96) return facts;
  std::uint64_t end = Field(bytes, optional + 60, 4);  // SizeOfHeaders
  for (std::uint32_t i = 0; i < sections; ++i) {
    const std::uint64_t row = table + 40ULL * i;
    const std::uint32_t raw_size = Field(bytes, row + 16, 4);
    const std::uint32_t raw_at = Field(bytes, row + 20, 4);
    // The furthest end counts, since rows need not be in file order: data at 0x400 of 0x200 bytes
    // ends at 0x600. A section without file data is passed over, whatever offset it holds.
    if (raw_size != 0) end = std::max<std::uint64_t>(end, std::uint64_t{raw_at} + raw_size);
  }
  // The certificate table is the one directory given by file offset, not by address.
  const std::uint32_t directories = Field(bytes, optional + 92, 4);
  constexpr std::uint64_t kCertificateEntry = 96 + 8 * 4;  // the fifth data directory
  // The entry must be both counted and inside the optional header: it starts at 128, so that
  // header needs at least 136 bytes.
  if (directories > 4 && optional_size >= kCertificateEntry + 8) {
    const std::uint32_t at = Field(bytes, optional + kCertificateEntry, 4);
    const std::uint32_t size = Field(bytes, optional + kCertificateEntry + 4, 4);
    if (size != 0) end = std::max<std::uint64_t>(end, std::uint64_t{at} + size);
  }
  // The strings follow the 18-byte symbol records: 10 symbols at 4096 put them at 4276. Their size
  // field counts its own 4 bytes, hence the minimum of 4; where the file ends before that field,
  // the end still lands past the file, which then shows as cut.
  if (symbols != 0) {
    const std::uint64_t strings = symbols + 18ULL * symbol_count;
    const std::uint32_t string_size = Field(bytes, strings, 4);
    end = std::max<std::uint64_t>(end, strings + std::max<std::uint32_t>(string_size, 4));
  }
  facts.describedSize = end;
  return facts;
}

std::string MachineOf(const ImageFacts& facts) {
  switch (facts.machine) {
    case kMachineI386: return facts.sixtyFourBit ? "64-bit x86" : "32-bit x86";
    case 0x8664: return "64-bit x86";
    case 0xAA64: return "64-bit ARM";
    case 0x1C0:
    case 0x1C2:
    case 0x1C4: return "32-bit ARM";
    case 0x200: return "Itanium";
    default: {
      static constexpr char kHex[] = "0123456789ABCDEF";
      std::string text = "machine 0x";
      // Takes four bits at a time from the top and keeps leading zeros: 0x166 becomes "machine
      // 0x0166".
      for (int shift = 12; shift >= 0; shift -= 4) text += kHex[facts.machine >> shift & 15];
      return text;
    }
  }
}

// The order of the tests matters. An empty file would otherwise count as no image, and a cut one
// may have image false or its other facts incomplete, so both come first. The machine comes before
// the length, as describedSize is 0 for other machines. A file longer than described gets the
// empty answer.
std::string NotAHostDll(std::string_view bytes) {
  const ImageFacts facts = ReadImageFacts(bytes);
  const std::string size = std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte" : " bytes");
  if (bytes.empty()) return "is an empty file, not a Windows DLL";
  if (facts.cutInHeaders)
    return "is cut short: its " + size + " end inside its headers, where a DLL begins";
  if (!facts.image) return "is not a Windows DLL (it does not start as one)";
  const std::string kind = facts.dll ? "DLL" : "Windows program";
  if (facts.sixtyFourBit) {
    return "is a " + kind + " for " + MachineOf(facts) + (facts.dll ? "" : ", not a DLL") +
           "; the host and this harness are 32-bit x86 and load 32-bit x86 DLLs only";
  }
  if (!facts.dll) return "is a Windows program, not a DLL";
  if (facts.describedSize > bytes.size())
    return "is cut short: " + size + " where its headers describe " +
           std::to_string(facts.describedSize);
  return "";
}

ImageProtections ReadProtections(std::string_view bytes) {
  ImageProtections p;
  const ImageFacts facts = ReadImageFacts(bytes);
  // With image set, the signature and file header are known to lie within the bytes, so pe can be
  // used again. The section table may still be cut; its missing rows read as 0.
  if (!facts.image || facts.sixtyFourBit) return p;
  const std::uint32_t pe = Field(bytes, 0x3C, 4);
  const std::uint64_t coff = pe + 4;
  const std::uint32_t sections = Field(bytes, coff + 2, 2);
  const std::uint32_t optional_size = Field(bytes, coff + 16, 2);
  const std::uint64_t optional = coff + 20;
  const std::uint32_t flags = Field(bytes, optional + 70, 2);  // DllCharacteristics
  constexpr std::uint32_t kDynamicBase = 0x40;
  constexpr std::uint32_t kNxCompat = 0x100;
  constexpr std::uint32_t kNoSeh = 0x400;
  constexpr std::uint32_t kGuardCf = 0x4000;
  constexpr std::uint32_t kRelocsStripped = 0x1;
  p.aslr = (flags & kDynamicBase) != 0;
  p.dep = (flags & kNxCompat) != 0;
  p.noSeh = (flags & kNoSeh) != 0;
  const std::uint32_t directories = Field(bytes, optional + 92, 4);
  // Gives zeros for an entry that the count or the optional header's size leaves out: entry 5
  // needs a header of 144 bytes, entry 10 one of 184.
  const auto directory = [&](std::uint32_t index, std::uint32_t& rva, std::uint32_t& size) {
    rva = 0;
    size = 0;
    if (index >= directories || optional_size < 96 + 8 * (index + 1)) return;
    rva = Field(bytes, optional + 96 + 8ULL * index, 4);
    size = Field(bytes, optional + 100 + 8ULL * index, 4);
  };
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
  directory(5, rva, size);  // base relocations
  // Both signs are needed: a relocation table that is present and a file header that does not
  // declare it stripped.
  p.relocations = size != 0 && (Field(bytes, coff + 18, 2) & kRelocsStripped) == 0;
  // Sections: the writable code, and where an address lies in the file.
  const std::uint64_t table = optional + optional_size;
  // Turns an address relative to the image base into a file offset: with a section at 0x2000 whose
  // data starts at 0x600, 0x2040 becomes 0x640.
  const auto file_offset = [&](std::uint32_t address) -> std::uint64_t {
    for (std::uint32_t i = 0; i < sections; ++i) {
      const std::uint64_t row = table + 40ULL * i;
      const std::uint32_t virtual_size = Field(bytes, row + 8, 4);
      const std::uint32_t virtual_at = Field(bytes, row + 12, 4);
      const std::uint32_t raw_at = Field(bytes, row + 20, 4);
      if (address >= virtual_at && address < virtual_at + virtual_size)
        return std::uint64_t{raw_at} + (address - virtual_at);
    }
    return bytes.size();  // nowhere: reads as 0
  };
  constexpr std::uint32_t kWrite = 0x80000000U;
  constexpr std::uint32_t kExecute = 0x20000000U;
  for (std::uint32_t i = 0; i < sections && p.writableCode.empty(); ++i) {
    const std::uint64_t row = table + 40ULL * i;
    const std::uint32_t characteristics = Field(bytes, row + 36, 4);
    if ((characteristics & kWrite) != 0 && (characteristics & kExecute) != 0 &&
        row + 8 <= bytes.size()) {
      // A name of the full 8 bytes has no terminating zero; find then gives npos and the whole
      // field is kept.
      const std::string_view name = bytes.substr(static_cast<std::size_t>(row), 8);
      p.writableCode = std::string(name.substr(0, name.find('\0')));
    }
  }
  // The load configuration (IMAGE_LOAD_CONFIG_DIRECTORY32): its own size first, then the cookie
  // at 60, the handler table's count at 68, the guard flags at 88.
  directory(10, rva, size);
  // The structure has grown over time, so a field is read only where its own size covers it: 64
  // for the cookie at 60, 72 for the count at 68, 92 for the flags at 88. An address in no section
  // gives size 0 and leaves the defaults.
  if (rva != 0 && size != 0) {
    const std::uint64_t at = file_offset(rva);
    const std::uint32_t own_size = Field(bytes, at, 4);
    p.loadConfiguration = own_size >= 64;
    if (own_size >= 64) p.securityCookie = Field(bytes, at + 60, 4) != 0;
    if (own_size >= 72) p.safeSehHandlers = Field(bytes, at + 68, 4);
    constexpr std::uint32_t kCfInstrumented = 0x100;
    constexpr std::uint32_t kCfFunctionTable = 0x400;
    if (own_size >= 92) {
      const std::uint32_t guard = Field(bytes, at + 88, 4);
      // The header flag alone is not enough: the code must also be instrumented and its function
      // table present.
      p.controlFlowGuard = (flags & kGuardCf) != 0 && (guard & kCfInstrumented) != 0 &&
                           (guard & kCfFunctionTable) != 0;
    }
  }
  return p;
}

std::string Sha256Hex(std::string_view bytes) {
  static constexpr std::uint32_t kRound[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // n must stay within 1 to 31, since a shift by 32 is undefined; the calls below use 2 to 25.
  auto rotr = [](std::uint32_t x, int n) { return x >> n | x << (32 - n); };
  std::string data(bytes);
  // Taken from the unpadded length, and widened first so that the product does not overflow a
  // 32-bit size.
  const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
  // Pads to whole 64-byte blocks, leaving 8 bytes for the length: 3 bytes of input make one block,
  // but 56 make two, because the marker byte already passes position 56.
  data += '\x80';
  while (data.size() % 64 != 56) data += '\0';
  // The length goes in with its highest byte first, unlike the little-endian header fields.
  for (int i = 7; i >= 0; --i) data += static_cast<char>(bits >> (8 * i));
  for (std::size_t block = 0; block < data.size(); block += 64) {
    std::uint32_t w[64];
    for (std::size_t i = 0; i < 16; ++i) {
      w[i] = 0;
      for (std::size_t j = 0; j < 4; ++j)
        w[i] = w[i] << 8 | static_cast<unsigned char>(data[block + 4 * i + j]);
    }
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The rounds work on a copy, because the state from before the block is added back in
    // afterwards.
    std::array<std::uint32_t, 8> v = h;
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t s1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
      const std::uint32_t choose = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const std::uint32_t t1 = v[7] + s1 + choose + kRound[i] + w[i];
      const std::uint32_t s0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
      const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      // The right side is built in full from the old values before it is assigned, so none is
      // overwritten too early.
      v = {t1 + s0 + majority, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (std::size_t i = 0; i < 8; ++i) h[i] += v[i];
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint32_t word : h) {
    // Eight digits a word, leading zeros included, keep the result at 64 characters.
    for (int shift = 28; shift >= 0; shift -= 4) hex += kHex[word >> shift & 15];
  }
  return hex;
}

}  // namespace tarvek::host
