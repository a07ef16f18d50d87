# Native build of the library's own code, for fast unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer. The tests that count run the 32-bit DLL under Wine; these run the
# same sources through the same test tables, linked directly.
option(TARVEK_SANITIZE "Build the native tests with ASan and UBSan" ON)
if(TARVEK_SANITIZE)
  set(TARVEK_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(tarvek_core PRIVATE ${TARVEK_SANITIZERS})
  target_link_options(tarvek_core PUBLIC ${TARVEK_SANITIZERS})
endif()

if(BUILD_TESTING)
  add_subdirectory(tests)
endif()
