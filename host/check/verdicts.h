// check's two instruments: the prober, which makes every call into the library on a probe thread
// under a time limit, and the verdict writer, which writes each rule's line as soon as it is
// decided, in the form asked for, and the summary after the last.
#pragma once

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "host/harness/crash_report.h"
#include "host/harness/output_form.h"
#include "host/harness/text_forms.h"
#include "host/harness/windows_io.h"

namespace tarvek::host {

// Every call into the library runs on a probe thread, under a time limit. Once one has not
// returned, the library is not called again: the call that hangs may hold what the next one needs.
class Prober {
 public:
  explicit Prober(unsigned timeout_seconds) : limitMs_(timeout_seconds * 1000) {}

  // 0 when the call returned, else the exception code or kDidNotReturn.
  template <typename Call>
  DWORD Probe(Call&& call) {
    timedOutNow_ = false;
    if (hung_) return kDidNotReturn;
    const DWORD code = CallOnProbeThread(std::function<void()>(std::forward<Call>(call)), limitMs_);
    timedOutNow_ = code == kDidNotReturn;
    hung_ = hung_ || timedOutNow_;
    abandoned_ = abandoned_ || code != 0;
    return code;
  }

  // What a probe's code means for the rule that made the call.
  [[nodiscard]] std::string CrashText(const std::string& what, DWORD code) const {
    if (code == kDidNotReturn) {
      if (!timedOutNow_) return "not called: an earlier call into the library did not return";
      return (what.empty() ? "the call" : what) + " did not return within " +
             std::to_string(limitMs_ / 1000) + " s";
    }
    char words[96];
    return what + (what.empty() ? "" : " ") + CrashWords(code, words);
  }

  // A probe thread that crashed or did not return: it may have held a lock of the process's.
  [[nodiscard]] bool Abandoned() const { return abandoned_; }

 private:
  DWORD limitMs_;
  bool hung_ = false;
  bool abandoned_ = false;
  bool timedOutNow_ = false;
};

// What a rule adds below its line (a key of its own in JSON): the file's SHA-256, the protections
// that are information.
struct Detail {
  const char* key = "";
  const char* label = "";
  std::string value;
};

// Writes each rule's verdict as soon as it is decided, with its detail, where it has one, on a line
// of its own.
class Checker {
 public:
  Checker(OutputForm form, unsigned timeout_seconds, Output& output)
      : form_(form), output_(output), prober_(timeout_seconds) {}

  template <typename Call>
  DWORD Probe(Call&& call) {
    return prober_.Probe(std::forward<Call>(call));
  }
  [[nodiscard]] std::string CrashText(const std::string& what, DWORD code) const {
    return prober_.CrashText(what, code);
  }
  [[nodiscard]] bool Abandoned() const { return prober_.Abandoned(); }

  void Rule(const std::string& rule, bool pass, const std::string& why, const Detail& detail = {}) {
    ++rules_;
    if (!pass) ++failed_;
    std::string& out = output_.buffer();
    if (form_ == OutputForm::kJson) {
      out += "{\"rule\":";
      AppendJsonText(out, rule);
      out += pass ? R"(,"pass":true,"why":)" : R"(,"pass":false,"why":)";
      AppendJsonText(out, why);
      if (!detail.value.empty()) {
        out += ",\"" + std::string(detail.key) + "\":";
        AppendJsonText(out, detail.value);
      }
      out += "}\n";
    } else {
      // Within 80 columns: the reason wrapped under itself, the detail under the rule's name.
      constexpr std::size_t kReasonColumn = 28;
      constexpr std::size_t kDetailColumn = 6;
      std::string line = pass ? "pass  " : "FAIL  ";
      line += rule;
      line.resize(std::max<std::size_t>(line.size() + 2, kReasonColumn), ' ');
      const std::string reason = Wrapped(why, kReasonColumn, line.size());
      // A reason that starts on the next line (a long path) leaves no blanks at this one's end.
      if (reason.front() == '\n') line.erase(line.find_last_not_of(' ') + 1);
      out += line + reason;
      if (!detail.value.empty()) {
        out.append(kDetailColumn, ' ');
        out +=
            Wrapped(std::string(detail.label) + (*detail.label != '\0' ? " " : "") + detail.value,
                    kDetailColumn, kDetailColumn);
      }
    }
    output_.Flush();
  }
  void Summary() {
    if (form_ == OutputForm::kJson) return;  // JSON Lines: one object per rule, nothing else
    output_.buffer() += "\n" + std::to_string(rules_) + (rules_ == 1 ? " rule: " : " rules: ") +
                        std::to_string(rules_ - failed_) + " passed, " + std::to_string(failed_) +
                        " failed\n";
    output_.Flush();
  }
  [[nodiscard]] bool Failed() const { return failed_ != 0; }

 private:
  OutputForm form_;
  Output& output_;
  Prober prober_;
  int rules_ = 0, failed_ = 0;
};

}  // namespace tarvek::host
