# The Linux backend of the platform seam (GTK 3, WebKitGTK 4.1, X11, libsecret)
# and the kavelo executable.
pkg_check_modules(LINUX_DESKTOP REQUIRED IMPORTED_TARGET
  gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1 keybinder-3.0
  x11 xcomposite xdamage xfixes xrandr xres libsecret-1)

file(GLOB_RECURSE KAVELO_LINUX_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/linux/*.cpp)
add_library(kavelo_linux STATIC ${KAVELO_LINUX_SOURCES})
target_link_libraries(kavelo_linux PUBLIC kavelo_core PkgConfig::LINUX_DESKTOP)

add_executable(kavelo ${PROJECT_SOURCE_DIR}/src/app/main.cpp)
target_link_libraries(kavelo PRIVATE kavelo_linux kavelo_core)
