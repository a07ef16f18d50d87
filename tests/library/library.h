// The library as a host sees it: the nine entry points and the formula functions, the latter
// taken from the function table in its order, and the layout of the records a call carries. The
// Windows tests load the built TARVEK.dll and read it through the host's contract
// (library_windows.cpp); the native tests link the same code directly (library_native.cpp, the
// one file of the tests that names the library's own records). Nothing here comes from the
// library's headers, so a slip in the library's records is not mirrored by the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#define TARVEK_TEST_STDCALL __stdcall
#else
#define TARVEK_TEST_STDCALL
#endif

// What the tests know of the contract on their own, kept apart from the host's contract so that
// each still checks the other.
namespace facts {
inline constexpr std::uint32_t kInterfaceVersion = 1280;  // 5.0
inline constexpr std::int32_t kStatusOk = 0;
inline constexpr std::int32_t kStatusMissingArgument = 6;
}  // namespace facts

// A formula function: the call block in, the status out.
using FormulaFunction = std::int32_t(TARVEK_TEST_STDCALL*)(std::uint8_t* block);

struct Library {
  std::int32_t(TARVEK_TEST_STDCALL* UF5Initialize)(std::uint32_t);
  std::uint16_t(TARVEK_TEST_STDCALL* UFGetVersion)();
  std::int32_t(TARVEK_TEST_STDCALL* UFTerminate)();
  // Each gives the address of a table descriptor.
  const void*(TARVEK_TEST_STDCALL* UF5GetFunctionDefStrings)();
  const void*(TARVEK_TEST_STDCALL* UFGetFunctionTemplates)();
  const void*(TARVEK_TEST_STDCALL* UFGetFunctionExamples)();
  const char*(TARVEK_TEST_STDCALL* UFErrorRecovery)(const void*, std::uint32_t);
  void(TARVEK_TEST_STDCALL* UFStartJob)(std::uint32_t);
  void(TARVEK_TEST_STDCALL* UFEndJob)(std::uint32_t);

  // The formula functions from the function table, in its order, each by the name its signature
  // text gives: a function the library gains is here without a word of the tests.
  struct Formula {
    std::string signature;
    std::string name;
    FormulaFunction call;
  };
  std::vector<Formula> functions;

  // Those whose one argument is of the host type `argument` ("String", "dateTime").
  std::vector<FormulaFunction> Taking(std::string_view argument) const {
    std::vector<FormulaFunction> taking;
    for (const Formula& f : functions) {
      const std::string_view signature = f.signature;
      const std::size_t open = signature.find(" (");
      if (open != std::string_view::npos && signature.back() == ')' &&
          signature.substr(open + 2, signature.size() - open - 3) == argument)
        taking.push_back(f.call);
    }
    return taking;
  }

  // The function of that name, or null.
  FormulaFunction Find(std::string_view name) const {
    for (const Formula& f : functions)
      if (f.name == name) return f.call;
    return nullptr;
  }
  // The function of that name; a name the table lacks ends the test program with a message.
  FormulaFunction Function(std::string_view name) const {
    if (const FormulaFunction f = Find(name)) return f;
    std::fprintf(stderr, "the library's function table has no function %.*s\n",
                 static_cast<int>(name.size()), name.data());
    std::exit(2);
  }
};

// The name in a function's signature text: the word before its arguments ("DateTime DTSToDateTime
// (String)": DTSToDateTime).
inline std::string SignatureName(std::string_view signature) {
  signature = signature.substr(0, signature.find(" ("));
  return std::string(signature.substr(signature.rfind(' ') + 1));
}

// Where the fields of a call's records lie: the host's 32-bit layout for the DLL, the same
// records with the machine's pointers natively.
struct RecordLayout {
  std::size_t pointerSize;
  std::size_t blockSize, resultOffset, firstArgumentOffset;
  std::size_t nodeSize, nextOffset, valueOffset;
};

// Loaded once; a failure to load ends the test program with a message.
const Library& TheLibrary();
const RecordLayout& TheLayout();

#if defined(_WIN32)
#include <string>
// Full path of the TARVEK.dll the Windows tests load: the one beside the test program.
std::string LibraryPath();
#endif
