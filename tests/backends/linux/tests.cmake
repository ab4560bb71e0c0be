# Desktop tests: the real window shell and the real program under Xvfb.
if(NOT KAVELO_UNIT_ONLY)
  add_executable(shell_harness ${CMAKE_CURRENT_LIST_DIR}/shell_harness.cpp)
  target_link_libraries(shell_harness PRIVATE kavelo_app kavelo_linux)
  target_include_directories(shell_harness PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_executable(x11_test_helper ${CMAKE_CURRENT_LIST_DIR}/x11_test_helper.cpp)
  target_link_libraries(x11_test_helper PRIVATE PkgConfig::LINUX_DESKTOP)

  add_test(NAME shell.bridge_schemes_and_events
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_shell_harness.sh $<TARGET_FILE:shell_harness>)
  set_tests_properties(shell.bridge_schemes_and_events PROPERTIES TIMEOUT 180 LABELS desktop
    ENVIRONMENT "${KAVELO_TEST_FOLDERS}")

  add_executable(dev_trust_harness ${CMAKE_CURRENT_LIST_DIR}/dev_trust_harness.cpp)
  target_link_libraries(dev_trust_harness PRIVATE kavelo_app kavelo_linux)
  target_include_directories(dev_trust_harness PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME shell.dev_service_certificate_trust
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_dev_trust.sh $<TARGET_FILE:dev_trust_harness>)
  set_tests_properties(shell.dev_service_certificate_trust PROPERTIES TIMEOUT 300 LABELS desktop
    ENVIRONMENT "${KAVELO_TEST_FOLDERS}")

  add_executable(tray_harness ${CMAKE_CURRENT_LIST_DIR}/tray_harness.cpp)
  target_link_libraries(tray_harness PRIVATE kavelo_app kavelo_linux)
  add_test(NAME shell.tray_host_and_tooltip
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/with_desktop.sh 800x600 $<TARGET_FILE:tray_harness> ${CMAKE_CURRENT_BINARY_DIR}/tray_icons)
  set_tests_properties(shell.tray_host_and_tooltip PROPERTIES TIMEOUT 120 LABELS desktop)

  add_executable(shortcut_harness ${CMAKE_CURRENT_LIST_DIR}/shortcut_harness.cpp)
  target_link_libraries(shortcut_harness PRIVATE kavelo_app kavelo_linux)
  add_test(NAME shell.shortcut_keys_grab
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/with_desktop.sh 800x600 $<TARGET_FILE:shortcut_harness>
      ${PROJECT_SOURCE_DIR}/ui/src/settings/shortcut-keys.json)
  set_tests_properties(shell.shortcut_keys_grab PROPERTIES TIMEOUT 180 LABELS desktop)

  add_executable(resize_harness ${CMAKE_CURRENT_LIST_DIR}/resize_harness.cpp)
  target_link_libraries(resize_harness PRIVATE kavelo_app kavelo_linux)
  add_test(NAME shell.main_window_resize_grips
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/with_desktop.sh 1600x900 $<TARGET_FILE:resize_harness>)
  set_tests_properties(shell.main_window_resize_grips PROPERTIES TIMEOUT 180 LABELS desktop)

  # The single-instance guard and the URL opener on a real desktop.
  add_executable(linux_desktop_services_test ${CMAKE_CURRENT_LIST_DIR}/desktop_services_test.cpp)
  target_link_libraries(linux_desktop_services_test PRIVATE kavelo_linux GTest::gtest GTest::gtest_main)
  add_test(NAME shell.desktop_services
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/with_desktop.sh 640x480 $<TARGET_FILE:linux_desktop_services_test>)
  set_tests_properties(shell.desktop_services PROPERTIES TIMEOUT 90 LABELS desktop)

  add_test(NAME shell.program_end_to_end
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/kavelo_e2e.sh $<TARGET_FILE:kavelo> $<TARGET_FILE:x11_test_helper>)
  set_tests_properties(shell.program_end_to_end PROPERTIES TIMEOUT 240 LABELS desktop RESOURCE_LOCK link_ports)
endif()

# Bridge-facing readers under libFuzzer: whole bridge messages, command
# arguments, asset addresses, shortcut texts.
if(KAVELO_FUZZ)
  add_executable(bridge_input_fuzz ${CMAKE_CURRENT_LIST_DIR}/bridge_input_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/app/command_args.cpp
    ${PROJECT_SOURCE_DIR}/src/shell/bridge.cpp
    ${PROJECT_SOURCE_DIR}/src/shell/asset_server.cpp
    ${PROJECT_SOURCE_DIR}/src/app/hotkey.cpp)
  target_link_libraries(bridge_input_fuzz PRIVATE kavelo_app)
  target_compile_options(bridge_input_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(bridge_input_fuzz PRIVATE -fsanitize=fuzzer)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/bridge_input_corpus)
  add_test(NAME fuzz.bridge_input
           COMMAND bridge_input_fuzz -max_total_time=20 -rss_limit_mb=2048 -max_len=4096
                   ${CMAKE_CURRENT_BINARY_DIR}/bridge_input_corpus ${CMAKE_CURRENT_LIST_DIR}/bridge_input_corpus)
  set_tests_properties(fuzz.bridge_input PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

# What the X11 window system keeps of the windows it watches: plain logic,
# so it runs with the unit tests (and under the sanitizers).
if(NOT WIN32)
  add_executable(x11_window_facts_test ${CMAKE_CURRENT_LIST_DIR}/window_facts_test.cpp
    ${PROJECT_SOURCE_DIR}/src/backends/linux/window_facts_linux.cpp)
  target_link_libraries(x11_window_facts_test PRIVATE kavelo_platform GTest::gtest GTest::gtest_main)
  gtest_discover_tests(x11_window_facts_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit TIMEOUT 30)
endif()
