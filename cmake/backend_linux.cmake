# The Linux backend of the platform seam (GTK 3, WebKitGTK 4.1, X11, libsecret),
# the embedded page files and the kavelo executable (src/program: main and the
# backend's wiring).
pkg_check_modules(LINUX_DESKTOP REQUIRED IMPORTED_TARGET
  gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1 keybinder-3.0
  x11 xext xcomposite xdamage xfixes xrandr xres libsecret-1)

file(GLOB_RECURSE KAVELO_LINUX_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/backends/linux/*.cpp)
add_library(kavelo_linux STATIC ${KAVELO_LINUX_SOURCES})
target_link_libraries(kavelo_linux PUBLIC kavelo_shell kavelo_platform PkgConfig::LINUX_DESKTOP)

# The page's embedder, built with the program.
add_executable(embed_page ${PROJECT_SOURCE_DIR}/tools/embed_page.cpp)
target_link_libraries(embed_page PRIVATE kavelo_shell)

set(KAVELO_PAGE_EMBEDDER embed_page)
include(${PROJECT_SOURCE_DIR}/cmake/embedded_page.cmake)

# The pages' policy as a text file, for the page's own flows in Chromium
# (tests/ui), which serve the page the way the program does.
add_executable(page_policy ${PROJECT_SOURCE_DIR}/tools/page_policy.cpp)
target_link_libraries(page_policy PRIVATE kavelo_shell)
set(KAVELO_PAGE_POLICY ${CMAKE_BINARY_DIR}/generated/page-policy.txt)
add_custom_command(
  OUTPUT ${KAVELO_PAGE_POLICY}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND page_policy ${KAVELO_PAGE_POLICY}
  DEPENDS page_policy
  COMMENT "Writing the pages' policy"
  VERBATIM)
add_custom_target(kavelo_page_policy ALL DEPENDS ${KAVELO_PAGE_POLICY})

add_executable(kavelo ${PROJECT_SOURCE_DIR}/src/program/main.cpp
  ${PROJECT_SOURCE_DIR}/src/program/desktop_backend_linux.cpp ${KAVELO_EMBEDDED_CPP})
target_link_libraries(kavelo PRIVATE kavelo_app kavelo_linux)
