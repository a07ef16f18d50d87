// Calls a function through a thunk that checks the Windows standard calling convention: the
// callee must remove its own arguments from the stack and keep EBX, ESI, EDI and EBP. A function
// built as cdecl by mistake leaves its arguments behind, which a host does not clean up.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

extern "C" std::uint32_t tarvek_call_checked(const void* function, std::uint32_t count,
                                             const std::uint32_t* arguments,
                                             std::int32_t* stack_delta, std::uint32_t* kept);

struct CheckedCall {
  std::uint32_t eax;         // the function's 32-bit result, as the register holds it
  std::int32_t stack_delta;  // ESP after the call less ESP before pushing: 0 for stdcall
  bool kept_registers;       // EBX, ESI and EDI came back as they went in
};

inline CheckedCall CallChecked(const void* function, std::initializer_list<std::uint32_t> args) {
  const std::vector<std::uint32_t> list(args);
  CheckedCall result{};
  std::uint32_t kept = 0;
  result.eax = tarvek_call_checked(function, static_cast<std::uint32_t>(list.size()), list.data(),
                                   &result.stack_delta, &kept);
  result.kept_registers = kept != 0;
  return result;
}
