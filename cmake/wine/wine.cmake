# The way into Wine of this build: tarvek-run (runner/), built with the machine's own compiler
# beside the Windows programs, owns the environment (cmake/wine/wine.env, for this build folder,
# where the prefix lives), the prefix's wineserver and the programs' streams and signals. ./tarvek
# runs the harness through it; CTest runs every Windows program through it (the build's emulator),
# and its fixture `wine` (tests/CMakeLists.txt) starts a persistent wineserver and boots the prefix
# before the first test (without that each test pays Wine's start and shutdown and CTest may wait on
# pipes Wine's services hold) and stops that wineserver after the last.
find_program(TARVEK_WINE wine REQUIRED)
find_program(TARVEK_WINESERVER NAMES wineserver PATHS /usr/lib/wine /usr/lib/i386-linux-gnu/wine REQUIRED)
find_program(TARVEK_WINEBOOT wineboot REQUIRED)

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/wine.env TARVEK_WINE_ENV REGEX "^[A-Z_]+=")
# (a change to it configures the build again, which writes wine-run.env anew)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/wine.env)
list(TRANSFORM TARVEK_WINE_ENV REPLACE "=BUILD/" "=${CMAKE_BINARY_DIR}/")
list(JOIN TARVEK_WINE_ENV "\n" tarvek_wine_lines)
file(WRITE ${CMAKE_BINARY_DIR}/wine-run.env "${tarvek_wine_lines}\nwine=${TARVEK_WINE}\n"
           "wineserver=${TARVEK_WINESERVER}\nwineboot=${TARVEK_WINEBOOT}\n")

# Linked statically: it starts every command of the harness, and a third of its own start is the
# dynamic loader's work on the C++ library.
find_program(TARVEK_NATIVE_CXX NAMES clang++ g++ c++ REQUIRED)
set(tarvek_run_sources runner/tarvek_run.cpp runner/linux_io.cpp runner/wine.cpp
    runner/harness_run.cpp host/harness/portable/command_line.cpp
    host/harness/portable/text_forms.cpp)
file(GLOB tarvek_run_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/host/harness/portable/*.h
     ${PROJECT_SOURCE_DIR}/runner/*.h)
list(TRANSFORM tarvek_run_sources PREPEND ${PROJECT_SOURCE_DIR}/)
set(TARVEK_RUN ${CMAKE_BINARY_DIR}/bin/tarvek-run)
# Linked beside its place and then moved into it, in one step: every Windows test starts through
# it, and one that started while the linker wrote it would run half a program.
add_custom_command(OUTPUT ${TARVEK_RUN}
  COMMAND ${TARVEK_NATIVE_CXX} -std=c++20 -O2 ${TARVEK_WARNINGS} -I${PROJECT_SOURCE_DIR}
          ${tarvek_run_sources} -static -o ${TARVEK_RUN}.new
  COMMAND ${CMAKE_COMMAND} -E rename ${TARVEK_RUN}.new ${TARVEK_RUN}
  DEPENDS ${tarvek_run_sources} ${tarvek_run_headers}
  COMMENT "Building tarvek-run (Linux)" VERBATIM)
add_custom_target(tarvek-run ALL DEPENDS ${TARVEK_RUN})
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVEK_RUN} program)

# Registers a test that runs a Windows program (the first word of the command) under the
# warmed-up Wine, judged by its closing report and its exit status (see test-reports.cmake);
# REPORT and FAILURES as there.
function(tarvek_wine_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "REPORT;FAILURES" "")
  tarvek_add_test(${name} WINDOWS REPORT "${arg_REPORT}" FAILURES "${arg_FAILURES}"
                  COMMAND ${arg_UNPARSED_ARGUMENTS})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
endfunction()
