// The exported entry points: a generic layer that hands out the constant tables, looks up messages
// and forwards job notifications. Nothing here knows about dates.
#include "library/exports/entry_points.h"

#include <cstring>

extern "C" {

std::int32_t TARVEK_STDCALL UF5Initialize(std::uint32_t hostVersion) noexcept {
  return hostVersion == tarvek::kInterfaceVersion ? 0 : -1;
}

std::uint32_t TARVEK_STDCALL UFGetVersion() noexcept { return tarvek::kInterfaceVersion; }

std::int32_t TARVEK_STDCALL UFTerminate() noexcept { return 0; }

const tarvek::TableDescriptor* TARVEK_STDCALL UF5GetFunctionDefStrings() noexcept {
  return &tarvek::kFunctionDefDescriptor;
}

const tarvek::TableDescriptor* TARVEK_STDCALL UFGetFunctionTemplates() noexcept {
  return &tarvek::kTemplateDescriptor;
}

const tarvek::TableDescriptor* TARVEK_STDCALL UFGetFunctionExamples() noexcept {
  return &tarvek::kExampleDescriptor;
}

const char* TARVEK_STDCALL UFErrorRecovery(const void* errorRecord,
                                           std::uint32_t /*unused*/) noexcept {
  // A host always passes a record; a null one has no error number and so no message.
  if (errorRecord == nullptr) return nullptr;
  std::uint16_t number;
  std::memcpy(&number, static_cast<const unsigned char*>(errorRecord) + 2, 2);
  return tarvek::ErrorMessage(number);
}

void TARVEK_STDCALL UFStartJob(std::uint32_t job) noexcept { tarvek::OnStartJob(job); }

void TARVEK_STDCALL UFEndJob(std::uint32_t job) noexcept { tarvek::OnEndJob(job); }

}  // extern "C"
