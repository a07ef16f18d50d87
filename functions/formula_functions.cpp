// The five formula functions: two read a DateTimeString, three take a DateTime apart. None uses
// floating-point instructions, so the result is the same whatever precision and rounding the host
// has set, and the host's control word and MXCSR are never touched.
#include "functions/formula_functions.h"

#include <array>
#include <bit>

#include "datetime/calendar.h"
#include "functions/date_time_string.h"

#if defined(_MSC_VER)
#define TARVEK_NOINLINE __declspec(noinline)
#else
#define TARVEK_NOINLINE __attribute__((noinline))
#endif

namespace tarvek {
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
