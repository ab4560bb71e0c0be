# The program carries no folder of the machine that built it: neither the
# checkout, the build folder, the builder's home nor the temporary folder
# (the Windows build's libraries are cross-built under the home's cache).
if(TARGET kavelo)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  set(kavelo_build_folders ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  if(DEFINED ENV{HOME})
    list(APPEND kavelo_build_folders $ENV{HOME})
  endif()
  if(KAVELO_WINDOWS_DEPS)
    list(APPEND kavelo_build_folders ${KAVELO_WINDOWS_DEPS})
  endif()
  add_test(NAME program.no_build_paths
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/no_build_paths_test.py
                   $<TARGET_FILE:kavelo> ${kavelo_build_folders})
  set_tests_properties(program.no_build_paths PROPERTIES LABELS unit TIMEOUT 60)
endif()
