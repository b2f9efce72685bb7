# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (posix threads, so
# std::thread and std::mutex work) and runs what it builds under Wine. Used
# by scripts/windows-build, which also gives ORVANE_MINGW_LIBRARIES (OpenSSL
# and ICU built by scripts/windows-libraries; see cmake/MingwDependencies.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static executables run in any Wine prefix (or on Windows) without the
# MinGW runtime DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Every run of a built program goes through Wine with a fixed prefix: with
# WINEPREFIX unset Wine would use ~/.wine, where the test shares are not.
# WINEDEBUG=-all silences a warning per call; without DISPLAY no dialog can
# wait for a click.
if(NOT ORVANE_WINEPREFIX)
  set(ORVANE_WINEPREFIX "${CMAKE_BINARY_DIR}/wine")
endif()
set(ORVANE_WINEPREFIX "${ORVANE_WINEPREFIX}" CACHE PATH "Wine prefix that runs the cross-built tests")
set(CMAKE_CROSSCOMPILING_EMULATOR
    env -u DISPLAY "WINEPREFIX=${ORVANE_WINEPREFIX}" WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=" wine)
