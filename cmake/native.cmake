# Native build of the library's own code, for fast tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the cross-check of the test calendar against an astronomical
# library, and the fuzzer. The tests that count run the 32-bit DLL under Wine; these run the same
# sources through the same test tables, linked directly.
option(TARVEK_SANITIZE "Build the native code with ASan and UBSan" ON)
set(TARVEK_FUZZ_SECONDS 20 CACHE STRING "How long the fuzz test of the test suite runs")

if(TARVEK_SANITIZE)
  set(TARVEK_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(tarvek_core PRIVATE ${TARVEK_SANITIZERS})
  target_link_options(tarvek_core INTERFACE ${TARVEK_SANITIZERS})
endif()

set(TARVEK_CAN_FUZZ OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND TARVEK_SANITIZE)
  set(TARVEK_CAN_FUZZ ON)
  # Coverage for the fuzzer; harmless in the other programs that link the same objects.
  target_compile_options(tarvek_core PRIVATE -fsanitize=fuzzer-no-link)
endif()

if(BUILD_TESTING)
  add_subdirectory(tests)

  find_library(TARVEK_LIBNOVA nova)
  find_path(TARVEK_LIBNOVA_INCLUDE libnova/julian_day.h)
  if(TARVEK_LIBNOVA AND TARVEK_LIBNOVA_INCLUDE)
    add_executable(reference_test tests/reference_test.cpp)
    target_include_directories(reference_test PRIVATE tests ${TARVEK_LIBNOVA_INCLUDE})
    target_link_libraries(reference_test PRIVATE gtest gtest_main ${TARVEK_LIBNOVA})
    add_test(NAME reference_test COMMAND reference_test)
    tarvek_require_report(reference_test)
  else()
    message(WARNING "libnova not found: the test calendar is not cross-checked (apt-get install libnova-dev)")
  endif()

  if(TARVEK_CAN_FUZZ)
    add_executable(fuzz_date_time_string fuzz/fuzz_date_time_string.cpp)
    target_include_directories(fuzz_date_time_string PRIVATE tests)
    target_compile_options(fuzz_date_time_string PRIVATE ${TARVEK_SANITIZERS} -fsanitize=fuzzer)
    target_link_options(fuzz_date_time_string PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_date_time_string PRIVATE tarvek_core)
    # A bounded run over the committed seeds; new inputs go to a corpus in the build folder.
    set(TARVEK_FUZZ_CORPUS ${CMAKE_BINARY_DIR}/fuzz-corpus)
    file(MAKE_DIRECTORY ${TARVEK_FUZZ_CORPUS})
    add_test(NAME fuzz.date_time_string
      COMMAND fuzz_date_time_string -max_total_time=${TARVEK_FUZZ_SECONDS} -print_final_stats=1
              -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz- ${TARVEK_FUZZ_CORPUS} ${PROJECT_SOURCE_DIR}/fuzz/corpus)
    set_tests_properties(fuzz.date_time_string PROPERTIES TIMEOUT 600)
    tarvek_require_report(fuzz.date_time_string REPORT "${TARVEK_FUZZ_DONE}")
  endif()
endif()

# Benchmarks (the bench presets): Google Benchmark against the peers, and the program whose calls
# callgrind counts.
option(TARVEK_BENCH "Build the benchmarks" OFF)
if(TARVEK_BENCH)
  add_executable(bench_instructions bench/instructions.cpp)
  target_link_libraries(bench_instructions PRIVATE tarvek_core)
  find_package(benchmark QUIET)
  if(benchmark_FOUND AND CMAKE_SIZEOF_VOID_P EQUAL 8)
    add_executable(tarvek_bench bench/bench_native.cpp)
    target_link_libraries(tarvek_bench PRIVATE tarvek_core benchmark::benchmark)
  endif()
endif()
