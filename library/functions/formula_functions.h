// The formula functions the host calls, each with one pointer to its CallBlock and a 32-bit
// status as result (StatusOk, or StatusMissingArgument when the call carries no argument).
#pragma once

#include <cstdint>

#include "library/records/host_records.h"

namespace tarvek {

// DateTime DTSToDateTime (String): "1999-12-31 23:59:59" gives day 2451543 and 86399 seconds. An
// invalid date gives day -1 beside the computed time, still with StatusOk.
std::int32_t TARVEK_STDCALL DTSToDateTime(CallBlock* block) noexcept;

// Time DTSToTimeField (String): the seconds half of DTSToDateTime; the date fields are not read.
std::int32_t TARVEK_STDCALL DTSToTimeField(CallBlock* block) noexcept;

// Date DateTimeToDate (dateTime): the day number, copied unchanged.
std::int32_t TARVEK_STDCALL DateTimeToDate(CallBlock* block) noexcept;

// Time DateTimeToTime (dateTime): the count of seconds, copied unchanged.
std::int32_t TARVEK_STDCALL DateTimeToTime(CallBlock* block) noexcept;

// Number DateTimeToSeconds (dateTime): 100 times the count of seconds, as a double, for counts
// 0 to 235929599 (86399 gives 8639900.0). Other counts go through the 16-bit parts of their split
// into hours, minutes and seconds, each widened as unsigned: -1 gives 6553500.0.
std::int32_t TARVEK_STDCALL DateTimeToSeconds(CallBlock* block) noexcept;

}  // namespace tarvek
