// The five formula functions: two read a DateTimeString, three take a DateTime apart. None uses
// floating-point instructions, so the result is the same whatever precision and rounding the host
// has set, and the host's control word and MXCSR are never touched.
#include "functions/formula_functions.h"

#include <bit>

#include "datetime/calendar.h"
#include "functions/date_time_string.h"

namespace tarvek {
namespace {

// Text of a String argument; a null pointer reads as the empty text.
const char* ArgumentText(const ValueArea& value) noexcept {
  const char* text = LoadText(value);
  return text != nullptr ? text : "";
}

struct ClockFields {
  std::int32_t hour, minute, second;
};

struct DateFields {
  std::int32_t year, month, day;
};

// The three time fields. Each field is read only after every character before it has been seen to
// be non-zero, so the text is never read past its terminating zero.
ClockFields ReadClock(const char* text, std::size_t length) noexcept {
  return ClockFields{ReadFieldWithin(text, length, kHourOffset, kFieldWidth),
                     ReadFieldWithin(text, length, kMinuteOffset, kFieldWidth),
                     ReadFieldWithin(text, length, kSecondOffset, kFieldWidth)};
}

DateFields ReadDate(const char* text, std::size_t length) noexcept {
  return DateFields{ReadFieldWithin(text, length, kYearOffset, kYearWidth),
                    ReadFieldWithin(text, length, kMonthOffset, kFieldWidth),
                    ReadFieldWithin(text, length, kDayOffset, kFieldWidth)};
}

// Fields wider than 16 bits do not occur (a field holds at most 4 characters); the casts keep the
// low 16 bits all the same, as the host's interface has always done.
std::int32_t SecondsOf(const ClockFields& f) noexcept {
  return SecondsOfDay(static_cast<std::uint16_t>(f.hour), static_cast<std::uint16_t>(f.minute),
                      static_cast<std::uint16_t>(f.second));
}

std::int32_t DayNumberOf(const DateFields& f) noexcept {
  return DateToDayNumber(static_cast<std::int16_t>(f.year), static_cast<std::uint16_t>(f.month),
                         static_cast<std::uint16_t>(f.day));
}

}  // namespace

std::uint64_t DoubleBitsOf(std::uint64_t value) noexcept {
  if (value == 0) return 0;
  const int top = 63 - std::countl_zero(value);  // [0, 52] for values below 2^53
  // Shifting the leading 1 to bit 52 and adding the exponent less one on top lets that bit carry
  // into the exponent field: the sum is exponent (1023 + top) with the 52 bits below the lead.
  return (value << (52 - top)) + (static_cast<std::uint64_t>(1022 + top) << 52);
}

std::int32_t TARVEK_STDCALL DTSToDateTime(CallBlock* block) noexcept {
  return RunFormula(block, [](const ValueArea& argument, ValueArea& result) noexcept {
    const char* text = ArgumentText(argument);
    const std::size_t length = BoundedLength(text, kDateTimeStringLength);
    StoreInt32(result, DayNumberOf(ReadDate(text, length)));
    StoreInt32(result + 4, SecondsOf(ReadClock(text, length)));
  });
}

std::int32_t TARVEK_STDCALL DTSToTimeField(CallBlock* block) noexcept {
  return RunFormula(block, [](const ValueArea& argument, ValueArea& result) noexcept {
    const char* text = ArgumentText(argument);
    StoreInt32(result, SecondsOf(ReadClock(text, BoundedLength(text, kDateTimeStringLength))));
  });
}

std::int32_t TARVEK_STDCALL DateTimeToDate(CallBlock* block) noexcept {
  return RunFormula(block, [](const ValueArea& argument, ValueArea& result) noexcept {
    StoreInt32(result, LoadInt32(argument));
  });
}

std::int32_t TARVEK_STDCALL DateTimeToTime(CallBlock* block) noexcept {
  return RunFormula(block, [](const ValueArea& argument, ValueArea& result) noexcept {
    StoreInt32(result, LoadInt32(argument + 4));
  });
}

std::int32_t TARVEK_STDCALL DateTimeToSeconds(CallBlock* block) noexcept {
  return RunFormula(block, [](const ValueArea& argument, ValueArea& result) noexcept {
    const ClockParts parts = SplitSeconds(LoadInt32(argument + 4));
    // Each part widens from 16 bits as unsigned, so hours -1 counts as 65535. The sum is below
    // 2^28 and its hundredfold below 2^35: exact in a double, whatever the order of the steps.
    const std::uint32_t seconds =
        (static_cast<std::uint32_t>(static_cast<std::uint16_t>(parts.hours)) * 60 +
         static_cast<std::uint16_t>(parts.minutes)) * 60 +
        static_cast<std::uint16_t>(parts.seconds);
    const std::uint64_t bits = DoubleBitsOf(static_cast<std::uint64_t>(seconds) * 100);
    std::memcpy(result, &bits, 8);
  });
}

}  // namespace tarvek
