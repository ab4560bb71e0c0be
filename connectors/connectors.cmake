# The connector plug-in files ship beside the program. A build keeps the same
# layout: connectors/ is copied next to the executables in the build folder,
# so the installer finds them wherever the program runs from.
file(GLOB_RECURSE KAVELO_CONNECTOR_FILES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/connectors/blender/*
  ${PROJECT_SOURCE_DIR}/connectors/sketchup/*
  ${PROJECT_SOURCE_DIR}/connectors/3dsmax/*)
# The Rhino and Revit connectors are .NET plug-ins, built once by the .NET SDK
# into build-dotnet/ (shared by every build folder) and copied like the rest.
find_program(KAVELO_DOTNET dotnet REQUIRED)
set(KAVELO_DOTNET_OUT ${PROJECT_SOURCE_DIR}/build-dotnet CACHE PATH "Where the .NET connectors are built")
file(GLOB_RECURSE KAVELO_DOTNET_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/connectors/dotnet/*.cs ${PROJECT_SOURCE_DIR}/connectors/dotnet/*.csproj
  ${PROJECT_SOURCE_DIR}/connectors/dotnet/*.props ${PROJECT_SOURCE_DIR}/connectors/dotnet/*.slnx
  ${PROJECT_SOURCE_DIR}/connectors/dotnet/*.addin ${PROJECT_SOURCE_DIR}/connectors/dotnet/*.yml
  ${PROJECT_SOURCE_DIR}/tests/connectors/dotnet/*.cs ${PROJECT_SOURCE_DIR}/tests/connectors/dotnet/*.csproj)
set(KAVELO_CONNECTORS_STAMP ${PROJECT_BINARY_DIR}/connectors.stamp)
add_custom_command(OUTPUT ${KAVELO_CONNECTORS_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env KAVELO_DOTNET_OUT=${KAVELO_DOTNET_OUT} ${PROJECT_SOURCE_DIR}/scripts/build-dotnet
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PROJECT_BINARY_DIR}/connectors
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/connectors
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/connectors/blender ${PROJECT_BINARY_DIR}/connectors/blender
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/connectors/sketchup ${PROJECT_BINARY_DIR}/connectors/sketchup
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/connectors/3dsmax ${PROJECT_BINARY_DIR}/connectors/3dsmax
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${KAVELO_DOTNET_OUT}/connectors/rhino ${PROJECT_BINARY_DIR}/connectors/rhino
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${KAVELO_DOTNET_OUT}/connectors/revit ${PROJECT_BINARY_DIR}/connectors/revit
  COMMAND ${CMAKE_COMMAND} -E touch ${KAVELO_CONNECTORS_STAMP}
  DEPENDS ${KAVELO_CONNECTOR_FILES} ${KAVELO_DOTNET_SOURCES}
  COMMENT "Copying the connector files beside the program")
add_custom_target(kavelo_connector_files ALL DEPENDS ${KAVELO_CONNECTORS_STAMP})
