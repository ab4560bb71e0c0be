# Cross-building for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, for std::thread and friends). KAVELO_WINDOWS_DEPS names the prefix of
# the cross-built libraries (scripts/windows-deps prints it); test programs
# run under Wine through scripts/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KAVELO_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KAVELO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAVELO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KAVELO_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KAVELO_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KAVELO_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT KAVELO_WINDOWS_DEPS AND DEFINED ENV{KAVELO_WINDOWS_DEPS})
  set(KAVELO_WINDOWS_DEPS "$ENV{KAVELO_WINDOWS_DEPS}")
endif()
set(KAVELO_WINDOWS_DEPS "${KAVELO_WINDOWS_DEPS}" CACHE PATH "Prefix of the cross-built libraries")
# try_compile projects read the toolchain file again and need the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KAVELO_WINDOWS_DEPS)

# Libraries and headers only from the mingw root and the prefix; programs
# (pkg-config, python, code generators) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KAVELO_MINGW_TRIPLE} ${KAVELO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(KAVELO_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${KAVELO_WINDOWS_DEPS}/lib/pkgconfig:/usr/${KAVELO_MINGW_TRIPLE}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# One self-contained executable: the compiler's own runtime linked in too.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

get_filename_component(KAVELO_SOURCE_TOP "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${KAVELO_SOURCE_TOP}/scripts/wine-run" --build "${CMAKE_BINARY_DIR}")
