# Cross-compiling for 32-bit Windows with mingw-w64's i686 compiler (its
# Debian package named below, where it is not found).
#
#   cmake -B build/win32 --toolchain cmake/i686-w64-mingw32.cmake
#
# The tests run the Windows programs under wine (tests/wine.cmake), which
# they then need; -DBUILD_TESTING=OFF builds the program without it.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(toolchain_prefix i686-w64-mingw32)
# The POSIX thread model, which has the std::mutex that GoogleTest needs.
# The program links its threading library in, with the C++ runtime.
find_program(CMAKE_C_COMPILER NAMES ${toolchain_prefix}-gcc-posix ${toolchain_prefix}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${toolchain_prefix}-g++-posix ${toolchain_prefix}-g++)
if(NOT CMAKE_C_COMPILER OR NOT CMAKE_CXX_COMPILER)
    # Said here, naming the package, rather than in CMake's words, which name
    # none.  CMake looks for the build program (Ninja, make) only once this
    # file is read, and a configure stopped here would then also say that
    # there is none: it is looked for first, as CMake looks for it.
    if(CMAKE_GENERATOR MATCHES "^Ninja")
        include(CMakeNinjaFindMake)
    elseif(CMAKE_GENERATOR STREQUAL "Unix Makefiles")
        include(CMakeUnixFindMake)
    endif()
    message(FATAL_ERROR "A build for 32-bit Windows needs mingw-w64's i686 compiler, "
                        "${toolchain_prefix}-g++, which is not on PATH.  On Debian and Ubuntu:\n"
                        "  sudo apt-get install g++-mingw-w64-i686")
endif()
find_program(CMAKE_RC_COMPILER NAMES ${toolchain_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${toolchain_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
