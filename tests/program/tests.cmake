# What the build ships names no folder of the machine that built it: neither
# the checkout, the build folders, the builder's home nor the temporary folder
# (the Windows build's libraries are cross-built under the home's cache). On
# Windows that is every file the installer takes; here, the program and the
# connectors beside it. The .NET plug-ins' compressed debug data is read too.
if(TARGET kavelo)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  set(kavelo_build_folders ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} ${KAVELO_DOTNET_OUT})
  if(DEFINED ENV{HOME})
    list(APPEND kavelo_build_folders $ENV{HOME})
  endif()
  if(KAVELO_WINDOWS_DEPS)
    list(APPEND kavelo_build_folders ${KAVELO_WINDOWS_DEPS})
  endif()
  if(WIN32)
    set(kavelo_shipped --installer ${PROJECT_SOURCE_DIR}/installer/kavelo.nsi --program-dir ${CMAKE_BINARY_DIR})
  else()
    set(kavelo_shipped --ship $<TARGET_FILE:kavelo> ${PROJECT_BINARY_DIR}/connectors)
  endif()
  add_test(NAME program.no_build_paths
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/no_build_paths_test.py
                   ${kavelo_shipped} --dotnet --folders ${kavelo_build_folders})
  set_tests_properties(program.no_build_paths PROPERTIES LABELS unit TIMEOUT 120)
  # The .NET SDK records more of where the plug-ins were built when the
  # clone's remote is on a forge, as anyone's clone of the project's home is.
  # This checkout's remote may be a folder, so the plug-ins are built once
  # more from a copy of their sources in a repository whose remote is one.
  if(NOT WIN32)
    kavelo_find_test_tool(KAVELO_GIT git "the build-path check of a forge clone's plug-ins")
    if(KAVELO_GIT)
      add_test(NAME program.no_build_paths_forge_clone
               COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/forge_clone_test.py
                       ${PROJECT_SOURCE_DIR} ${KAVELO_GIT})
      set_tests_properties(program.no_build_paths_forge_clone PROPERTIES LABELS integration TIMEOUT 300
        ENVIRONMENT "DOTNET_CLI_TELEMETRY_OPTOUT=1;DOTNET_NOLOGO=1")
    endif()
  endif()
endif()

# No object depends on where the clone sits (the compiler cache serves a clone
# in any folder): no compile definition names the checkout or a build folder.
if(CMAKE_GENERATOR MATCHES "Ninja")
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  add_test(NAME program.no_folder_compiled_in
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/compile_definitions_test.py
                   ${CMAKE_BINARY_DIR}/build.ninja ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(program.no_folder_compiled_in PROPERTIES LABELS unit TIMEOUT 60)
endif()
