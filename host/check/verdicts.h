// check's two instruments: the prober, which makes every call into the library on a probe thread
// under a time limit, and the verdict writer, which writes each rule's line as soon as it is
// decided, in the form asked for, and the summary after the last.
#pragma once

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "host/harness/windows/crash_report.h"
#include "host/harness/portable/form_writers.h"
#include "host/harness/portable/text_forms.h"
#include "host/harness/windows/windows_io.h"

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
    AppendVerdict(output_.buffer(), form_, {rule, pass, why, detail});
    output_.Flush();
  }
  void Summary() {
    AppendVerdictCount(output_.buffer(), form_, rules_, failed_);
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
