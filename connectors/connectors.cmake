# The connector plug-in files ship beside the program. A build keeps the same
# layout: connectors/ is copied next to the executables in the build folder,
# so the installer finds them wherever the program runs from.
file(GLOB_RECURSE KAVELO_CONNECTOR_FILES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/connectors/blender/*
  ${PROJECT_SOURCE_DIR}/connectors/sketchup/*
  ${PROJECT_SOURCE_DIR}/connectors/3dsmax/*)
set(KAVELO_CONNECTORS_STAMP ${PROJECT_BINARY_DIR}/connectors.stamp)
add_custom_command(OUTPUT ${KAVELO_CONNECTORS_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PROJECT_BINARY_DIR}/connectors
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/connectors
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/connectors/blender ${PROJECT_BINARY_DIR}/connectors/blender
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/connectors/sketchup ${PROJECT_BINARY_DIR}/connectors/sketchup
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/connectors/3dsmax ${PROJECT_BINARY_DIR}/connectors/3dsmax
  COMMAND ${CMAKE_COMMAND} -E touch ${KAVELO_CONNECTORS_STAMP}
  DEPENDS ${KAVELO_CONNECTOR_FILES}
  COMMENT "Copying the connector files beside the program")
add_custom_target(kavelo_connector_files ALL DEPENDS ${KAVELO_CONNECTORS_STAMP})
