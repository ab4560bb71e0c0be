# The page: built with its own tooling into ui-dist, then compressed by the
# embedder into a generated table the program links. KAVELO_PAGE_EMBEDDER
# names the embedder: a target of this build, or a program built for the
# build machine when cross-building.
find_program(NPM_EXECUTABLE npm REQUIRED)
set(KAVELO_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(KAVELO_ICON ${PROJECT_SOURCE_DIR}/resources/kavelo-icon.png)
set(KAVELO_EMBEDDED_CPP ${CMAKE_BINARY_DIR}/generated/embedded_files.cpp)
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
  COMMAND ${KAVELO_PAGE_EMBEDDER} ${KAVELO_UI_DIST} ${KAVELO_ICON} ${KAVELO_EMBEDDED_CPP}
  DEPENDS ${KAVELO_PAGE_EMBEDDER} ${KAVELO_UI_DIST}/index.html ${KAVELO_ICON}
  COMMENT "Embedding the page files"
  VERBATIM)
