# Cross-builds for 64-bit Windows with MinGW-w64 and runs the results under Wine.
# The -posix compilers: the default ones use the win32 thread model, without std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Static, so no MinGW runtime DLL has to be found at start: a missing one exits with code 53 and no message.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest then runs every .exe through the 64-bit Wine loader unchanged.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
