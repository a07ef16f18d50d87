#include "host/check/known_answers.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "host/contract/contract.h"
#include "host/contract/record_readers.h"
#include "host/contract/signatures.h"
#include "host/contract/tarvek_answers.h"
#include "host/harness/windows/crash_report.h"
#include "host/contract/guarded_text.h"
#include "host/harness/portable/readings.h"
#include "host/contract/reckoning.h"
#include "host/contract/stdcall_check.h"
#include "host/harness/portable/text_forms.h"

namespace tarvek::host {
namespace {

using contract::Address;
using contract::CallFrame;
using contract::kSentinel;
using contract::ReadAt;

// TARVEK's functions by their place in its function table; a function added to the contract's
// table must be named here, and given its answers, before check builds.
enum FunctionIndex : std::uint8_t { kDts, kTimeField, kDate, kTime, kSeconds, kFunctionCount };
static_assert(kFunctionCount == std::size(contract::kTarvekFunctions),
              "every function of the contract's table has its place here");

// The bits of a double: results are compared bit for bit, -0 and 0 apart.
std::uint64_t Bits(const void* p) { return ReadAt<std::uint64_t>(p); }

const char* NameOf(FunctionIndex f) { return contract::kTarvekFunctions[f].name.data(); }

struct Result {
  std::int32_t status = 0;
  std::uint8_t bytes[contract::kResultSize] = {};
};

// One call as a host makes it, through the stdcall-checking thunk: `arguments` nodes (the first
// holding `value`), every byte of the records filled with `fill` before.
Result Call(const TarvekEntries& tarvek, FunctionIndex f, const std::uint8_t* value,
            std::size_t arguments = 1, std::uint8_t fill = 0) {
  CallFrame frame(arguments, fill);
  for (std::size_t i = 0; i < arguments; ++i)
    std::memcpy(frame.Value(i), value, contract::kValueSize);
  const Calling calling(NameOf(f));
  Result r;
  r.status =
      static_cast<std::int32_t>(CallChecked(tarvek.functions[f], {Address(frame.Block())}).eax);
  std::memcpy(r.bytes, frame.Result(), contract::kResultSize);
  return r;
}

void TextValue(const char* text, std::uint8_t (&value)[contract::kValueSize]) {
  std::memset(value, 0, 8);
  contract::WriteAt(value, 0, Address(text));
}

// A text for a person: escaped onto one line, cut at its zero.
std::string Quoted(std::string_view text) {
  std::string shown = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      shown += escape;
    } else {
      shown += c;
    }
  }
  return shown + "\"";
}

// The text at `text` through both text functions, against the reckoning of `before_zero`, the
// bytes the library may read: those before the zero, or the first 19 of a text placed without one.
void ExpectRead(const TarvekEntries& tarvek, Answers& answers, const char* text,
                const std::string& before_zero) {
  const reckoning::DateTime expected = reckoning::Read(before_zero);
  std::uint8_t value[contract::kValueSize];
  TextValue(text, value);
  const Result dt = Call(tarvek, kDts, value);
  const Result tf = Call(tarvek, kTimeField, value);
  const contract::DateTimePair got = contract::ReadDateTime(dt.bytes);
  answers.Expect(dt.status == 0 && got.day == expected.day && got.seconds == expected.seconds, [&] {
    return "DTSToDateTime (" + Quoted(before_zero) + ") gives " + std::to_string(got.day) + ", " +
           std::to_string(got.seconds) + " (status " + std::to_string(dt.status) + "); expected " +
           std::to_string(expected.day) + ", " + std::to_string(expected.seconds);
  });
  answers.Expect(tf.status == 0 && ReadAt<std::int32_t>(tf.bytes) == expected.seconds, [&] {
    return "DTSToTimeField (" + Quoted(before_zero) + ") gives " +
           std::to_string(ReadAt<std::int32_t>(tf.bytes)) + " (status " +
           std::to_string(tf.status) + "); expected " + std::to_string(expected.seconds);
  });
}

// `text` (its bytes up to its zero, then whatever follows in memory).
void ExpectText(const TarvekEntries& tarvek, Answers& answers, const char* text) {
  ExpectRead(tarvek, answers, text, std::string(text));
}

// `text` three ways: zero-ended as it is; its first 19 characters with no zero, the 20th byte
// unreadable, since nothing after the 19th may be read; a shorter text with its zero as the last
// readable byte. A reader that looks one byte too far faults, and the rule fails.
void ExpectText(const TarvekEntries& tarvek, Answers& answers, const std::string& text) {
  ExpectText(tarvek, answers, text.c_str());
  const std::string before_zero = text.substr(0, text.find('\0'));
  if (before_zero.size() >= contract::kTextReadLength) {
    const GuardedText unterminated(before_zero.data(), contract::kTextReadLength);
    ExpectRead(tarvek, answers, unterminated.get(),
               before_zero.substr(0, contract::kTextReadLength));
  } else {
    const GuardedText guarded(before_zero);
    ExpectText(tarvek, answers, guarded.get());
  }
}

// The 4 characters of a written year, the sign inside them: 1999, 0000, -001, -999.
std::string YearText(int year) {
  char text[8];
  if (year < 0)
    std::snprintf(text, sizeof text, "-%03d", -year);
  else
    std::snprintf(text, sizeof text, "%04d", year);
  return text;
}

std::string DateText(int year, int month, int day, const char* clock = "12:34:56") {
  char rest[24];
  std::snprintf(rest, sizeof rest, "-%02d-%02d %s", month, day, clock);
  return YearText(year) + rest;
}

// --- the rules

// The documented answers of the reference, texts and DateTime values.
void Documented(const TarvekEntries& tarvek, Answers& answers) {
  for (const contract::TextAnswer& a : contract::kDocumentedTexts) {
    const std::string text(a.text);  // may hold a zero byte: the library reads up to it
    const reckoning::DateTime model = reckoning::Read(text.substr(0, text.find('\0')));
    // The table and the reckoning are two statements of the same rules; they must agree too.
    answers.Expect(model.day == a.day && model.seconds == a.seconds, [&] {
      return "the documented answer for " + Quoted(a.text) + " and the host's reckoning disagree";
    });
    ExpectText(tarvek, answers, text);
  }
  for (const contract::NumberAnswer& a : contract::kDocumentedNumbers) {
    std::uint8_t value[contract::kValueSize];
    contract::WriteDateTime(value, a.day, a.seconds);
    const Result date = Call(tarvek, kDate, value);
    const Result time = Call(tarvek, kTime, value);
    const Result seconds = Call(tarvek, kSeconds, value);
    const auto number = ReadAt<double>(seconds.bytes);
    answers.Expect(ReadAt<std::int32_t>(date.bytes) == a.day &&
                       ReadAt<std::int32_t>(time.bytes) == a.seconds &&
                       Bits(seconds.bytes) == Bits(&a.number),
                   [&] {
                     return "DateTimeToDate/Time/Seconds of " + std::to_string(a.day) + "," +
                            std::to_string(a.seconds) + " give " +
                            std::to_string(ReadAt<std::int32_t>(date.bytes)) + ", " +
                            std::to_string(ReadAt<std::int32_t>(time.bytes)) + ", " +
                            NumberText(number) + "; expected " + NumberText(a.number) + " last";
                   });
  }
}

// Every month's day 0, last day and the day after it, in common and leap years on both sides of
// the calendar switch, at the century years, in written negative years and at both ends of the
// written years; every day of October 1582; and a spread of ordinary dates.
void Dates(const TarvekEntries& tarvek, Answers& answers) {
  constexpr int kYears[] = {-999, -401, -400, -101, -100, -5,   -4,   -1,   0,    1,    4,
                            1000, 1300, 1500, 1501, 1504, 1580, 1581, 1582, 1583, 1584, 1600,
                            1700, 1800, 1900, 1999, 2000, 2023, 2024, 2100, 2400, 9996, 9999};
  for (const int year : kYears) {
    for (int month = 0; month <= 13; ++month) {
      const int last = month >= 1 && month <= 12 ? reckoning::WrittenMonthLength(year, month) : 31;
      for (const int day : {0, 1, last, last + 1})
        ExpectText(tarvek, answers, DateText(year, month, day));
    }
  }
  for (int day = 1; day <= 31; ++day) ExpectText(tarvek, answers, DateText(1582, 10, day));
  for (unsigned i = 0; i < 300; ++i) {
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02u:%02u:%02u", i % 24, i * 7 % 60, i * 13 % 60);
    ExpectText(tarvek, answers,
               DateText(static_cast<int>(1 + i * 277 % 9999), static_cast<int>(1 + i % 12),
                        static_cast<int>(1 + i * 7 % 31), clock));
  }
}

// The reader: each byte before a field's digits, blanks (0x09-0x0D, 0x20) and others; signs; each
// field exactly its width; a text ending at every position; nothing read past the zero, also when
// digits follow it or the page after it cannot be read.
void TextReader(const TarvekEntries& tarvek, Answers& answers) {
  const std::string canonical = contract::kSampleText;
  constexpr struct {
    std::size_t offset, width;
  } kFields[] = {{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}};
  constexpr unsigned char kBytes[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x00 /* none */,
                                      0x08, 0x0E, 0x1F, 0x7F, 0x85, 0xA0, 0xFF,
                                      '0'};
  for (const auto& field : kFields) {
    for (const unsigned char b : kBytes) {
      if (b == 0) continue;
      std::string text = canonical;
      text[field.offset] = static_cast<char>(b);  // before the field's last digits
      ExpectText(tarvek, answers, text);
      text[field.offset + 1] = static_cast<char>(b);  // two of them: no digit left in a 2-field
      ExpectText(tarvek, answers, text);
    }
    for (const std::string_view sign : {"+", "-", "+-", "-+", "--", " -", " +", "- ", "-\t"}) {
      std::string text = canonical;
      text.replace(field.offset, sign.size(), sign);
      ExpectText(tarvek, answers, text);
    }
    // A digit right after the field (at its separator, or after the last field) is not part of
    // it; also when a blank in the field sends the text past the common route.
    std::string text = canonical + "7";
    text[field.offset + field.width] = '7';
    ExpectText(tarvek, answers, text);
    text[field.offset] = ' ';
    ExpectText(tarvek, answers, text);
  }
  ExpectText(tarvek, answers, std::string("19991122334455667788"));
  ExpectText(tarvek, answers, std::string("-99-+1--1+-1- -1 -1 "));
  for (std::size_t length = 0; length <= canonical.size(); ++length) {
    const std::string prefix = canonical.substr(0, length);
    // Digits after the zero, which a reader that overruns would take; then (by ExpectText) the
    // text before an unreadable page.
    std::string followed = prefix;
    followed += '\0';
    followed += "99999999999999999999";
    ExpectText(tarvek, answers, followed);
    // Nothing but blanks, up to the zero.
    ExpectText(tarvek, answers, std::string(length, ' '));
  }
}

// The call frame: no argument gives status 6 and leaves all 8 result bytes as they were; a
// second argument changes nothing; a null text reads as the empty text.
void Frame(const TarvekEntries& tarvek, Answers& answers) {
  std::uint8_t value[contract::kValueSize];
  TextValue(contract::kSampleText, value);
  std::uint8_t pair[contract::kValueSize];
  const std::int32_t day = contract::kSampleDay;
  const std::int32_t seconds = contract::kSampleSeconds;
  contract::WriteDateTime(pair, day, seconds);
  for (int f = kDts; f < kFunctionCount; ++f) {
    const auto function = static_cast<FunctionIndex>(f);
    // (a date-time text for a function of a String, by its documented signature; else a DateTime)
    const bool text = contract::kTarvekFunctions[f].signature.ends_with("(String)");
    const std::uint8_t* given = text ? value : pair;
    for (const std::uint8_t fill : {kSentinel, std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
      const Result none = Call(tarvek, function, given, 0, fill);
      bool kept = true;
      for (const std::uint8_t b : none.bytes) kept = kept && b == fill;
      answers.Expect(none.status == contract::kStatusMissingArgument && kept, [&] {
        return std::string(NameOf(function)) + " without an argument gives status " +
               std::to_string(none.status) + (kept ? "" : " and changes its result area") +
               "; expected 6, the area as it was";
      });
    }
    const Result one = Call(tarvek, function, given, 1);
    const Result two = Call(tarvek, function, given, 2);
    answers.Expect(
        one.status == 0 && two.status == 0 && std::memcmp(one.bytes, two.bytes, 8) == 0,
        [&] { return std::string(NameOf(function)) + " with a second argument differs"; });
  }
  const std::uint8_t null_text[contract::kValueSize] = {};
  const reckoning::DateTime empty = reckoning::Read("");
  const Result dt = Call(tarvek, kDts, null_text);
  const Result tf = Call(tarvek, kTimeField, null_text);
  const contract::DateTimePair got = contract::ReadDateTime(dt.bytes);
  answers.Expect(dt.status == 0 && got.day == empty.day && got.seconds == empty.seconds &&
                     tf.status == 0 && ReadAt<std::int32_t>(tf.bytes) == empty.seconds,
                 [] { return std::string("a null text does not read as the empty text"); });
}

// The tables byte for byte, in order, with their terminators; UFErrorRecovery's one message, null
// for every other number whatever stands around it, and for a null record.
void Tables(const TarvekEntries& tarvek, Answers& answers) {
  constexpr std::size_t kRows = std::size(contract::kTarvekFunctions);
  if (tarvek.functionTable != nullptr) {
    for (std::size_t i = 0; i <= kRows; ++i) {
      const char* signature = contract::ReadFunctionRow(tarvek.functionTable, i).signature;
      const std::string_view expected = i < kRows ? contract::kTarvekFunctions[i].signature : "";
      const bool right =
          i < kRows ? signature != nullptr && signature == expected : signature == nullptr;
      answers.Expect(right, [&] {
        return "function table row " + std::to_string(i + 1) + " holds " +
               (signature != nullptr ? Quoted(signature) : "null") + "; expected " +
               (i < kRows ? Quoted(expected) : "the zero row");
      });
    }
  }
  using TextOf = std::string_view contract::TarvekFunction::*;
  const struct {
    const void* table;
    const char* name;
    TextOf text;
  } kTexts[] = {{tarvek.templateTable, "template", &contract::TarvekFunction::templateText},
                {tarvek.exampleTable, "example", &contract::TarvekFunction::exampleText}};
  for (const auto& t : kTexts) {
    if (t.table == nullptr) continue;
    for (std::size_t i = 0; i <= kRows; ++i) {
      const char* text = contract::TextInSlot(t.table, i);
      const bool right = i < kRows
                             ? text != nullptr && text == contract::kTarvekFunctions[i].*t.text
                             : text == nullptr;
      answers.Expect(right, [&] {
        return std::string(t.name) + " " + std::to_string(i + 1) + " is " +
               (text != nullptr ? Quoted(text) : "null") + "; expected " +
               (i < kRows ? Quoted(contract::kTarvekFunctions[i].*t.text) : "the null pointer");
      });
    }
  }
  constexpr std::uint16_t kNumbers[] = {0, 1, 2, 6, 255, 256, 512, 0xFF00, 65535};
  for (const std::uint16_t number : kNumbers) {
    for (const std::uint8_t around : {std::uint8_t{0x00}, std::uint8_t{0x01}, std::uint8_t{0xFF}}) {
      std::uint8_t record[contract::kErrorRecordSize];
      std::memset(record, around, sizeof record);
      contract::WriteAt(record, contract::kErrorNumberOffset, number);
      const Calling calling("UFErrorRecovery");
      const std::uint32_t eax =
          CallChecked(tarvek.errorRecovery, {Address(record), 0xFFFFFFFFU}).eax;
      const auto* message = static_cast<const char*>(contract::FromAddress(eax));
      const bool right = number == 0 ? message != nullptr && message == contract::kTarvekNoError
                                     : message == nullptr;
      answers.Expect(right, [&] {
        return "UFErrorRecovery for " + std::to_string(number) + " gives " +
               (message != nullptr ? Quoted(message) : "null") + "; expected " +
               (number == 0 ? Quoted(contract::kTarvekNoError) : "null");
      });
    }
  }
  const Calling calling("UFErrorRecovery");
  const std::uint32_t null_record = CallChecked(tarvek.errorRecovery, {0, 0}).eax;
  answers.Expect(null_record == 0,
                 [] { return std::string("UFErrorRecovery of a null record gives a text"); });
}

// DateTimeToSeconds on both sides of each boundary of its 16-bit parts and of its exact range,
// negative counts included, bit for bit; DateTimeToDate and DateTimeToTime copy what they get.
void Seconds(const TarvekEntries& tarvek, Answers& answers) {
  std::vector<std::int64_t> counts = {0,         59,       60,        3599,       3600,
                                      86399,     86400,    117964800, 235926000,  235929599,
                                      235929600, 42949672, 42949673,  2147483647, -2147483647 - 1};
  const std::size_t positive = counts.size();
  for (std::size_t i = 0; i < positive; ++i) counts.push_back(-counts[i]);
  // Where each part crosses 32767/32768 and 65535/65536.
  for (const std::int64_t parts : {32767, 32768, 65535, 65536}) {
    counts.push_back(parts * 3600);
    counts.push_back(parts * 60);
    counts.push_back(-parts * 3600);
  }
  for (const std::int64_t base : std::vector<std::int64_t>(counts)) {
    for (const std::int64_t nearby : {base - 1, base, base + 1}) {
      if (nearby < INT32_MIN || nearby > INT32_MAX) continue;
      const auto count = static_cast<std::int32_t>(nearby);
      const std::int32_t day = count ^ 0x5A5A5A5A;  // any day: it is copied, not read
      std::uint8_t value[contract::kValueSize];
      contract::WriteDateTime(value, day, count);
      const double expected = reckoning::HundredfoldSeconds(count);
      const Result seconds = Call(tarvek, kSeconds, value);
      const Result date = Call(tarvek, kDate, value);
      const Result time = Call(tarvek, kTime, value);
      double got;
      std::memcpy(&got, seconds.bytes, sizeof got);
      answers.Expect(Bits(&got) == Bits(&expected), [&] {
        return "DateTimeToSeconds of " + std::to_string(count) + " seconds gives " +
               NumberText(got) + "; expected " + NumberText(expected);
      });
      answers.Expect(
          ReadAt<std::int32_t>(date.bytes) == day && ReadAt<std::int32_t>(time.bytes) == count,
          [&] {
            return "DateTimeToDate/Time of " + std::to_string(day) + "," + std::to_string(count) +
                   " give " + std::to_string(ReadAt<std::int32_t>(date.bytes)) + ", " +
                   std::to_string(ReadAt<std::int32_t>(time.bytes));
          });
    }
  }
}

}  // namespace

const AnswerRule kAnswerRules[] = {
    {"answers: documented", Documented},  {"answers: dates", Dates},
    {"answers: text reader", TextReader}, {"answers: frame", Frame},
    {"answers: tables", Tables},          {"answers: seconds", Seconds},
};
const std::size_t kAnswerRuleCount = std::size(kAnswerRules);

}  // namespace tarvek::host
