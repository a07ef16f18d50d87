// The nine entry points the host finds by name. Each pops its own arguments (stdcall) and is
// exported undecorated; each works at any time while the library is loaded, in any order, on any
// number of threads, and keeps nothing from one call to the next.
#pragma once

#include <cstdint>

#include "library/records/host_records.h"
#include "library/exports/registry.h"

extern "C" {

// 0 when the host speaks exactly interface version 1280 (0x0500), all 32 bits compared; else -1.
std::int32_t TARVEK_STDCALL UF5Initialize(std::uint32_t hostVersion) noexcept;
// Always 1280. The version is 16 bits; it is returned in all of EAX, zero-extended, so that a host
// that declares the entry point as returning 32 bits reads 1280 too (a 16-bit return leaves EAX's
// upper half to the compiler, and one compiler leaves it as it was).
std::uint32_t TARVEK_STDCALL UFGetVersion() noexcept;
// Always 0: there is nothing to release.
std::int32_t TARVEK_STDCALL UFTerminate() noexcept;
const tarvek::TableDescriptor* TARVEK_STDCALL UF5GetFunctionDefStrings() noexcept;
const tarvek::TableDescriptor* TARVEK_STDCALL UFGetFunctionTemplates() noexcept;
const tarvek::TableDescriptor* TARVEK_STDCALL UFGetFunctionExamples() noexcept;
// The message for the error number at byte offset 2 of the host's error record (16 bits; no other
// byte is read), or null when there is none.
const char* TARVEK_STDCALL UFErrorRecovery(const void* errorRecord, std::uint32_t unused) noexcept;
void TARVEK_STDCALL UFStartJob(std::uint32_t job) noexcept;
void TARVEK_STDCALL UFEndJob(std::uint32_t job) noexcept;

}  // extern "C"
