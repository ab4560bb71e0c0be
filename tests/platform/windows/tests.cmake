# The Win32 backend's tests under Wine (Windows builds): real Win32 windows of
# a stand-in modelling program built under the executable names the tracker
# knows, and the desktop services. Every program of these tests lies in one
# folder, where the tests look for the stand-ins.
set(KAVELO_WIN32_TEST_DIR ${CMAKE_BINARY_DIR}/win32-tests)

add_executable(win_modeller ${PROJECT_SOURCE_DIR}/tools/win_modeller.cpp
                            ${PROJECT_SOURCE_DIR}/tools/win_modeller_window.cpp)
target_link_options(win_modeller PRIVATE -municode)
target_link_libraries(win_modeller PRIVATE user32 gdi32)
foreach(name Rhino SketchUp Revit 3dsmax blender)
  add_custom_command(TARGET win_modeller POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:win_modeller> ${KAVELO_WIN32_TEST_DIR}/${name}.exe)
endforeach()

add_executable(instance_probe ${CMAKE_CURRENT_LIST_DIR}/instance_probe.cpp)
target_link_options(instance_probe PRIVATE -municode)
target_link_libraries(instance_probe PRIVATE kavelo_windows)

add_library(win32_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/win32_test_support.cpp
                                      ${PROJECT_SOURCE_DIR}/tools/win_modeller_window.cpp)
target_include_directories(win32_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tools)
target_link_libraries(win32_test_support PUBLIC kavelo_windows GTest::gtest GTest::gtest_main)

foreach(suite window_capture desktop_services)
  add_executable(win32_${suite}_test ${CMAKE_CURRENT_LIST_DIR}/${suite}_test.cpp)
  target_link_libraries(win32_${suite}_test PRIVATE win32_test_support)
  add_dependencies(win32_${suite}_test win_modeller instance_probe)
  add_test(NAME windows.win32_${suite} COMMAND win32_${suite}_test)
  set_tests_properties(windows.win32_${suite} PROPERTIES LABELS e2e TIMEOUT 300 FIXTURES_REQUIRED wine)
endforeach()
set_target_properties(win_modeller instance_probe win32_window_capture_test win32_desktop_services_test
  PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KAVELO_WIN32_TEST_DIR})
