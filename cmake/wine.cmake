# Test programs run under Wine through CTest, every program of the build with Wine as its
# emulator. The Wine prefix lives in the build folder; the fixture `wine` (tests/CMakeLists.txt)
# starts a persistent wineserver and boots the prefix before the first test (without that each
# test pays Wine's start and shutdown and CTest may wait on pipes Wine's services hold) and stops
# that wineserver after the last.
find_program(TARVEK_WINE wine REQUIRED)
find_program(TARVEK_WINESERVER NAMES wineserver PATHS /usr/lib/wine /usr/lib/i386-linux-gnu/wine REQUIRED)
find_program(TARVEK_WINEBOOT wineboot REQUIRED)

# The same environment as ./tarvek's (cmake/wine.env), for this build folder.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/wine.env TARVEK_WINE_ENV REGEX "^[A-Z]+=")
list(TRANSFORM TARVEK_WINE_ENV REPLACE "=BUILD/" "=${CMAKE_BINARY_DIR}/")
list(PREPEND TARVEK_WINE_ENV --unset=TMPDIR)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${TARVEK_WINE_ENV} ${TARVEK_WINE})

# Registers a test that runs a Windows program (the first word of the command) under the
# warmed-up Wine, judged by its closing report and its exit status (see test-reports.cmake);
# REPORT and FAILURES as there.
function(tarvek_wine_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "REPORT;FAILURES" "")
  tarvek_add_test(${name} WINDOWS REPORT "${arg_REPORT}" FAILURES "${arg_FAILURES}"
                  COMMAND ${arg_UNPARSED_ARGUMENTS})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
endfunction()
