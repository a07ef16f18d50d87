#include "host/harness/portable/reports.h"

#include <algorithm>

#include "host/contract/contract.h"
#include "host/harness/portable/text_forms.h"

namespace tarvek::host {

void AppendListingText(std::string& out, const Listing& listing) {
  out.append(listing.library);
  out += "\ninterface version " + std::to_string(listing.version) + " (" +
         contract::VersionText(listing.version) + ")\n\n";
  int row = 0;
  // The texts as the table holds them, in the readable form: the tab that starts a host's
  // example shows as \t, as JSON shows it, rather than landing at a column of its own.
  for (const ListedEntry& f : listing.functions) {
    out += "  " + std::to_string(++row) + "  ";
    AppendPlainField(out, f.signature);
    out += "\n       template  ";
    AppendPlainField(out, f.templateText);
    out += "\n       example   ";
    AppendPlainField(out, f.exampleText);
    out += '\n';
  }
}

void AppendListingJson(std::string& out, const Listing& listing) {
  out += "{\"library\":";
  AppendJsonText(out, listing.library);
  out += ",\"interface_version\":" + std::to_string(listing.version) + ",\"functions\":[";
  bool first = true;
  for (const ListedEntry& f : listing.functions) {
    out += first ? "{" : ",{";
    first = false;
    out += "\"signature\":";
    AppendJsonText(out, f.signature);
    out += ",\"result\":";
    AppendJsonText(out, f.resultType);
    out += ",\"name\":";
    AppendJsonText(out, f.name);
    out += ",\"arguments\":[";
    for (std::size_t i = 0; i < f.argumentTypes.size(); ++i) {
      if (i > 0) out += ',';
      AppendJsonText(out, f.argumentTypes[i]);
    }
    out += "],\"template\":";
    AppendJsonText(out, f.templateText);
    out += ",\"example\":";
    AppendJsonText(out, f.exampleText);
    out += '}';
  }
  out += "]}\n";
}

void AppendVerdictText(std::string& out, const Verdict& verdict) {
  // Within 80 columns: the reason wrapped under itself, the detail under the rule's name.
  constexpr std::size_t kReasonColumn = 28;
  constexpr std::size_t kDetailColumn = 6;
  std::string line = verdict.pass ? "pass  " : "FAIL  ";
  line += verdict.rule;
  line.resize(std::max<std::size_t>(line.size() + 2, kReasonColumn), ' ');
  const std::string reason = Wrapped(verdict.why, kReasonColumn, line.size());
  // A reason that starts on the next line (a long path) leaves no blanks at this one's end.
  if (reason.front() == '\n') line.erase(line.find_last_not_of(' ') + 1);
  out += line + reason;
  const Detail& detail = verdict.detail;
  if (!detail.value.empty()) {
    out.append(kDetailColumn, ' ');
    out += Wrapped(std::string(detail.label) + (*detail.label != '\0' ? " " : "") + detail.value,
                   kDetailColumn, kDetailColumn);
  }
}

void AppendVerdictJson(std::string& out, const Verdict& verdict) {
  out += "{\"rule\":";
  AppendJsonText(out, verdict.rule);
  out += verdict.pass ? R"(,"pass":true,"why":)" : R"(,"pass":false,"why":)";
  AppendJsonText(out, verdict.why);
  if (!verdict.detail.value.empty()) {
    out += ",\"" + std::string(verdict.detail.key) + "\":";
    AppendJsonText(out, verdict.detail.value);
  }
  out += "}\n";
}

void AppendVerdictCountText(std::string& out, int rules, int failed) {
  out.append("\n").append(std::to_string(rules)).append(rules == 1 ? " rule: " : " rules: ");
  out.append(std::to_string(rules - failed)).append(" passed, ");
  out.append(std::to_string(failed)).append(" failed\n");
}

// JSON Lines: one object per rule, nothing after them.
void AppendVerdictCountJson(std::string& /*out*/, int /*rules*/, int /*failed*/) {}

}  // namespace tarvek::host
