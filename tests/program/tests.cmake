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
