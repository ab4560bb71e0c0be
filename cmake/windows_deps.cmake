# The libraries of the Windows build: the static libraries scripts/windows-deps
# cross-built into KAVELO_WINDOWS_DEPS, and the header-only ones linked under
# its headers folder, each under the target name the Linux build's packages
# give, so the targets below them need no per-platform switches.
if(NOT KAVELO_WINDOWS_DEPS OR NOT EXISTS "${KAVELO_WINDOWS_DEPS}/.complete")
  message(FATAL_ERROR "KAVELO_WINDOWS_DEPS must name the prefix scripts/windows-deps printed")
endif()

# Static libraries only: the program ships as one executable.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# Windows 10 and later; Unicode (wide) Win32 calls throughout.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000000
                        NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)

find_package(Threads REQUIRED)
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TBB REQUIRED CONFIG)
find_package(CURL REQUIRED CONFIG)

# What the static OpenSSL and curl call in Windows itself.
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt advapi32 user32)
set_property(TARGET TBB::tbb APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS __TBB_NO_IMPLICIT_LINKAGE=1)

function(kavelo_static_libraries target)
  set(paths)
  foreach(name ${ARGN})
    find_library(KAVELO_WIN_LIB_${name} NAMES ${name} REQUIRED)
    list(APPEND paths ${KAVELO_WIN_LIB_${name}})
  endforeach()
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES
    INTERFACE_LINK_LIBRARIES "${paths}"
    INTERFACE_INCLUDE_DIRECTORIES "${KAVELO_WINDOWS_DEPS}/include")
endfunction()
kavelo_static_libraries(PkgConfig::WEBP webpdemux webp)
kavelo_static_libraries(PkgConfig::BROTLI brotlienc brotlidec brotlicommon)
kavelo_static_libraries(PkgConfig::TURBOJPEG turbojpeg)

set(KAVELO_HEADERS_ONLY "${KAVELO_WINDOWS_DEPS}/headers")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${KAVELO_HEADERS_ONLY}"
  INTERFACE_INCLUDE_DIRECTORIES "${KAVELO_HEADERS_ONLY}")
add_library(Boost::boost INTERFACE IMPORTED)
set_target_properties(Boost::boost PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${KAVELO_HEADERS_ONLY}"
  INTERFACE_LINK_LIBRARIES "ws2_32;mswsock")
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${KAVELO_HEADERS_ONLY}"
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
