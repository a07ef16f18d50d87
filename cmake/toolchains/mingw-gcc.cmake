# Cross build for 32-bit Windows with the mingw-w64 GCC of the posix thread model (the win32
# thread model cannot build GoogleTest).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARVEK_TRIPLE i686-w64-mingw32)

set(CMAKE_C_COMPILER ${TARVEK_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVEK_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVEK_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVEK_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
