// The host's value types and the rules of its signature texts.
#include "host/contract/signatures.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace tarvek::host::contract {
namespace {

// Turns signature texts into parts and judges them against a fixed table of type names.
// SplitSignature does the lenient cutting, and AcceptedSignature calls it, then compares the
// result with the raw text to enforce exact spacing. KindOf maps each type word to a Kind, from
// which SampleNotation and ResultWidth derive a sample argument and a byte count. Nothing is kept
// between calls; results go to the caller's Signature and message string.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool IsName(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

Kind KindOf(const std::string& type) {
  struct Named {
    const char* name;
    Kind kind;
  };
  static constexpr Named kTypes[] = {{"String", Kind::kString},
                                     {"DateTime", Kind::kDateTime},
                                     {"Date", Kind::kDate},
                                     {"Time", Kind::kTime},
                                     {"Number", Kind::kNumber}};
  // Whole names are compared, so "Date" cannot match the "DateTime" row and the order of rows does
  // not matter.
  const auto* found = std::find_if(std::begin(kTypes), std::end(kTypes),
                                   [&](const Named& t) { return SameIgnoringCase(type, t.name); });
  return found != std::end(kTypes) ? found->kind : Kind::kOther;
}

// kOther falls to the default and gets the Number sample. That text is a literal, so it must
// change together with kSampleNumber.
std::string SampleNotation(Kind kind) {
  switch (kind) {
    case Kind::kString: return kSampleText;
    case Kind::kDateTime:
      return std::to_string(kSampleDateTime.day) + "," + std::to_string(kSampleDateTime.seconds);
    case Kind::kDate: return std::to_string(kSampleDay);
    case Kind::kTime: return std::to_string(kSampleSeconds);
    default: return "1.5";  // kSampleNumber, as the notation writes it
  }
}

std::size_t ResultWidth(Kind kind) {
  return kind == Kind::kDateTime || kind == Kind::kNumber ? 8 : 4;
}

bool SplitSignature(const std::string& text, Signature& signature) {
  // Cleared first, so a failed split leaves no parts of an earlier signature behind.
  signature = {};
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  const std::string head = Trim(text.substr(0, open));
  const auto space = head.find(' ');
  if (open == std::string::npos || close == std::string::npos || close < open ||
      space == std::string::npos) {
    return false;
  }
  signature.result = head.substr(0, space);
  signature.name = Trim(head.substr(space + 1));
  const std::string inside = text.substr(open + 1, close - open - 1);
  // Blank parentheses give no arguments at all. "(String,)" gives two, the second empty, which
  // KindOf later reports as kOther.
  for (std::size_t start = 0; !Trim(inside).empty();) {
    const auto comma = inside.find(',', start);
    signature.arguments.push_back(Trim(inside.substr(start, comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// The verdict is read from `why`, which is written only on a refusal, so the caller must pass it
// in empty.
bool AcceptedSignature(const std::string& text, Signature& signature, std::string& why) {
  const auto space = text.find(' ');
  const auto open = text.find(" (");
  // An empty text stops at the first test, before back() is reached. "Number (String)" has both
  // positions at 6 and is refused for lacking a name.
  if (space == std::string::npos || open == std::string::npos || open <= space ||
      text.back() != ')' || !SplitSignature(text, signature)) {
    why = "\"" + text + "\" is not 'Type Name (Types)'";
    return false;
  }
  std::string quoted = "\"";
  quoted.append(text).append("\": ");
  // For "DateTime DTSToDateTime (String)" space is 8 and open is 22, giving 13 characters from
  // position 9.
  const std::string name = text.substr(space + 1, open - space - 1);
  if (KindOf(signature.result) == Kind::kOther) {
    why = quoted.append("result type '").append(signature.result).append("' is no host type");
  } else if (name != signature.name || !IsName(name)) {
    why = quoted.append("'").append(name).append("' is no function name");
  } else {
    const auto other = std::find_if(signature.arguments.begin(), signature.arguments.end(),
                                    [](const std::string& a) { return KindOf(a) == Kind::kOther; });
    if (other != signature.arguments.end()) {
      why = quoted.append("argument type '").append(*other).append("' is no host type");
    }
  }
  return why.empty();
}

}  // namespace tarvek::host::contract
