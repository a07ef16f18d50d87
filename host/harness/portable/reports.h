// What list and check write, as data the forms below take: a library's listing and one rule's
// verdict. Each form has its writer of each; which one runs is the form table's choice
// (form_writers.h).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvek::host {

// One function as its library's tables give it.
struct ListedEntry {
  std::string_view signature, resultType, name;
  std::span<const std::string> argumentTypes;
  std::string_view templateText, exampleText;
};

// A library, its interface version and its functions, in table order.
struct Listing {
  std::string_view library;
  unsigned version = 0;
  std::vector<ListedEntry> functions;
};

// What a rule adds below its line (a key of its own in JSON): the file's SHA-256, the protections
// that are information.
struct Detail {
  const char* key = "";
  const char* label = "";
  std::string value;
};

// One rule of check as decided.
struct Verdict {
  std::string_view rule;
  bool pass = false;
  std::string_view why;
  const Detail& detail;
};

// The readable listing: the library, its version, then each function on one line with its
// signature, its template and example below; within 80 columns.
void AppendListingText(std::string& out, const Listing& listing);
// {"library", "interface_version", "functions": [{"signature", "result", "name", "arguments",
// "template", "example"}]} on one line.
void AppendListingJson(std::string& out, const Listing& listing);

// "pass  RULE  WHY" (or FAIL), the reason wrapped under itself within 80 columns, the detail on a
// line of its own.
void AppendVerdictText(std::string& out, const Verdict& verdict);
// {"rule", "pass", "why"[, the detail's key]}, a JSON line.
void AppendVerdictJson(std::string& out, const Verdict& verdict);

// The closing count of check's readable report ("26 rules: 26 passed, 0 failed"); JSON Lines
// have none.
void AppendVerdictCountText(std::string& out, int rules, int failed);
void AppendVerdictCountJson(std::string& out, int rules, int failed);

}  // namespace tarvek::host
