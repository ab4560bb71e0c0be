# The Windows program, kavelo.exe (GUI subsystem, one static executable with
# its resources and the embedded page), the WebView2 loader beside it, and
# the installer KaveloSetup.exe built with NSIS.

# The page: built with its own tooling, then compressed into a generated table
# by embed_page, which runs on the build machine and is built for it here.
find_program(NPM_EXECUTABLE npm REQUIRED)
find_program(KAVELO_HOST_CXX NAMES g++ c++ REQUIRED)
set(KAVELO_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(KAVELO_ICON ${PROJECT_SOURCE_DIR}/resources/kavelo-icon.png)
set(KAVELO_EMBEDDED_CPP ${CMAKE_BINARY_DIR}/generated/embedded_files.cpp)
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
file(GLOB_RECURSE KAVELO_UI_INPUTS CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/ui/src/* ${PROJECT_SOURCE_DIR}/ui/public/*)
list(APPEND KAVELO_UI_INPUTS
  ${PROJECT_SOURCE_DIR}/ui/index.html ${PROJECT_SOURCE_DIR}/ui/package.json
  ${PROJECT_SOURCE_DIR}/ui/package-lock.json ${PROJECT_SOURCE_DIR}/ui/vite.config.ts
  ${PROJECT_SOURCE_DIR}/ui/tsconfig.json)
list(FILTER KAVELO_UI_INPUTS EXCLUDE REGEX "\\.test\\.tsx?$")
add_custom_command(
  OUTPUT ${KAVELO_UI_DIST}/index.html
  COMMAND ${CMAKE_COMMAND} -E env KAVELO_SERVICE_BASE_URL=${KAVELO_SERVICE_BASE_URL}
          ${NPM_EXECUTABLE} run --silent build -- --outDir ${KAVELO_UI_DIST} --emptyOutDir
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/ui
  DEPENDS ${KAVELO_UI_INPUTS}
  COMMENT "Building the page"
  VERBATIM)
add_custom_command(
  OUTPUT ${KAVELO_EMBEDDED_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${KAVELO_HOST_EMBED_PAGE} ${KAVELO_UI_DIST} ${KAVELO_ICON} ${KAVELO_EMBEDDED_CPP}
  DEPENDS ${KAVELO_HOST_EMBED_PAGE} ${KAVELO_UI_DIST}/index.html ${KAVELO_ICON}
  COMMENT "Embedding the page files"
  VERBATIM)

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
  ${PROJECT_SOURCE_DIR}/src/program/desktop_backend_windows.cpp ${KAVELO_EMBEDDED_CPP} ${KAVELO_RESOURCES_OBJ})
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
