# Connector files: each language's own syntax check where the language runs
# here (MAXScript has no checker outside 3ds Max).
kavelo_find_test_tool(KAVELO_RUBY ruby "the SketchUp connector's tests")
kavelo_find_test_tool(KAVELO_PYTHON3 python3 "the Blender and 3ds Max connectors' tests" PATHS /usr/bin NO_DEFAULT_PATH)
if(KAVELO_RUBY)
  file(GLOB_RECURSE KAVELO_RUBY_CONNECTOR_FILES ${PROJECT_SOURCE_DIR}/connectors/*.rb)
  foreach(f ${KAVELO_RUBY_CONNECTOR_FILES})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
    add_test(NAME "connectors.syntax.${rel}" COMMAND ${KAVELO_RUBY} -c ${f})
  endforeach()
endif()
if(KAVELO_PYTHON3)
  file(GLOB_RECURSE KAVELO_PY_CONNECTOR_FILES ${PROJECT_SOURCE_DIR}/connectors/*.py)
  foreach(f ${KAVELO_PY_CONNECTOR_FILES})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
    add_test(NAME "connectors.syntax.${rel}"
      COMMAND ${KAVELO_PYTHON3} -c "import sys; compile(open(sys.argv[1], 'rb').read(), sys.argv[1], 'exec')" ${f})
  endforeach()
endif()

# The 3ds Max connector's start-up script, menu and viewport handling, in a
# stand-in 3ds Max.
if(KAVELO_PYTHON3)
  add_test(NAME connectors.max_connector
    COMMAND ${KAVELO_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/max_connector_test.py)
endif()

# The SketchUp connector's SketchUpHost in a stand-in SketchUp model.
if(KAVELO_RUBY)
  add_test(NAME connectors.sketchup_connector
    COMMAND ${KAVELO_RUBY} ${CMAKE_CURRENT_LIST_DIR}/sketchup_connector_test.rb)
endif()

# The installer test also installs the connector files this build ships.
add_dependencies(kavelo_unit_tests kavelo_connector_files)

if(NOT KAVELO_UNIT_ONLY)
  # Runs installer commands on the real folders of the (test's) user. Built
  # beside connectors/ in the build folder, where the program finds its
  # resources.
  add_executable(connector_install_tool ${CMAKE_CURRENT_LIST_DIR}/connector_install_tool.cpp)
  target_link_libraries(connector_install_tool PRIVATE kavelo_app kavelo_linux)
  set_target_properties(connector_install_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  add_dependencies(connector_install_tool kavelo_connector_files)
endif()

# End to end against the real link through the link harness: Debian's Blender
# with its user interface under Xvfb, and the SketchUp and 3ds Max connectors'
# link code under Debian's ruby and python3. Each run's link takes any free
# port, so they need no lock.
if(NOT KAVELO_UNIT_ONLY AND KAVELO_PYTHON3 AND EXISTS ${PROJECT_SOURCE_DIR}/tools/link_harness.cpp)
  set(KAVELO_CONNECTOR_E2E ${CMAKE_CURRENT_LIST_DIR}/connector_e2e.py)
  kavelo_find_test_tool(KAVELO_BLENDER blender "the tests in real Blender")
  if(KAVELO_BLENDER)
    add_test(NAME connectors.e2e.blender
      COMMAND ${KAVELO_PYTHON3} ${KAVELO_CONNECTOR_E2E} blender ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
    set_tests_properties(connectors.e2e.blender PROPERTIES TIMEOUT 600 LABELS e2e)
    add_test(NAME connectors.e2e.blender_flatpak
      COMMAND ${KAVELO_PYTHON3} ${KAVELO_CONNECTOR_E2E} blender-flatpak ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
    set_tests_properties(connectors.e2e.blender_flatpak PROPERTIES TIMEOUT 600 LABELS e2e)
  endif()
  if(KAVELO_RUBY)
    add_test(NAME connectors.e2e.sketchup
      COMMAND ${KAVELO_PYTHON3} ${KAVELO_CONNECTOR_E2E} sketchup ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
    set_tests_properties(connectors.e2e.sketchup PROPERTIES TIMEOUT 300 LABELS e2e)
  endif()
  # The Blender connector's link code with a stand-in bpy, against the link.
  add_test(NAME connectors.blender_connector
    COMMAND ${KAVELO_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/blender_connector_test.py $<TARGET_FILE:link_harness>)
  set_tests_properties(connectors.blender_connector PROPERTIES TIMEOUT 180)
  add_test(NAME connectors.e2e.3dsmax
    COMMAND ${KAVELO_PYTHON3} ${KAVELO_CONNECTOR_E2E} 3dsmax ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(connectors.e2e.3dsmax PROPERTIES TIMEOUT 300 LABELS e2e)
  # The Rhino and Revit connectors' shared core on the .NET runtime, in a
  # stand-in host, against the link.
  add_test(NAME connectors.e2e.dotnet_core
    COMMAND ${KAVELO_PYTHON3} ${KAVELO_CONNECTOR_E2E} dotnet ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(connectors.e2e.dotnet_core PROPERTIES TIMEOUT 300 LABELS e2e ENVIRONMENT
    "KAVELO_DOTNET_TEST_HOST=${KAVELO_DOTNET_OUT}/bin/Kavelo.ConnectorTestHost/Release/net10.0/Kavelo.ConnectorTestHost.dll;DOTNET_CLI_TELEMETRY_OPTOUT=1;DOTNET_NOLOGO=1")
endif()

# The built Rhino and Revit plug-ins read without a host: plug-in class and id,
# command name, the .addin's application class, target frameworks, references,
# and no stand-in host assembly in any output (this build's connectors too).
if(KAVELO_DOTNET)
  if(DEFINED ENV{NUGET_PACKAGES})
    set(KAVELO_NUGET_PACKAGES $ENV{NUGET_PACKAGES})
  else()
    set(KAVELO_NUGET_PACKAGES $ENV{HOME}/.nuget/packages)
  endif()
  add_test(NAME connectors.dotnet_plugins
    COMMAND ${KAVELO_DOTNET} ${KAVELO_DOTNET_OUT}/bin/Kavelo.PluginCheck/Release/net10.0/Kavelo.PluginCheck.dll
            ${KAVELO_DOTNET_OUT} ${KAVELO_NUGET_PACKAGES} ${PROJECT_BINARY_DIR}/connectors)
  set_tests_properties(connectors.dotnet_plugins PROPERTIES TIMEOUT 60)
  # The shared core's host-free decisions (how large a picture to ask a host for).
  add_test(NAME connectors.dotnet_core_check
    COMMAND ${KAVELO_DOTNET} ${KAVELO_DOTNET_OUT}/bin/Kavelo.CoreCheck/Release/net10.0/Kavelo.CoreCheck.dll)
  set_tests_properties(connectors.dotnet_core_check PROPERTIES TIMEOUT 60
    ENVIRONMENT "DOTNET_CLI_TELEMETRY_OPTOUT=1;DOTNET_NOLOGO=1")
endif()
