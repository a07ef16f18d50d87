# Cross build for 32-bit Windows with clang, using the headers, libraries and linker of the
# mingw-w64 GCC (posix thread model) that the GCC build uses as well.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARVEK_TRIPLE i686-w64-mingw32)

execute_process(COMMAND ${TARVEK_TRIPLE}-g++-posix -print-libgcc-file-name
                OUTPUT_VARIABLE TARVEK_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE TARVEK_GCC_FOUND)
if(NOT TARVEK_GCC_FOUND EQUAL 0)
  message(FATAL_ERROR "${TARVEK_TRIPLE}-g++-posix not found: the clang build uses its C++ library")
endif()
get_filename_component(TARVEK_GCC_DIR ${TARVEK_LIBGCC} DIRECTORY)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${TARVEK_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${TARVEK_TRIPLE})
set(CMAKE_RC_COMPILER ${TARVEK_TRIPLE}-windres)

set(CMAKE_CXX_FLAGS_INIT
    "-isystem ${TARVEK_GCC_DIR}/include/c++ -isystem ${TARVEK_GCC_DIR}/include/c++/${TARVEK_TRIPLE}")
# -B makes the driver link GCC's own crtbegin.o and crtend.o, which register the unwind tables;
# without them every thrown exception ends the program. -pthread puts the posix thread library
# among the driver's own libraries, where the C++ library of the posix thread model needs it.
set(TARVEK_GCC_LINK_FLAGS "-L${TARVEK_GCC_DIR} -B${TARVEK_GCC_DIR}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${TARVEK_GCC_LINK_FLAGS} -pthread")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${TARVEK_GCC_LINK_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${TARVEK_GCC_LINK_FLAGS}")

# The sysroot keeps the build machine's own /usr/include out of the search path.
set(CMAKE_SYSROOT /usr/${TARVEK_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${TARVEK_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
