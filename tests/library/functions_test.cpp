// The formula functions reached as a host reaches them: through the function table, with a
// CallBlock and ArgumentNodes wrapped in sentinel bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/contract/guarded_text.h"
#include "host_call.h"
#include "library.h"
#include "host/contract/record_readers.h"
#include "host/contract/signatures.h"
#include "host/contract/tarvek_answers.h"

using tarvek::host::GuardedText;

namespace {

using tarvek::host::contract::kDocumentedNumbers;
using tarvek::host::contract::kDocumentedTexts;
using tarvek::host::contract::NumberAnswer;
using tarvek::host::contract::TextAnswer;

TEST(DTSToDateTime, ReadsDateAndTime) {
  for (const TextAnswer& c : kDocumentedTexts) {
    const std::string text(c.text);
    HostCall call;
    call.SetText(0, text.c_str());
    ASSERT_EQ(call.Call(TheLibrary().Function("DTSToDateTime")), facts::kStatusOk) << text;
    EXPECT_EQ(call.ResultInt32(0), c.day) << '"' << text << '"';
    EXPECT_EQ(call.ResultInt32(4), c.seconds) << '"' << text << '"';
    EXPECT_TRUE(call.WroteOnlyResult(8)) << text;
    EXPECT_EQ(text, c.text) << "argument text changed";
  }
}

TEST(DTSToTimeField, ReadsTimeAndLeavesBytes4To7) {
  for (const TextAnswer& c : kDocumentedTexts) {
    const std::string text(c.text);
    HostCall call;
    call.SetText(0, text.c_str());
    ASSERT_EQ(call.Call(TheLibrary().Function("DTSToTimeField")), facts::kStatusOk) << text;
    EXPECT_EQ(call.ResultInt32(0), c.seconds) << '"' << text << '"';
    EXPECT_TRUE(call.WroteOnlyResult(4)) << text;
  }
}

TEST(Decomposition, TakesDateTimeApart) {
  const Library& lib = TheLibrary();
  for (const NumberAnswer& c : kDocumentedNumbers) {
    const std::string row = std::to_string(c.day) + ", " + std::to_string(c.seconds);
    HostCall date, time, number;
    date.SetDateTime(0, c.day, c.seconds);
    time.SetDateTime(0, c.day, c.seconds);
    number.SetDateTime(0, c.day, c.seconds);
    ASSERT_EQ(date.Call(lib.Function("DateTimeToDate")), facts::kStatusOk) << row;
    ASSERT_EQ(time.Call(lib.Function("DateTimeToTime")), facts::kStatusOk) << row;
    ASSERT_EQ(number.Call(lib.Function("DateTimeToSeconds")), facts::kStatusOk) << row;
    EXPECT_EQ(date.ResultInt32(), c.day) << row;
    EXPECT_EQ(time.ResultInt32(), c.seconds) << row;
    std::uint64_t expected_bits;
    std::memcpy(&expected_bits, &c.number, 8);
    EXPECT_EQ(number.ResultBits(), expected_bits) << row << ": " << number.ResultNumber();
    EXPECT_TRUE(date.WroteOnlyResult(4)) << row;
    EXPECT_TRUE(time.WroteOnlyResult(4)) << row;
    EXPECT_TRUE(number.WroteOnlyResult(8)) << row;
  }
}

// For every count from 0 to 235929599 the result is exactly 100 times the count; checked on a
// spread of counts across the range and at every power of two.
TEST(DateTimeToSeconds, HundredTimesTheCount) {
  const Library& lib = TheLibrary();
  auto check = [&](std::int32_t count) {
    HostCall call;
    call.SetDateTime(0, 0, count);
    ASSERT_EQ(call.Call(lib.Function("DateTimeToSeconds")), facts::kStatusOk);
    ASSERT_EQ(call.ResultNumber(), 100.0 * count) << count;
  };
  for (std::int32_t count = 0; count < 235929600 - 9973; count += 9973) check(count);
  for (int bit = 0; bit < 28; ++bit) check(std::int32_t{1} << bit);
  check(235929599);
}

namespace contract = tarvek::host::contract;

// Each function of the contract's table as the host finds it: its row in the DLL's function table
// (by its signature text), the kind of its argument and the width of its result, both from the
// signature. A function added to the contract's table is tested here by its types, or fails.
struct TableFunction {
  std::string signature;
  FormulaFunction function = nullptr;
  contract::Kind argument = contract::Kind::kOther;
  std::size_t resultWidth = 0;
};

// The function of that name: under Windows from the DLL's function table, whose records are the
// host's 32-bit ones; natively from the library's code linked in, by name.
FormulaFunction Found(const std::string& signature, const std::string& name) {
#if defined(_WIN32)
  (void)name;
  const void* table = contract::ReadDescriptor(TheLibrary().UF5GetFunctionDefStrings()).table;
  for (std::size_t row = 0; contract::ReadFunctionRow(table, row).signature != nullptr; ++row) {
    const contract::FunctionRow r = contract::ReadFunctionRow(table, row);
    if (signature == r.signature)
      return reinterpret_cast<FormulaFunction>(const_cast<void*>(r.function));
  }
  return nullptr;
#else
  (void)signature;
  return TheLibrary().Find(name);
#endif
}

std::vector<TableFunction> ContractFunctions() {
  std::vector<TableFunction> functions;
  for (const contract::TarvekFunction& f : contract::kTarvekFunctions) {
    TableFunction t;
    t.signature = f.signature;
    contract::Signature split;
    EXPECT_TRUE(contract::SplitSignature(t.signature, split) && split.arguments.size() == 1)
        << t.signature;
    t.argument =
        split.arguments.empty() ? contract::Kind::kOther : contract::KindOf(split.arguments[0]);
    t.resultWidth = contract::ResultWidth(contract::KindOf(split.result));
    t.function = Found(t.signature, std::string(f.name));
    EXPECT_NE(t.function, nullptr) << "the library has no " << t.signature;
    functions.push_back(t);
  }
  return functions;
}

// A sample argument of the function's kind, and one of the other kind after it.
void SetSample(HostCall& call, const TableFunction& f, std::size_t argument) {
  if (f.argument == contract::Kind::kString)
    call.SetText(argument, "2000/02/29T12:30:45");
  else
    call.SetDateTime(argument, 2451603, 45045);
}
void SetOtherKind(HostCall& call, const TableFunction& f, std::size_t argument) {
  if (f.argument == contract::Kind::kString)
    call.SetDateTime(argument, 7, 7);  // no text at address 7
  else
    call.SetText(argument, "1999-12-31 23:59:59");
}

TEST(FormulaFunctions, MissingArgumentReturns6AndWritesNothing) {
  for (const TableFunction& f : ContractFunctions()) {
    if (f.function == nullptr) continue;
    HostCall call(0);
    call.SetResultBytes(0x5A);
    EXPECT_EQ(call.Call(f.function), facts::kStatusMissingArgument) << f.signature;
    EXPECT_TRUE(call.WroteOnlyResult(0)) << f.signature;
  }
}

TEST(FormulaFunctions, ArgumentsBeyondTheFirstAreIgnored) {
  for (const TableFunction& f : ContractFunctions()) {
    if (f.function == nullptr) continue;
    HostCall one(1), two(2), fifty(50);
    SetSample(one, f, 0);
    SetSample(two, f, 0);
    SetOtherKind(two, f, 1);
    SetSample(fifty, f, 0);
    ASSERT_EQ(one.Call(f.function), facts::kStatusOk) << f.signature;
    ASSERT_EQ(two.Call(f.function), facts::kStatusOk) << f.signature;
    ASSERT_EQ(fifty.Call(f.function), facts::kStatusOk) << f.signature;
    EXPECT_EQ(one.ResultBits(), two.ResultBits()) << f.signature;
    EXPECT_EQ(one.ResultBits(), fifty.ResultBits()) << f.signature;
    EXPECT_TRUE(two.WroteOnlyResult(f.resultWidth)) << f.signature;
    EXPECT_TRUE(fifty.WroteOnlyResult(f.resultWidth)) << f.signature;
  }
}

TEST(FormulaFunctions, NullTextReadsAsEmpty) {
  HostCall dt, t;
  dt.SetText(0, nullptr);
  t.SetText(0, nullptr);
  ASSERT_EQ(dt.Call(TheLibrary().Function("DTSToDateTime")), facts::kStatusOk);
  ASSERT_EQ(t.Call(TheLibrary().Function("DTSToTimeField")), facts::kStatusOk);
  EXPECT_EQ(dt.ResultInt32(0), -1);
  EXPECT_EQ(dt.ResultInt32(4), 0);
  EXPECT_EQ(t.ResultInt32(0), 0);
}

// Every prefix of a long text, placed so that its terminating zero is the last readable byte: the
// functions never touch the inaccessible page behind it and read what a copy in ordinary memory
// reads.
TEST(FormulaFunctions, NeverReadPastTheTerminatingZero) {
  const std::string texts[] = {"1999-12-31 23:59:59.123456", "  99- 1- 5  1: 2: 3 and more",
                               "\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6\xf5\xf4\xf3\xf2\xf1\xf0"
                               "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89"};
  const Library& lib = TheLibrary();
  for (const std::string& full : texts) {
    for (std::size_t length = 0; length <= 25; ++length) {
      const std::string text = full.substr(0, length);
      GuardedText guarded(text);
      for (FormulaFunction f : lib.Taking("String")) {
        HostCall at_edge, ordinary;
        at_edge.SetText(0, guarded.get());
        ordinary.SetText(0, text.c_str());
        ASSERT_EQ(at_edge.Call(f), facts::kStatusOk);
        ASSERT_EQ(ordinary.Call(f), facts::kStatusOk);
        EXPECT_EQ(at_edge.ResultBits(), ordinary.ResultBits()) << '"' << text << '"';
      }
    }
  }
}

// Nothing after character 18 is read: 19 non-zero bytes with no terminator, the page after them
// inaccessible. The common text and texts that take the general reader (a blank, a sign, a year
// before 1583) alike.
TEST(FormulaFunctions, ReadNothingAfterCharacter18) {
  const TextAnswer cases[] = {
      {"1999-12-31 23:59:59", 2451543, 86399},
      {" 999-12-31 23:59:59", 2086306, 86399},
      {"-999-01-01 00:00:00", 1356539, 0},
      {"1582-10-10 -1:-1:-1", 2299165, 65535 * 3600 + 65535 * 60 + 65535},
      {"2000-02-29 12:30: 5", 2451603, 45005},
  };
  const Library& lib = TheLibrary();
  for (const TextAnswer& c : cases) {
    GuardedText unterminated(c.text.data(), 19);
    HostCall date_time, time;
    date_time.SetText(0, unterminated.get());
    time.SetText(0, unterminated.get());
    ASSERT_EQ(date_time.Call(lib.Function("DTSToDateTime")), facts::kStatusOk) << c.text;
    ASSERT_EQ(time.Call(lib.Function("DTSToTimeField")), facts::kStatusOk) << c.text;
    EXPECT_EQ(date_time.ResultInt32(0), c.day) << '"' << c.text << '"';
    EXPECT_EQ(date_time.ResultInt32(4), c.seconds) << '"' << c.text << '"';
    EXPECT_EQ(time.ResultInt32(0), c.seconds) << '"' << c.text << '"';
  }
}

}  // namespace
