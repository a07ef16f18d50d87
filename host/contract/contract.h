// The host's side of the binary contract with a user-function library, stated once for the
// harness, its check, the tests and the benchmark: the entry points, the interface version, the
// records as the host lays them out, the signature texts, the import rule, and an independent
// reckoning of day numbers. Written from what a host expects, never from the library's own
// headers in library/, so that a slip on one side is not mirrored on the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tarvek::host::contract {

// The only interface version the host speaks: 5.0 as 0x0500 (major in the high byte of the low
// 16 bits, minor in the low byte).
inline constexpr std::uint32_t kInterfaceVersion = 1280;
// "5.0": a version as a person reads it.
inline std::string VersionText(std::uint32_t version) {
  return std::to_string(version >> 8 & 0xFF) + "." + std::to_string(version & 0xFF);
}
// Values a library must refuse: none, the neighbours, the same low 16 bits with a high bit set,
// all bits set. UF5Initialize compares the whole 32 bits.
inline constexpr std::uint32_t kRefusedVersions[] = {
    0, kInterfaceVersion - 1, kInterfaceVersion + 1, kInterfaceVersion | 0x10000U, 0xFFFFFFFFU};

// The nine entry points, by the plain names the host looks up, in the order it resolves them;
// each takes `argumentBytes` bytes of stdcall arguments (the N of a decorated "Name@N").
struct EntryPoint {
  const char* name;
  std::uint32_t argumentBytes;
};
enum Entry : std::uint8_t {
  kInitialize,
  kGetVersion,
  kTerminate,
  kFunctionDefs,
  kTemplates,
  kExamples,
  kErrorRecovery,
  kStartJob,
  kEndJob,
  kEntryCount
};
inline constexpr EntryPoint kEntryPoints[kEntryCount] = {
    {"UF5Initialize", 4},
    {"UFGetVersion", 0},
    {"UFTerminate", 0},
    {"UF5GetFunctionDefStrings", 0},
    {"UFGetFunctionTemplates", 0},
    {"UFGetFunctionExamples", 0},
    {"UFErrorRecovery", 8},
    {"UFStartJob", 4},
    {"UFEndJob", 4},
};

// The records, byte by byte, as the host lays them out (all packed, pointers 32 bits):
// a call block of 30 bytes whose result area is bytes 2-9 and whose first-argument pointer is
// bytes 26-29; an argument node of 20 bytes whose next pointer is bytes 2-5 and whose value is
// bytes 12-19; a table descriptor whose 16-bit count of slots (the terminator included) is
// bytes 0-1 and whose table pointer is bytes 2-5; a function table row of 16 bytes, its signature
// text pointer at 0 and its function at 4; an error record whose 16-bit error number is bytes 2-3.
inline constexpr std::size_t kBlockSize = 30;
inline constexpr std::size_t kResultOffset = 2;
inline constexpr std::size_t kResultSize = 8;
inline constexpr std::size_t kFirstArgumentOffset = 26;
inline constexpr std::size_t kNodeSize = 20;
inline constexpr std::size_t kNextOffset = 2;
inline constexpr std::size_t kValueOffset = 12;
inline constexpr std::size_t kDescriptorSize = 8;
inline constexpr std::size_t kDescriptorTableOffset = 2;
inline constexpr std::size_t kDescriptorTailOffset = 6;  // two bytes that stay zero
inline constexpr std::size_t kFunctionRowSize = 16;
inline constexpr std::size_t kRowSignatureOffset = 0;
inline constexpr std::size_t kRowFunctionOffset = 4;
inline constexpr std::size_t kRowZeroOffset = 8;     // two 32-bit words that stay zero
inline constexpr std::size_t kTextSlotSize = 4;      // a template, example or error table's slot
inline constexpr std::size_t kErrorRecordSize = 16;  // what UFErrorRecovery is given
inline constexpr std::size_t kErrorNumberOffset = 2;
// A DateTime value: the day number in bytes 0-3, the count of seconds in bytes 4-7.
inline constexpr std::size_t kDateOffset = 0;
inline constexpr std::size_t kTimeOffset = 4;

// The host matches type and function names without regard to the case of ASCII letters.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// The host's value types, as signatures name them in any case ("dateTime" is DateTime).
enum class Kind : std::uint8_t { kString, kDateTime, kDate, kTime, kNumber, kOther };
Kind KindOf(const std::string& type);

// Bytes of the result area a function of that result type writes: 8 for DateTime and Number,
// 4 for the others.
std::size_t ResultWidth(Kind kind);

// TARVEK reads at most this many characters of a date-time text; nothing after the 19th.
inline constexpr std::size_t kTextReadLength = 19;

// One sample argument of each host type, for the calls that need some valid argument (the
// harness's demo, check's call rule).
inline constexpr char kSampleText[] = "1999-12-31 23:59:59";  // a String
struct DateTimePair {
  std::int32_t day, seconds;
};
inline constexpr DateTimePair kSampleDateTime = {2451603, 45045};
inline constexpr std::int32_t kSampleDay = 2451543;    // a Date
inline constexpr std::int32_t kSampleSeconds = 86399;  // a Time
inline constexpr double kSampleNumber = 1.5;
// The sample of a type in the harness's notation of arguments ("2451603,45045" for a DateTime).
std::string SampleNotation(Kind kind);

// A signature text split as the host reads it: "DateTime DTSToDateTime (String)" is the result
// type, the name and the argument types in parentheses, separated by commas.
struct Signature {
  std::string result, name;
  std::vector<std::string> arguments;
};

// Splits a signature the way the host lists it, leniently (blanks trimmed); false when it has no
// result type, name or parentheses.
bool SplitSignature(const std::string& text, Signature& signature);

// Whether the host accepts the signature as it stands: "Type Name (Types)", one space between
// type and name and before the parenthesis, host types only, a name of letters, digits and
// underscores not beginning with a digit. When not, `why` says what is wrong.
bool AcceptedSignature(const std::string& text, Signature& signature, std::string& why);

// TARVEK.dll's tables as its reference documents them, row by row: the function's name, its
// signature, template and example.
struct TarvekFunction {
  std::string_view name, signature, templateText, exampleText;
};
inline constexpr TarvekFunction kTarvekFunctions[] = {
    {"DTSToDateTime", "DateTime DTSToDateTime (String)", "DTSToDateTime (!)",
     "\tDTSToDateTime (DateTimeString)"},
    {"DTSToTimeField", "Time DTSToTimeField (String)", "DTSToTimeField (!)",
     "\tDTSToTimeField (DateTimeString)"},
    {"DateTimeToDate", "Date DateTimeToDate (dateTime)", "DateTimeToDate (!)",
     "\tDateTimeToDate (dateTime)"},
    {"DateTimeToTime", "Time DateTimeToTime (dateTime)", "DateTimeToTime (!)",
     "\tDateTimeToTime (dateTime)"},
    {"DateTimeToSeconds", "Number DateTimeToSeconds (dateTime)", "DateTimeToSeconds (!)",
     "\tDateTimeToSeconds (dateTime)"},
};
// Its one error message, for error number 0; every other number has none (a null pointer).
inline constexpr std::string_view kTarvekNoError = "No Error.";
// The status of a formula function called without an argument.
inline constexpr std::int32_t kStatusMissingArgument = 6;

// TARVEK's documented answers, for check and the tests alike: date-time texts with the day number
// and seconds DTSToDateTime gives (DTSToTimeField gives the seconds), the quirks that stored
// reports may rely on among them; and DateTime values with what DateTimeToSeconds gives.
struct TextAnswer {
  std::string_view text;  // may hold a zero byte: nothing after it is read
  std::int32_t day, seconds;
};
inline constexpr TextAnswer kDocumentedTexts[] = {
    {"1999-12-31 23:59:59", 2451543, 86399},
    {"2000-01-01 00:00:00", 2451544, 0},
    {"1970-01-01 00:00:00", 2440587, 0},
    {"2024-02-29 00:00:00", 2460369, 0},
    {"2000/02/29T12:30:45", 2451603, 45045},  // any character at the separators
    {"2001-02-29 10:00:00", -1, 36000},       // invalid date, time still computed
    {"1999- 1- 5  1: 2: 3", 2451183, 3723},   // blanks before single digits
    {"  99-01-01 00:00:00", 1757217, 0},
    {"1999-12-31 24:60:60", 2451543, 90060},  // time fields are not range-checked
    {"1999-12-31 23:59:59.123", 2451543, 86399},
    {"abcd-ef-gh ij:kl:mn", -1, 0},
    {"abcd-01-01 00:00:00", 1721058, 0},  // no digits in the year reads year 0
    {"0000-01-01 00:00:00", 1721058, 0},
    {"-001-01-01 00:00:00", 1721058, 0},          // written years 0 and -1 alias
    {"1999-12-31 -1:00:00", 2451543, 235926000},  // hour -1 counts as 65535
    {"1999-12-31 23:59:-1", 2451543, 86340 + 65535},
    {"1999-1-31 23:59:59", 2451179, 11349},  // a field in the wrong place: a wrong date, status 0
    {"9999-12-31 23:59:59", 5373483, 86399},
    {"1582-10-04 00:00:00", 2299159, 0},  // the last Julian day
    {"1582-10-15 00:00:00", 2299160, 0},  // the first Gregorian day
    {"1582-10-10 00:00:00", 2299165, 0},  // the dropped days count in the Julian reckoning
    {"1582-10-20 00:00:00", 2299165, 0},
    {"1582-10-14 00:00:00", 2299169, 0},
    {"1600-02-29 00:00:00", 2305506, 0},
    {"1500-02-29 00:00:00", 2268991, 0},  // Julian: every fourth year
    {"1900-02-29 00:00:00", -1, 0},
    {"1700-02-29 00:00:00", -1, 0},
    {"0001-01-01 00:00:00", 1721423, 0},
    {"0000-03-01 00:00:00", 1721117, 0},
    {"0000-02-29 00:00:00", 1721117, 0},  // the leap rule on the written year
    {"-001-02-29 00:00:00", -1, 0},
    {"-004-02-29 00:00:00", 1720021, 0},
    {"-999-01-01 00:00:00", 1356539, 0},
    {"-999-03-01 00:00:00", 1356598, 0},
    {"2000-13-01 00:00:00", -1, 0},
    {"2000-00-01 00:00:00", -1, 0},
    {"2000-04-31 00:00:00", -1, 0},
    {"2000-01-00 00:00:00", -1, 0},
    {"1999-12-31 23:59", 2451543, 86340},   // 16 characters: the second field is beyond the end
    {"1999-12-31 23:59:", 2451543, 86340},  // 17: the second field starts at the zero
    {"1999-12-31 23:59:5", 2451543, 86345},
    {"1999-12-31", 2451543, 0},
    {"1999-12", -1, 0},
    {"", -1, 0},
    {"1999\37712\20031\24023\26059\30059", 2451543, 86399},  // high separators (octal escapes)
    {{"1999-12-31\00023:59:59", 19}, 2451543, 0},            // nothing after the zero is read
};

struct NumberAnswer {
  std::int32_t day, seconds;
  double number;
};
inline constexpr NumberAnswer kDocumentedNumbers[] = {
    {2451544, 0, 0.0},
    {2451543, 86399, 8639900.0},
    {2451603, 45045, 4504500.0},
    {-1, 36000, 3600000.0},
    {0, 86400, 8640000.0},
    {0, -1, 6553500.0},             // the seconds part -1 widens to 65535
    {0, -3600, 23592600000.0},      // the hours part -1 widens to 65535
    {0, 235929600, 0.0},            // hours 65536 keeps its low 16 bits
    {0, 235929599, 23592959900.0},  // the largest count given back exactly
    {0, 42949672, 4294967200.0},    // the last 100 x count below 2^32
    {0, 42949673, 4294967300.0},    // the first above it
    {0, 42949674, 4294967400.0},
    {0, -3661, ((65535.0 * 60 + 65535) * 60 + 65535) * 100},  // every part -1
    {INT32_MAX, INT32_MIN, ((58837.0 * 60 + 65522) * 60 + 65528) * 100},
    {INT32_MIN, INT32_MAX, ((6699.0 * 60 + 14) * 60 + 7) * 100},
};

// The readers of the records a library hands out and the host fills, by the offsets above. The
// records are packed (a table pointer sits at the unaligned offset 2), so every field is read
// and written byte-wise; no caller writes an offset or a size of its own.
template <typename T>
T ReadAt(const void* record, std::size_t offset = 0) {
  T value;
  std::memcpy(&value, static_cast<const std::uint8_t*>(record) + offset, sizeof value);
  return value;
}
template <typename T>
void WriteAt(void* record, std::size_t offset, T value) {
  std::memcpy(static_cast<std::uint8_t*>(record) + offset, &value, sizeof value);
}
// A DateTime value as it stands in an argument's value or a result area, and the 8 bytes of one.
inline DateTimePair ReadDateTime(const void* value) {
  return {ReadAt<std::int32_t>(value, kDateOffset), ReadAt<std::int32_t>(value, kTimeOffset)};
}
inline void WriteDateTime(void* value, std::int32_t day, std::int32_t seconds) {
  WriteAt(value, kDateOffset, day);
  WriteAt(value, kTimeOffset, seconds);
}
#if defined(_WIN32)
static_assert(sizeof(void*) == 4, "the host's records hold 32-bit pointers");

// An address as the host's records and the stdcall arguments hold it: 32 bits.
inline std::uint32_t Address(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// A 32-bit value that holds an address (a record's pointer field, a register).
inline const void* FromAddress(std::uint32_t address) {
  const void* pointer;
  static_assert(sizeof pointer == sizeof address);
  std::memcpy(&pointer, &address, sizeof pointer);
  return pointer;
}
// The address held in the 32-bit field at `offset` of a record.
inline const void* AddressAt(const void* record, std::size_t offset = 0) {
  return FromAddress(ReadAt<std::uint32_t>(record, offset));
}

// A table descriptor as a library gives it: the count of slots (the terminator included), the
// table, and the two bytes after the pointer.
struct Descriptor {
  std::uint16_t slots;
  const void* table;
  std::uint16_t tail;
};
inline Descriptor ReadDescriptor(const void* descriptor) {
  return {ReadAt<std::uint16_t>(descriptor), AddressAt(descriptor, kDescriptorTableOffset),
          ReadAt<std::uint16_t>(descriptor, kDescriptorTailOffset)};
}

// Row `row` of a function table: its first byte, and its fields. The terminating row is all zero.
inline const std::uint8_t* FunctionRowAt(const void* table, std::size_t row) {
  return static_cast<const std::uint8_t*>(table) + row * kFunctionRowSize;
}
struct FunctionRow {
  const char* signature;
  const void* function;
  std::uint32_t zero[2];  // both stay zero
};
inline FunctionRow ReadFunctionRow(const void* table, std::size_t row) {
  const std::uint8_t* at = FunctionRowAt(table, row);
  return {
      static_cast<const char*>(AddressAt(at, kRowSignatureOffset)),
      AddressAt(at, kRowFunctionOffset),
      {ReadAt<std::uint32_t>(at, kRowZeroOffset), ReadAt<std::uint32_t>(at, kRowZeroOffset + 4)}};
}

// Slot `slot` of a template, example or error table, and the text it points at (null ends the
// table).
inline const std::uint8_t* TextSlotAt(const void* table, std::size_t slot) {
  return static_cast<const std::uint8_t*>(table) + slot * kTextSlotSize;
}
inline const char* TextInSlot(const void* table, std::size_t slot) {
  return static_cast<const char*>(AddressAt(TextSlotAt(table, slot)));
}

// The stdcall argument words an entry point takes: what it must remove from the stack.
constexpr std::uint32_t ArgumentWords(Entry entry) { return kEntryPoints[entry].argumentBytes / 4; }

// A formula function as the host calls it: the call block in, the status out.
using FormulaFunction = std::int32_t(__stdcall*)(std::uint8_t* block);
// The formula function at an address a function table holds.
inline FormulaFunction AsFormulaFunction(const void* address) {
  FormulaFunction function;
  static_assert(sizeof function == sizeof address);
  std::memcpy(&function, &address, sizeof function);
  return function;
}

// One call as the host builds it: a call block and a chain of `arguments` argument nodes (at most
// kMaxArguments), each record between kGuard bytes, all filled with `fill` at first. A formula
// function is called with Block(). FirstChange tells the first byte of the records and guards
// that changed since the last Snapshot() (or since the frame was made), other than the first
// `width` bytes of the result area.
class CallFrame {
 public:
  static constexpr std::size_t kMaxArguments = 4;
  static constexpr std::size_t kGuard = 16;
  // The fill of records that a call must leave as they were: a byte no result or text holds.
  static constexpr std::uint8_t kSentinel = 0xA5;

  explicit CallFrame(std::size_t arguments = 1, std::uint8_t fill = 0);
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

  [[nodiscard]] std::uint8_t* Block() { return bytes_ + kGuard; }
  [[nodiscard]] std::uint8_t* Value(std::size_t argument) { return Node(argument) + kValueOffset; }
  [[nodiscard]] const std::uint8_t* Result() const { return bytes_ + kGuard + kResultOffset; }
  void SetText(std::size_t argument, const char* text);

  void Snapshot();
  // The offset from the call block's first byte of the first changed byte outside the result's
  // first `width` bytes (negative: in the guard before it), or false when there is none.
  bool FirstChange(std::size_t width, std::ptrdiff_t& offset) const;
  // Whether that change lies in the call block (with its guards) rather than an argument node.
  static bool InBlock(std::ptrdiff_t offset) {
    return offset < static_cast<std::ptrdiff_t>(kBlockSize + kGuard);
  }

 private:
  static constexpr std::size_t kBlockSpan = kGuard + kBlockSize + kGuard;
  static constexpr std::size_t kNodeSpan = kGuard + kNodeSize + kGuard;
  static constexpr std::size_t kSize = kBlockSpan + kMaxArguments * kNodeSpan;
  [[nodiscard]] std::uint8_t* Node(std::size_t argument) {
    return bytes_ + kBlockSpan + argument * kNodeSpan + kGuard;
  }

  std::size_t used_;
  std::uint8_t bytes_[kSize];
  std::uint8_t before_[kSize];
};

// The import rule: a user-function library may import only DLLs of the Windows system folder,
// which every host process has. True when `dll` resolves there; `where` then or otherwise holds
// the path it resolves to (empty when it does not load at all).
bool ImportAllowed(const std::string& dll, std::string& where);
#endif

}  // namespace tarvek::host::contract
