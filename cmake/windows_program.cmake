# The Windows program, kavelo.exe (GUI subsystem, one static executable with
# its resources and the embedded page), the WebView2 loader beside it, and
# the installer KaveloSetup.exe built with NSIS.

# The page: built with its own tooling, then compressed into a generated table
# by embed_page, which runs on the build machine and is built for it here.
find_program(KAVELO_HOST_CXX NAMES g++ c++ REQUIRED)
set(KAVELO_HOST_EMBED_PAGE ${CMAKE_BINARY_DIR}/host/embed_page)
set(KAVELO_HOST_EMBED_SOURCES ${PROJECT_SOURCE_DIR}/tools/embed_page.cpp ${PROJECT_SOURCE_DIR}/src/shell/asset_server.cpp
    ${PROJECT_SOURCE_DIR}/src/base/paths.cpp ${PROJECT_SOURCE_DIR}/src/base/path_utf8.cpp)
add_custom_command(
  OUTPUT ${KAVELO_HOST_EMBED_PAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
  COMMAND ${KAVELO_HOST_CXX} -std=c++20 -O1 -I${PROJECT_SOURCE_DIR}/src ${KAVELO_HOST_EMBED_SOURCES}
          -lbrotlienc -lbrotlidec -lcrypto -o ${KAVELO_HOST_EMBED_PAGE}
  DEPENDS ${KAVELO_HOST_EMBED_SOURCES}
  COMMENT "Building embed_page for the build machine"
  VERBATIM)
set(KAVELO_PAGE_EMBEDDER ${KAVELO_HOST_EMBED_PAGE})
include(${PROJECT_SOURCE_DIR}/cmake/embedded_page.cmake)

# Resources: the icon group, the manifest and the version block.
set(KAVELO_RESOURCES_DIR ${PROJECT_SOURCE_DIR}/resources/windows)
set(KAVELO_RESOURCES_OBJ ${CMAKE_BINARY_DIR}/generated/kavelo_resources.o)
add_custom_command(
  OUTPUT ${KAVELO_RESOURCES_OBJ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${CMAKE_RC_COMPILER} -O coff -I ${KAVELO_RESOURCES_DIR}
          -DKAVELO_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} -DKAVELO_VERSION_MINOR=${PROJECT_VERSION_MINOR}
          -DKAVELO_VERSION_PATCH=${PROJECT_VERSION_PATCH} "-DKAVELO_VERSION_TEXT=\\\"${PROJECT_VERSION}\\\""
          -i ${KAVELO_RESOURCES_DIR}/kavelo.rc -o ${KAVELO_RESOURCES_OBJ}
  DEPENDS ${KAVELO_RESOURCES_DIR}/kavelo.rc ${KAVELO_RESOURCES_DIR}/kavelo.manifest ${KAVELO_RESOURCES_DIR}/kavelo.ico
  COMMENT "Compiling the Windows resources"
  VERBATIM)

add_executable(kavelo WIN32 ${PROJECT_SOURCE_DIR}/src/program/main.cpp
  ${PROJECT_SOURCE_DIR}/src/program/desktop_backend_win.cpp ${KAVELO_EMBEDDED_CPP} ${KAVELO_RESOURCES_OBJ})
target_link_libraries(kavelo PRIVATE kavelo_app kavelo_windows)
# No symbols in what users download.
target_link_options(kavelo PRIVATE -s)
set_target_properties(kavelo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The loader DLL goes beside the program, as it is installed.
add_custom_command(TARGET kavelo POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KAVELO_WEBVIEW2_LOADER} ${CMAKE_BINARY_DIR}/WebView2Loader.dll)

# The installer: the program, the loader and the connector files.
find_program(KAVELO_MAKENSIS makensis REQUIRED)
set(KAVELO_INSTALLER ${CMAKE_BINARY_DIR}/KaveloSetup.exe)
add_custom_command(
  OUTPUT ${KAVELO_INSTALLER}
  COMMAND ${KAVELO_MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${PROJECT_VERSION}
          -DPROGRAM_DIR=${CMAKE_BINARY_DIR} -DRESOURCES_DIR=${KAVELO_RESOURCES_DIR}
          -DOUTFILE=${KAVELO_INSTALLER} ${PROJECT_SOURCE_DIR}/installer/kavelo.nsi
  DEPENDS ${PROJECT_SOURCE_DIR}/installer/kavelo.nsi kavelo kavelo_connector_files ${PROJECT_BINARY_DIR}/connectors.stamp
  COMMENT "Building the installer"
  VERBATIM)
add_custom_target(kavelo_installer ALL DEPENDS ${KAVELO_INSTALLER})
