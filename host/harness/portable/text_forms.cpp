#include "host/harness/portable/text_forms.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/harness/portable/byte_words.h"

namespace tarvek::host {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when none starts there.
std::size_t Utf8SequenceAt(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned lead = p[0];
  std::size_t more = 0;
  std::uint32_t code = 0;
  std::uint32_t least = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1, code = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3, code = lead & 0x07, least = 0x10000;
  } else {
    return 0;  // a continuation byte first, an overlong two-byte lead, or beyond U+10FFFF
  }
  if (text.size() < more + 1) return 0;
  for (std::size_t i = 1; i <= more; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (p[i] & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return more + 1;
}

// Printable ASCII in the readable form (JSON when kJson), the most of a batch's texts: while the
// kBlock bytes at the start of `text` are all written as they are, copied at `at` as one block and
// taken off `text`; once the rest of it is shorter than a block, it too when the last kBlock bytes
// of `whole` (of which `text` is the end) are (the first of those written again, as they were).
// Whether a block was copied.
template <bool kJson, std::size_t kBlock>
bool CopyPlainBlocks(char*& at, std::string_view& text, std::string_view whole) {
  if (text.size() < kBlock || HasEscapedByte<kJson, kBlock>(text, 0)) return false;
  do {
    std::memcpy(at, text.data(), kBlock);
    at += kBlock;
    text.remove_prefix(kBlock);
  } while (text.size() >= kBlock && !HasEscapedByte<kJson, kBlock>(text, 0));
  const std::size_t last = whole.size() - kBlock;
  if (!text.empty() && text.size() < kBlock && !HasEscapedByte<kJson, kBlock>(whole, last)) {
    std::memcpy(at + text.size() - kBlock, whole.data() + last, kBlock);
    at += text.size();
    text = {};
  }
  return true;
}

// The same in the widest blocks first, then in blocks of eight. A text of one to two wide blocks,
// a batch's usual argument (a date-time text is 19 bytes), is tested and copied as its first and
// its last block, which overlap, before any loop.
template <bool kJson>
bool CopyPlainPrefix(char*& at, std::string_view& text, std::string_view whole) {
  const std::size_t n = text.size();
  if (n >= kWideBlock && n <= 2 * kWideBlock && !HasEscapedByte<kJson, kWideBlock>(text, 0) &&
      !HasEscapedByte<kJson, kWideBlock>(text, n - kWideBlock)) {
    std::memcpy(at, text.data(), kWideBlock);
    std::memcpy(at + n - kWideBlock, text.data() + n - kWideBlock, kWideBlock);
    at += n;
    text = {};
    return true;
  }
#if defined(__SSE2__)
  if (CopyPlainBlocks<kJson, 16>(at, text, whole)) return true;
#endif
  return CopyPlainBlocks<kJson, 8>(at, text, whole);
}

}  // namespace

char* PutPlainField(char* at, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string_view whole = text;
  while (!text.empty()) {
    // Printable ASCII, nearly every byte of a batch, in blocks while they are, then as each is
    // scanned.
    if (CopyPlainPrefix<false>(at, text, whole)) continue;
    const char c = text[0];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      *at++ = c;
      text.remove_prefix(1);
      continue;
    }
    std::size_t taken = 1;
    switch (c) {
      case '\t': *at++ = '\\', *at++ = 't'; break;
      case '\n': *at++ = '\\', *at++ = 'n'; break;
      case '\r': *at++ = '\\', *at++ = 'r'; break;
      case '\0': *at++ = '\\', *at++ = '0'; break;
      case '\\': *at++ = '\\', *at++ = '\\'; break;
      default:
        taken = byte < 0x20 || byte == 0x7F ? 0 : Utf8SequenceAt(text);
        if (taken == 0) {
          *at++ = '\\', *at++ = 'x', *at++ = kHex[byte >> 4], *at++ = kHex[byte & 15];
          taken = 1;
        } else {
          at = std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(taken), at);
        }
    }
    text.remove_prefix(taken);
  }
  return at;
}

void AppendPlainField(std::string& out, std::string_view text) {
  // In parts of about kShortText bytes, so that a long line needs no room of four times its
  // size. A part ends before a byte that no UTF-8 sequence begun in the part can reach (one that
  // is no continuation byte, or one after three that begin none), so each byte's form is the
  // one it has in the whole text.
  while (!text.empty()) {
    std::size_t cut = std::min(text.size(), kShortText);
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    while (cut < text.size() && (at(cut) & 0xC0) == 0x80 &&
           (at(cut - 1) >= 0xC0 || at(cut - 2) >= 0xC0 || at(cut - 3) >= 0xC0))
      ++cut;
    const std::size_t before = out.size();
    out.resize(before + kPlainRoom * cut);
    const char* const end = PutPlainField(out.data() + before, text.substr(0, cut));
    out.resize(static_cast<std::size_t>(end - out.data()));
    text.remove_prefix(cut);
  }
}

bool IsUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t taken = Utf8SequenceAt(text);
    if (taken == 0) return false;
    text.remove_prefix(taken);
  }
  return true;
}

namespace {

char* PutBase64(char* at, std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  for (; left >= 3; left -= 3, p += 3) {
    const std::uint32_t v = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    *at++ = kDigits[v >> 18], *at++ = kDigits[v >> 12 & 63];
    *at++ = kDigits[v >> 6 & 63], *at++ = kDigits[v & 63];
  }
  if (left > 0) {
    const std::uint32_t v = std::uint32_t{p[0]} << 16 | (left == 2 ? std::uint32_t{p[1]} << 8 : 0);
    *at++ = kDigits[v >> 18], *at++ = kDigits[v >> 12 & 63];
    *at++ = left == 2 ? kDigits[v >> 6 & 63] : '=';
    *at++ = '=';
  }
  return at;
}

// A UTF-8 text's characters inside a JSON string, without its quotes.
char* PutJsonCharacters(char* at, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      *at++ = '\\';
      *at++ = c;
    } else if (byte < 0x20 || byte == 0x7F) {
      *at++ = '\\', *at++ = 'u', *at++ = '0', *at++ = '0';
      *at++ = kHex[byte >> 4], *at++ = kHex[byte & 15];
    } else {
      *at++ = c;
    }
  }
  return at;
}

constexpr char kBytesOpen[] = R"({"bytes":")";

// Any text: a JSON string when it is UTF-8, else its bytes in base64.
char* PutAnyJsonText(char* at, std::string_view text) {
  if (!IsUtf8(text)) {
    at = std::copy_n(kBytesOpen, sizeof kBytesOpen - 1, at);
    at = PutBase64(at, text);
    *at++ = '"', *at++ = '}';
    return at;
  }
  *at++ = '"';
  at = PutJsonCharacters(at, text);
  *at++ = '"';
  return at;
}

}  // namespace

char* PutJsonText(char* at, std::string_view text) {
  // Printable ASCII but the quote and the backslash, nearly every text of a batch, is copied as it
  // is scanned, in blocks (CopyPlainBlocks); any other byte sends the text the general way, from
  // the start.
  char* const start = at;
  *at++ = '"';
  const std::string_view whole = text;
  CopyPlainPrefix<true>(at, text, whole);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') return PutAnyJsonText(start, whole);
    *at++ = c;
  }
  *at++ = '"';
  return at;
}

void AppendJsonText(std::string& out, std::string_view text) {
  const auto put = [&out](std::size_t room, const auto& write) {
    const std::size_t before = out.size();
    out.resize(before + room);
    out.resize(static_cast<std::size_t>(write(out.data() + before) - out.data()));
  };
  if (text.size() <= kShortText) {
    put(JsonTextRoom(text.size()), [&](char* at) { return PutJsonText(at, text); });
    return;
  }
  // A long text in parts, so that it needs no room of six times its size.
  const bool utf8 = IsUtf8(text);
  out += utf8 ? std::string_view("\"") : std::string_view(kBytesOpen);
  while (!text.empty()) {
    // (base64 in parts of whole groups of three bytes)
    const std::string_view part = text.substr(0, kShortText / 3 * 3);
    text.remove_prefix(part.size());
    put(JsonTextRoom(part.size()),
        [&](char* at) { return utf8 ? PutJsonCharacters(at, part) : PutBase64(at, part); });
  }
  out += utf8 ? std::string_view("\"") : std::string_view("\"}");
}

std::string Wrapped(std::string_view text, std::size_t indent, std::size_t column) {
  constexpr std::size_t kWidth = 80;
  constexpr std::size_t kLeast = 2;  // the indent of a word too long for the others' lines
  const std::size_t start = column;
  bool alone = false;  // the last word was too long: the next starts a line
  std::string out;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    // Columns as a terminal counts them: UTF-8 continuation bytes take none.
    const auto width = static_cast<std::size_t>(std::count_if(word.begin(), word.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
    const bool first = column == start;
    // A word that does not fit goes to the next line, the first one too where the line began
    // further in than the indent (an error message's first word stays where the line starts).
    if (alone || ((!first || start >= indent) && column + (first ? 0 : 1) + width > kWidth)) {
      // A word too long even there (a long path) stands alone, from two blanks.
      alone = indent > kLeast && indent + width > kWidth;
      const std::size_t at = alone ? kLeast : indent;
      out += '\n';
      out.append(at, ' ');
      column = at;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += width;
  }
  return out + '\n';
}

std::string WrappedMessage(std::string_view message) { return Wrapped(message, 2); }

}  // namespace tarvek::host
