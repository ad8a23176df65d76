# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix
# threads variant, so std::thread and std::mutex work) and running the
# results under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DVX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DVX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DVX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DVX_MINGW_TRIPLE}-windres)

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${DVX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe with everything in it: no libstdc++, libgcc or winpthread DLL to
# ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(DVX_WINE NAMES wine wine64)
if(DVX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DVX_WINE})
endif()
