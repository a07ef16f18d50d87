# TARVEK.dll and its tests, for 32-bit Windows, run under Wine.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR "TARVEK.dll is a 32-bit library; use the i686 toolchain (see CMakePresets.json)")
endif()

configure_file(interface/version.rc.in ${CMAKE_BINARY_DIR}/version.rc @ONLY)

# The DLL carries no C runtime: its entry point is DllMain itself and it links nothing but the
# compiler's own helper library, so it imports no DLL and loads wherever the host runs.
add_library(TARVEK SHARED
  interface/dll_main.cpp
  interface/TARVEK.def
  ${CMAKE_BINARY_DIR}/version.rc)
set_target_properties(TARVEK PROPERTIES PREFIX "" OUTPUT_NAME TARVEK)
target_compile_options(TARVEK PRIVATE ${TARVEK_WARNINGS})
target_link_libraries(TARVEK PRIVATE tarvek_core)
if(MSVC)
  # The same with the Windows SDK tool chain: DllMain as the entry, the static runtime for the
  # compiler's helpers only, no security cookie (the runtime's start-up would set it).
  set_target_properties(TARVEK tarvek_core PROPERTIES MSVC_RUNTIME_LIBRARY MultiThreaded)
  target_compile_options(TARVEK PRIVATE /GS-)
  target_compile_options(tarvek_core PRIVATE /GS-)
  target_link_options(TARVEK PRIVATE /ENTRY:DllMain)
else()
  target_link_options(TARVEK PRIVATE
    -nostdlib -nostartfiles
    -Wl,--entry,_DllMain@12 -Wl,--enable-stdcall-fixup
    -Wl,--dynamicbase -Wl,--nxcompat)
  # Helpers the compiler may call (64-bit arithmetic) come from the static libgcc; anything else
  # the code might come to need would show up as an import, which the loader tests reject.
  target_link_libraries(TARVEK PRIVATE gcc)
endif()

# The release package: TARVEK-<version>-win32.zip with the DLL and its reference.
install(TARGETS TARVEK RUNTIME DESTINATION .)
install(FILES docs/TARVEK-reference.txt DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME TARVEK)
set(CPACK_PACKAGE_VENDOR "TARVEK developers")
set(CPACK_PACKAGE_FILE_NAME TARVEK-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)

if(BUILD_TESTING)
  include(cmake/wine.cmake)
  add_subdirectory(tests)
  # The package holds exactly the DLL and its reference.
  add_test(NAME package COMMAND ${CMAKE_COMMAND} -DBINARY_DIR=${CMAKE_BINARY_DIR}
    -DPACKAGE=TARVEK-${PROJECT_VERSION}-win32 -P ${CMAKE_CURRENT_LIST_DIR}/check-package.cmake)
endif()

# The 32-bit programs beside the DLL, linked statically so that they run without the compiler's
# runtime DLLs beside them.
function(tarvek_windows_program name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Werror)
  target_link_options(${name} PRIVATE -static)
  add_dependencies(${name} TARVEK)
endfunction()

# The host harness: loads any user-function library as the reporting host does and tries it.
tarvek_windows_program(tarvek-host host/tarvek_host.cpp host/host_library.cpp host/readings.cpp
                       host/check.cpp host/stdcall_check.cpp datetime/calendar.cpp)
target_link_libraries(tarvek-host PRIVATE shell32 version)

# The 32-bit benchmark (./tarvek bench): TARVEK.dll as the host loads it against the usual
# library routes, timed under Wine. Built with the rest so that it keeps building.
tarvek_windows_program(tarvek-bench bench/bench_win32.cpp host/host_library.cpp
                       datetime/calendar.cpp functions/date_time_string.cpp)

if(BUILD_TESTING)
  # One quick round of the benchmark: it runs against the DLL, and the peers that compute the same
  # values independently (all but get_time and the floor) agree with TARVEK on every input.
  tarvek_wine_test(bench.smoke tarvek-bench --quick --json)
  set_tests_properties(bench.smoke PROPERTIES
    PASS_REGULAR_EXPRESSION "\"variant\":\"TARVEK\""
    FAIL_REGULAR_EXPRESSION "${TARVEK_FAILURE_REPORTS}|\"variant\":\"(straightforward|sscanf[^\"]*|strtol[^\"]*|from_chars[^\"]*)\"[^}]*\"same_result\":false")
endif()
