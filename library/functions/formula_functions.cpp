// The formula functions: those of a String read a DateTimeString, those of a dateTime take a
// DateTime apart. None uses floating-point instructions, so the result is the same whatever
// precision and rounding the host has set, and the host's control word and MXCSR are never
// touched.
#include "library/functions/formula_functions.h"

#include <array>
#include <bit>

#include "library/calendar/calendar.h"
#include "library/calendar/calendar_detail.h"
#include "library/functions/date_time_string.h"

#if defined(_MSC_VER)
#define TARVEK_NOINLINE __declspec(noinline)
#else
#define TARVEK_NOINLINE __attribute__((noinline))
#endif

namespace tarvek {

// The reader of the common text, which only this file uses. It and its constants keep external
// linkage: how the compilers place and inline them, and so the image's bytes, depend on it.
namespace detail {

// Zero exactly at the characters '0'-'9', whatever the process's locale.
inline constexpr std::array<std::uint8_t, 256> kNotDigit = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t c = 0; c != table.size(); ++c) table[c] = (c - '0' <= 9) ? 0 : 1;
  return table;
}();

// From this year on every date is in the Gregorian calendar.
inline constexpr std::uint32_t kFirstGregorianYear = 1583;

}  // namespace detail

// The common text, "1999-12-31 23:59:59" with a digit at every field position, read in one pass.
// Each character is looked at only after the one before it was seen to be non-zero (a digit is
// never zero), so the pass stops at the terminating zero as the field reader does. Where a field
// holds anything but digits the pass gives up and the field reader takes the whole text; for
// texts it accepts it gives exactly what the field reader gives.
//
// Fields are combined from the characters as they stand, digit values plus '0', and the sum of
// all the '0's is taken off once per field: Horner's rule over characters needs no subtraction
// per digit.
class CanonicalText {
 public:
  explicit CanonicalText(const char* text) noexcept
      : p_(reinterpret_cast<const unsigned char*>(text)) {}

  // Whether the character at `i` is a digit; `c` holds it, '0' included. Two ways to tell, the
  // same answer: a comparison costs an instruction more, a table lookup a load more. The date's
  // digits are compared and the clock's looked up, so that neither cost is paid for all of them.
  bool Digit(std::size_t i, std::uint32_t& c) const noexcept {
    c = p_[i];
    return c - std::uint32_t{'0'} <= 9;
  }
  bool TableDigit(std::size_t i, std::uint32_t& c) const noexcept {
    c = p_[i];
    return detail::kNotDigit[c] == 0;
  }

  // Whether the separator at `i` is not the end of the text.
  [[nodiscard]] bool Continues(std::size_t i) const noexcept { return p_[i] != 0; }

  // Positions 0-10 when they hold a year of the Gregorian calendar alone (1583-9999) and a month
  // 1-12: the year as its century [15, 99] and its year in the century [0, 99], the day as
  // written [0, 99]. The two halves of the year are read side by side, neither waiting for the
  // other.
  bool GregorianDate(std::uint32_t& century, std::uint32_t& year_of_century, std::uint32_t& month,
                     std::uint32_t& day) const noexcept {
    std::uint32_t c0;
    std::uint32_t c1;
    std::uint32_t c2;
    std::uint32_t c3;
    if (!Digit(0, c0) || !Digit(1, c1) || !Digit(2, c2) || !Digit(3, c3)) return false;
    century = c0 * 10 + c1 - '0' * 11U;
    year_of_century = c2 * 10 + c3 - '0' * 11U;
    // 1583 and later: the century alone decides all but the 16th.
    if (century < detail::kFirstGregorianYear / 100 + 1 &&
        (century < detail::kFirstGregorianYear / 100 ||
         year_of_century < detail::kFirstGregorianYear % 100)) {
      return false;
    }
    if (!Continues(4) || !Digit(kMonthOffset, c0) || !Digit(6, c1)) return false;
    month = c0 * 10 + c1 - '0' * 11U;
    if (month - 1 >= 12 || !Continues(7) || !Digit(kDayOffset, c0) || !Digit(9, c1)) return false;
    day = c0 * 10 + c1 - '0' * 11U;
    return Continues(10);
  }

  // Positions 11-18: the count of seconds of hour, minute and second [0, 99] each, as
  // (((h1 h0 x 6 + m1) x 10 + m0) x 6 + s1) x 10 + s0: hours x 3600 + minutes x 60 + seconds.
  bool Clock(std::uint32_t& seconds) const noexcept {
    std::uint32_t h1;
    std::uint32_t h0;
    std::uint32_t m1;
    std::uint32_t m0;
    std::uint32_t s1;
    std::uint32_t s0;
    if (!TableDigit(kHourOffset, h1) || !TableDigit(12, h0) || !Continues(13) ||
        !TableDigit(kMinuteOffset, m1) || !TableDigit(15, m0) || !Continues(16) ||
        !TableDigit(kSecondOffset, s1) || !TableDigit(18, s0)) {
      return false;
    }
    std::uint32_t count = h1 * 10 + h0;
    count = count * 6 + m1;
    count = count * 10 + m0;
    count = count * 6 + s1;
    count = count * 10 + s0;
    seconds = count - '0' * (36000U + 3600U + 600U + 60U + 10U + 1U);
    return true;
  }

  // For the time alone the date positions need only be seen to be non-zero.
  [[nodiscard]] bool ReachesClock() const noexcept {
    for (std::size_t i = 0; i < kHourOffset; ++i) {
      if (p_[i] == 0) return false;
    }
    return true;
  }

 private:
  const unsigned char* p_;
};

namespace {

// Text of a String argument; a null pointer reads as the empty text.
const char* ArgumentText(const ValueArea& value) noexcept {
  const char* text = LoadText(value);
  return text != nullptr ? text : "";
}

// 65536 hours: below this a count splits into parts that all fit 16 bits.
constexpr std::uint32_t kCountsKeptWhole = 65536U * 3600U;

// The largest count whose hundredfold fits 32 bits.
constexpr std::uint32_t kHundredfoldFits32Bits = 0xFFFFFFFFU / 100;

// The general reader: every field through ReadField. Kept out of line so that the common text's
// pass needs no more registers than its own.
TARVEK_NOINLINE std::int32_t ConvertAnyText(const char* text, std::uint8_t* result) noexcept {
  const std::size_t length = BoundedLength(text, kDateTimeStringLength);
  StoreInt32(result, DayNumberOfText(text, length));
  StoreInt32(result + 4, SecondsOfText(text, length));
  return StatusOk;
}

TARVEK_NOINLINE std::int32_t ClockOfAnyText(const char* text, std::uint8_t* result) noexcept {
  StoreInt32(result, SecondsOfText(text, BoundedLength(text, kDateTimeStringLength)));
  return StatusOk;
}

// The bits of the IEEE-754 double whose value is `value`, exact for every value below 2^53, made
// without floating-point instructions so that neither the result nor the caller's floating-point
// state depends on the other.
std::uint64_t DoubleBitsOf(std::uint64_t value) noexcept {
  if (value == 0) return 0;
  const int top = 63 - std::countl_zero(value);  // [0, 52] for values below 2^53
  // Shifting the leading 1 to bit 52 and adding the exponent less one on top lets that bit carry
  // into the exponent field: the sum is exponent (1023 + top) with the 52 bits below the lead.
  return (value << (52 - top)) + (static_cast<std::uint64_t>(1022 + top) << 52);
}

}  // namespace

std::int32_t TARVEK_STDCALL DTSToDateTime(CallBlock* block) noexcept {
  return RunFormula(block, [](const ValueArea& argument, ValueArea& result) noexcept {
    const char* text = ArgumentText(argument);
    const CanonicalText canonical(text);
    std::uint32_t century;
    std::uint32_t year_of_century;
    std::uint32_t month;
    std::uint32_t day;
    std::uint32_t seconds;
    // The common case in full: a canonical text of a Gregorian year with a month 1-12. Anything
    // else, earlier years included, goes to the general reader, which writes the whole result
    // again. The date is written before the time is read, so that its fields need no register
    // while the time is read.
    if (canonical.GregorianDate(century, year_of_century, month, day)) [[likely]] {
      StoreInt32(result, detail::GregorianDayNumber(century, year_of_century, month, day));
      if (canonical.Clock(seconds)) [[likely]] {
        StoreInt32(result + 4, static_cast<std::int32_t>(seconds));
        return StatusOk;
      }
    }
    return ConvertAnyText(text, result);
  });
}

std::int32_t TARVEK_STDCALL DTSToTimeField(CallBlock* block) noexcept {
  return RunFormula(block, [](const ValueArea& argument, ValueArea& result) noexcept {
    const char* text = ArgumentText(argument);
    const CanonicalText canonical(text);
    std::uint32_t seconds;
    if (canonical.ReachesClock() && canonical.Clock(seconds)) [[likely]] {
      StoreInt32(result, static_cast<std::int32_t>(seconds));
      return StatusOk;
    }
    return ClockOfAnyText(text, result);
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

namespace {

// DateTimeToSeconds for every count: the split into 16-bit parts and the recombination; the 8
// bytes of the result area are written at `result`.
TARVEK_NOINLINE std::int32_t HundredfoldSplitSeconds(std::int32_t count,
                                                     std::uint8_t* result) noexcept {
  auto seconds = static_cast<std::uint32_t>(count);
  // For counts 0 to 235929599 (hours below 65536) the split and the recombination give the count
  // back unchanged; only other counts need the split with its 16-bit parts.
  if (seconds >= kCountsKeptWhole) {
    const ClockParts parts = SplitSeconds(count);
    // Each part widens from 16 bits as unsigned, so hours -1 counts as 65535. The sum is below
    // 2^28 and its hundredfold below 2^35: exact in a double, whatever the order of the steps.
    seconds = (static_cast<std::uint32_t>(static_cast<std::uint16_t>(parts.hours)) * 60 +
               static_cast<std::uint16_t>(parts.minutes)) *
                  60 +
              static_cast<std::uint16_t>(parts.seconds);
  }
  const std::uint64_t bits = DoubleBitsOf(static_cast<std::uint64_t>(seconds) * 100);
  std::memcpy(result, &bits, 8);
  return StatusOk;
}

}  // namespace

std::int32_t TARVEK_STDCALL DateTimeToSeconds(CallBlock* block) noexcept {
  return RunFormula(block, [](const ValueArea& argument, ValueArea& result) noexcept {
    const std::int32_t count = LoadInt32(argument + 4);
    const std::uint32_t high_word_offset = 4;
    // Counts 1 to 42949672 (497 days) are their own split and their hundredfold fits 32 bits: the
    // double is built from one 32-bit word, the leading 1 shifted to bit 31 and its exponent on
    // top.
    if (static_cast<std::uint32_t>(count) - 1 < kHundredfoldFits32Bits) [[likely]] {
      const std::uint32_t value = static_cast<std::uint32_t>(count) * 100;
      const int shift = std::countl_zero(value) & 31;  // [0, 25]: value is at least 100
      const int top = 31 - shift;
      const std::uint32_t aligned = value << shift;
      StoreInt32(result, static_cast<std::int32_t>(aligned << 21));
      StoreInt32(result + high_word_offset,
                 static_cast<std::int32_t>((aligned >> 11) +
                                           (static_cast<std::uint32_t>(1022 + top) << 20)));
      return StatusOk;
    }
    return HundredfoldSplitSeconds(count, result);
  });
}

}  // namespace tarvek
