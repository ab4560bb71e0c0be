# The credential store against a real Secret Service (needs the desktop stack,
# D-Bus and gnome-keyring).
if(NOT KAVELO_UNIT_ONLY)
  add_executable(kavelo_keyring_check ${CMAKE_CURRENT_LIST_DIR}/keyring/secret_store_check.cpp)
  target_link_libraries(kavelo_keyring_check PRIVATE kavelo_linux kavelo_core GTest::gtest GTest::gtest_main)
  add_test(NAME api.keyring.secret_service
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/keyring/run_keyring_check.sh $<TARGET_FILE:kavelo_keyring_check>)
  set_tests_properties(api.keyring.secret_service PROPERTIES TIMEOUT 60 LABELS integration)
endif()
