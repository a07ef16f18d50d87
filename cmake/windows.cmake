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
  -Wl,--dynamicbase -Wl,--nxcompat)
# Helpers the compiler may call (64-bit arithmetic) come from static libgcc; anything else the code
# might come to need would show up as an import, which the loader tests reject.
target_link_libraries(TARVEK PRIVATE gcc)

if(BUILD_TESTING)
  include(cmake/wine.cmake)
  add_subdirectory(tests)
endif()
