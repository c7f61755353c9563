# Cross-builds for 64-bit Windows with Debian's MinGW-w64 and runs the results under Wine.
# Packages: g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 (scripts/deps.sh windows).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PKLOCK_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix flavour: its libstdc++ has std::thread and friends, which GoogleTest uses.
set(CMAKE_C_COMPILER ${PKLOCK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PKLOCK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PKLOCK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PKLOCK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libstdc++, libgcc and winpthread linked in: the programs need no DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian's wine64 puts its loader in its own folder, not on PATH.
find_program(PKLOCK_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(PKLOCK_WINE64)
  # A Wine prefix of the build's own, made on the first run; no Wine chatter in test output.
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix" WINEDEBUG=-all "${PKLOCK_WINE64}")
endif()
