# The Windows backend of the platform seam (Win32), built from its folder.
file(GLOB_RECURSE KAVELO_WINDOWS_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/backends/windows/*.cpp)
add_library(kavelo_windows STATIC ${KAVELO_WINDOWS_SOURCES})
target_link_libraries(kavelo_windows PUBLIC kavelo_shell kavelo_platform
  user32 gdi32 dwmapi advapi32 shcore d3d11 dxgi runtimeobject shell32 ole32 uuid)

# The WebView2 SDK from NuGet, restored once into the user's cache by the
# machine's .NET SDK; only its header and its loader DLL are used.
set(KAVELO_WEBVIEW2_VERSION 1.0.3179.45)
if(NOT KAVELO_WEBVIEW2_CACHE)
  if(DEFINED ENV{XDG_CACHE_HOME})
    set(KAVELO_WEBVIEW2_CACHE "$ENV{XDG_CACHE_HOME}/kavelo/nuget")
  else()
    set(KAVELO_WEBVIEW2_CACHE "$ENV{HOME}/.cache/kavelo/nuget")
  endif()
endif()
set(KAVELO_WEBVIEW2_SDK "${KAVELO_WEBVIEW2_CACHE}/microsoft.web.webview2/${KAVELO_WEBVIEW2_VERSION}")
if(NOT EXISTS "${KAVELO_WEBVIEW2_SDK}/build/native/include/WebView2.h")
  find_program(KAVELO_DOTNET dotnet REQUIRED)
  execute_process(
    COMMAND ${KAVELO_DOTNET} restore ${PROJECT_SOURCE_DIR}/tools/webview2-sdk
            -p:SdkCache=${KAVELO_WEBVIEW2_CACHE} -p:MSBuildProjectExtensionsPath=${KAVELO_WEBVIEW2_CACHE}/obj/
    RESULT_VARIABLE restored)
  if(NOT restored EQUAL 0 OR NOT EXISTS "${KAVELO_WEBVIEW2_SDK}/build/native/include/WebView2.h")
    message(FATAL_ERROR "could not restore the WebView2 SDK ${KAVELO_WEBVIEW2_VERSION} from NuGet")
  endif()
endif()
set(KAVELO_WEBVIEW2_LOADER "${KAVELO_WEBVIEW2_SDK}/build/native/x64/WebView2Loader.dll")
# The SDK's header includes "EventToken.h"; mingw-w64 spells it in lower case.
set(KAVELO_WEBVIEW2_SHIM ${CMAKE_BINARY_DIR}/webview2-shim)
file(WRITE ${KAVELO_WEBVIEW2_SHIM}/EventToken.h "#include <eventtoken.h>\n")
target_include_directories(kavelo_windows SYSTEM PRIVATE
  ${KAVELO_WEBVIEW2_SHIM} ${KAVELO_WEBVIEW2_SDK}/build/native/include)
target_link_libraries(kavelo_windows PUBLIC shlwapi)
# The oldest runtime this SDK works with, as the SDK's own options class
# (which needs MSVC's WRL) would report it.
file(STRINGS ${KAVELO_WEBVIEW2_SDK}/build/native/include/WebView2EnvironmentOptions.h KAVELO_WEBVIEW2_TARGET
     REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "L\"[0-9.]+\"" KAVELO_WEBVIEW2_TARGET "${KAVELO_WEBVIEW2_TARGET}")
if(NOT KAVELO_WEBVIEW2_TARGET)
  message(FATAL_ERROR "the WebView2 SDK names no target runtime version")
endif()
set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/backends/windows/webview2_environment_win.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS "KAVELO_WEBVIEW2_TARGET_VERSION=${KAVELO_WEBVIEW2_TARGET}")

include(${CMAKE_CURRENT_LIST_DIR}/windows_program.cmake)
