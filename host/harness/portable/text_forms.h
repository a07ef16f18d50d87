// How texts leave the harness: as a column of tab-separated output, and as a JSON value. Texts
// are 8-bit and may hold any byte, so both forms say how the bytes that have no plain form are
// written. Each appends to a string; a batch, which writes millions of them, writes short texts
// in place with the Put forms.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvek::host {

// The bytes as a person reads them, on one line, in the one form the readable output uses for
// arguments and reasons alike (a column of tab-separated rows, the argument of call, a word in a
// message): tab, line feed, carriage return, NUL and backslash become \t, \n, \r, \0 and \\;
// the other control bytes, 0x7F and every byte that is not part of well-formed UTF-8 become \xHH;
// every other character stays as it is. Nothing is lost: the bytes can be read back.
void AppendPlainField(std::string& out, std::string_view text);

// The texts the Put forms take: at most this long. The Put forms write at `at`, which has the
// room said for a text of `size` bytes, and return the end of what they wrote.
inline constexpr std::size_t kShortText = 4096;
inline constexpr std::size_t kPlainRoom = 4;  // per byte: \xHH
char* PutPlainField(char* at, std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF).
bool IsUtf8(std::string_view text);

// A JSON value for the bytes: a string when they are UTF-8 (passed through as they are, with ",
// \ and the control characters escaped); otherwise, since a JSON string holds characters and not
// bytes, an object {"bytes":"<base64>"} that carries them exactly.
void AppendJsonText(std::string& out, std::string_view text);
// (the quotes, or {"bytes":""}, and at most \u00HH per byte)
constexpr std::size_t JsonTextRoom(std::size_t size) { return 12 + 6 * size; }
char* PutJsonText(char* at, std::string_view text);

// `text` as the rest of a line that has `column` columns already, within 80 columns: its words
// wrapped onto lines indented by `indent` blanks, where a word too long for such a line (a long
// path) stands on a line of its own, indented by two; with the line end.
std::string Wrapped(std::string_view text, std::size_t indent, std::size_t column = 0);

// A message as standard error shows it: within 80 columns, its words wrapped onto lines indented
// by two blanks; a word too long for any line (a long path) stands on a line of its own.
std::string WrappedMessage(std::string_view message);

}  // namespace tarvek::host
