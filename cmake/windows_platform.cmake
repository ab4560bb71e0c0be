# The Windows backend of the platform seam (Win32), built from its folder.
file(GLOB_RECURSE KAVELO_WINDOWS_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/windows/*.cpp)
add_library(kavelo_windows STATIC ${KAVELO_WINDOWS_SOURCES})
target_link_libraries(kavelo_windows PUBLIC kavelo_shell kavelo_platform
  user32 gdi32 dwmapi advapi32 shcore d3d11 dxgi runtimeobject shell32 ole32 uuid)
