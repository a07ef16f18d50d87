// The text of a batch input as the library is to be given it, whatever Windows tool wrote it: a
// UTF-8 byte-order mark (Notepad and many editors) is skipped; a UTF-16 text with its mark, little-
// or big-endian (what Windows PowerShell 5.1 writes with '>'), becomes the same text in UTF-8, so
// that it gives the rows its UTF-8 copy gives. Other input is passed on byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/harness/portable/text_forms.h"

namespace tarvek::host {

class BatchText {
 public:
  // kUnmarkedUtf16: the input is UTF-16 text without a mark (its first line has the zero bytes of
  // UTF-16 units, all on one side), which is not read at all: no decoder can be sure of it, and
  // read as bytes it would give a row of "no valid date" per line. kUtf32: UTF-32, with its mark
  // (either order) or without, refused the same way. Decode then gives nothing.
  enum Encoding : std::uint8_t {
    kUndecided,
    kBytes,
    kUtf8WithMark,
    kUtf16Le,
    kUtf16Be,
    kUnmarkedUtf16,
    kUtf32
  };

  // Appends the text of `raw`, the next bytes of the input, to `into`; `end` after the last. A
  // UTF-16 unit without its pair, and an odd byte at the end, become bytes that are no UTF-8
  // (LineIsText then tells), never a silently different character.
  void Decode(std::string_view raw, bool end, std::string& into);

  [[nodiscard]] Encoding encoding() const { return encoding_; }

  // False for a line of a UTF-16 input that held a unit without its pair.
  [[nodiscard]] bool LineIsText(std::string_view line) const {
    return (encoding_ != kUtf16Le && encoding_ != kUtf16Be) || IsUtf8(line);  // (inline: per line)
  }

 private:
  void DecodeUtf16(std::string_view raw, bool end, std::string& into);

  Encoding encoding_ = kUndecided;
  std::string held_;                 // bytes kept over to the next call: a mark or unit split apart
  std::uint16_t highSurrogate_ = 0;  // the first half of a pair, waiting for its second
};

}  // namespace tarvek::host
