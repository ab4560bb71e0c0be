# The developer scripts: starting Kavelo against the local development
# service, what setting up installs and builds for which command, and the
# test run's refusal to go on without a program its tests drive.
if(NOT KAVELO_UNIT_ONLY)
  add_test(NAME scripts.with_dev_service
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/with_dev_service_test.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(scripts.with_dev_service PROPERTIES TIMEOUT 200)
  add_test(NAME scripts.setup_leaves_windows_alone
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/setup_test.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(scripts.setup_leaves_windows_alone PROPERTIES TIMEOUT 60)
  add_test(NAME scripts.missing_test_tools_fail_loudly
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/test_tools_test.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(scripts.missing_test_tools_fail_loudly PROPERTIES TIMEOUT 60)
endif()
