# The layer check: no file under src/ includes a layer above its own
# (cmake/layers.txt), and the check itself on a small tree with one wrong
# include, so that it can't pass by reading nothing.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME layers.includes_follow_the_table
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/check_layers.py
          ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/cmake/layers.txt)
add_test(NAME layers.checker_finds_a_wrong_include
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_layers_test.py
          ${PROJECT_SOURCE_DIR}/tools/check_layers.py)
set_tests_properties(layers.includes_follow_the_table layers.checker_finds_a_wrong_include
  PROPERTIES LABELS unit)
