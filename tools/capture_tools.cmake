# The capture's X11 test program, its headless harness and the end-to-end
# tests that drive them on a private Xvfb.
if(NOT KAVELO_UNIT_ONLY)
  find_package(GTest REQUIRED)
  pkg_check_modules(CAPTURE_X11 REQUIRED IMPORTED_TARGET x11)

  add_executable(fake_modeller ${PROJECT_SOURCE_DIR}/tools/fake_modeller.cpp)
  target_link_libraries(fake_modeller PRIVATE PkgConfig::CAPTURE_X11)

  add_executable(capture_x11_e2e ${PROJECT_SOURCE_DIR}/tests/capture/x11_backend_e2e.cpp)
  target_include_directories(capture_x11_e2e PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(capture_x11_e2e PRIVATE kavelo_app kavelo_linux GTest::gtest)
  add_dependencies(capture_x11_e2e fake_modeller)
  add_test(NAME capture.x11_backend COMMAND capture_x11_e2e)
  # The tests find the checkout and the stand-in program in their environment.
  set(capture_test_env "${KAVELO_TEST_FOLDERS};KAVELO_FAKE_MODELLER=$<TARGET_FILE:fake_modeller>")
  set_tests_properties(capture.x11_backend PROPERTIES LABELS e2e TIMEOUT 180 ENVIRONMENT "${capture_test_env}")
endif()

# Whole captures: the stand-in program and real Blender, each test program on
# its own Xvfb.
if(NOT KAVELO_UNIT_ONLY)
  add_executable(capture_e2e ${PROJECT_SOURCE_DIR}/tests/capture/capture_e2e.cpp)
  target_include_directories(capture_e2e PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(capture_e2e PRIVATE kavelo_app kavelo_linux kavelo_fake GTest::gtest)
  add_dependencies(capture_e2e fake_modeller)
  add_test(NAME capture.e2e COMMAND capture_e2e --gtest_filter=-*Blender*)
  set_tests_properties(capture.e2e PROPERTIES LABELS e2e TIMEOUT 180 ENVIRONMENT "${capture_test_env}")
  kavelo_find_test_tool(KAVELO_BLENDER blender "the tests in real Blender")
  if(KAVELO_BLENDER)
    target_compile_definitions(capture_e2e PRIVATE KAVELO_BLENDER="${KAVELO_BLENDER}")
    add_test(NAME capture.blender COMMAND capture_e2e --gtest_filter=*Blender*)
    set_tests_properties(capture.blender PROPERTIES LABELS e2e TIMEOUT 300 ENVIRONMENT "${capture_test_env}")
  endif()
endif()
