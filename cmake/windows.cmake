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
target_link_options(TARVEK PRIVATE
  -nostdlib -nostartfiles
  -Wl,--entry,_DllMain@12 -Wl,--enable-stdcall-fixup
  -Wl,--dynamicbase -Wl,--nxcompat
  # No link time in the image: a build of the same sources gives the same bytes.
  -Wl,--no-insert-timestamp)
# Helpers the compiler may call (64-bit arithmetic) come from the static libgcc; anything else
# the code might come to need would show up as an import, which the loader tests reject.
target_link_libraries(TARVEK PRIVATE gcc)

if(BUILD_TESTING)
  include(cmake/wine.cmake)
  add_subdirectory(tests)
  # Two builds of the same sources in two folders give the same DLL.
  add_test(NAME reproducible COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DBINARY_DIR=${CMAKE_BINARY_DIR} -DGENERATOR=${CMAKE_GENERATOR} -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}
    -DBUILD_TYPE=${CMAKE_BUILD_TYPE} -P ${CMAKE_CURRENT_LIST_DIR}/check-reproducible.cmake)
  set_tests_properties(reproducible PROPERTIES PASS_REGULAR_EXPRESSION "TARVEK.dll is the same")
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

# The host's side of the binary contract, the stdcall thunk and the loading of a library as the
# host loads one, for the harness, the benchmark and the loader tests alike.
add_library(tarvek_host_contract STATIC host/contract.cpp host/stdcall_check.cpp host/host_library.cpp)
target_include_directories(tarvek_host_contract PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(tarvek_host_contract PRIVATE -Wall -Wextra -Werror)

# The host harness: loads any user-function library as the reporting host does and tries it.
tarvek_windows_program(tarvek-host host/tarvek_host.cpp host/readings.cpp host/check.cpp)
target_link_libraries(tarvek-host PRIVATE tarvek_host_contract tarvek_core shell32 version)

# The 32-bit benchmark (./tarvek bench): TARVEK.dll as the host loads it against the usual
# library routes, timed under Wine. Built with the rest so that it keeps building.
tarvek_windows_program(tarvek-bench bench/bench_win32.cpp)
target_link_libraries(tarvek-bench PRIVATE tarvek_host_contract tarvek_core)

if(BUILD_TESTING)
  # One quick round of the benchmark, passing on its last line (the figures are printed once all
  # are timed): it runs against the DLL, and the peers that compute the same
  # values independently (all but std::get_time and the floor) agree with TARVEK on every input.
  tarvek_wine_test(bench.smoke tarvek-bench --quick --json)
  set_tests_properties(bench.smoke PROPERTIES
    PASS_REGULAR_EXPRESSION "\"function\":\"DateTimeToSeconds\",\"class\":\"datetime\",\"variant\":\"TARVEK\"[^\n]*}\n?$"
    FAIL_REGULAR_EXPRESSION "${TARVEK_FAILURE_REPORTS}|\"variant\":\"(as first written|sscanf[^\"]*|strtol[^\"]*|from_chars[^\"]*)\"[^}]*\"same_result\":false")
endif()

# The release package, TARVEK-<version>-win32.zip: the DLL, the harness that checks it where it is
# installed, the user reference with Windows line ends, and SHA256SUMS over all of them. With a
# PKCS#12 certificate (TARVEK_SIGNING_CERTIFICATE, and the file holding its password in
# TARVEK_SIGNING_PASSWORD_FILE; either as a cache variable or in the environment at configure
# time) the binaries are Authenticode-signed first; without one they are not signed.
set(TARVEK_SIGNING_CERTIFICATE "$ENV{TARVEK_SIGNING_CERTIFICATE}" CACHE FILEPATH
    "PKCS#12 certificate that signs the release binaries (empty: unsigned)")
set(TARVEK_SIGNING_PASSWORD_FILE "$ENV{TARVEK_SIGNING_PASSWORD_FILE}" CACHE FILEPATH
    "File holding the password of TARVEK_SIGNING_CERTIFICATE")
configure_file(docs/TARVEK-reference.txt ${CMAKE_BINARY_DIR}/TARVEK-reference.txt @ONLY NEWLINE_STYLE CRLF)
install(TARGETS TARVEK tarvek-host RUNTIME DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/TARVEK-reference.txt DESTINATION .)
# Signing (when a certificate is set) and SHA256SUMS, once the files are in place.
install(CODE "set(TARVEK_SIGNING_CERTIFICATE [[${TARVEK_SIGNING_CERTIFICATE}]])
              set(TARVEK_SIGNING_PASSWORD_FILE [[${TARVEK_SIGNING_PASSWORD_FILE}]])")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/release-files.cmake)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME TARVEK)
set(CPACK_PACKAGE_VENDOR "TARVEK developers")
set(CPACK_PACKAGE_FILE_NAME TARVEK-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)

if(BUILD_TESTING)
  # The package: exactly its four files, the reference with Windows line ends, the checksums
  # right, and tarvek-host.exe check passing in a new folder where the ZIP is unpacked.
  add_test(NAME package COMMAND ${CMAKE_COMMAND} -DBINARY_DIR=${CMAKE_BINARY_DIR}
    -DPACKAGE=TARVEK-${PROJECT_VERSION}-win32 -DWINE=${TARVEK_WINE} "-DWINE_ENV=${TARVEK_WINE_ENV}"
    -P ${CMAKE_CURRENT_LIST_DIR}/check-package.cmake)
  # Signing with a throwaway certificate, as the release would with a real one.
  add_test(NAME signing COMMAND ${CMAKE_COMMAND} -E env ${TARVEK_WINE_ENV}
    bash ${PROJECT_SOURCE_DIR}/tests/signing_test.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/bin ${TARVEK_WINE})
  set_tests_properties(signing PROPERTIES FIXTURES_REQUIRED wine)
  tarvek_require_report(signing REPORT "(^|\n)[0-9]+ passed, 0 failed")
  set_tests_properties(package PROPERTIES FIXTURES_REQUIRED wine
                       PASS_REGULAR_EXPRESSION "rules: [0-9]+ passed, 0 failed"
                       FAIL_REGULAR_EXPRESSION "${TARVEK_FAILURE_REPORTS}")
endif()
