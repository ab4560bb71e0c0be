# The credential store against a real Secret Service (needs the desktop stack,
# D-Bus and gnome-keyring).
if(NOT KAVELO_UNIT_ONLY)
  add_executable(kavelo_keyring_check ${CMAKE_CURRENT_LIST_DIR}/keyring/secret_store_check.cpp)
  target_link_libraries(kavelo_keyring_check PRIVATE kavelo_app kavelo_linux GTest::gtest GTest::gtest_main)
  target_include_directories(kavelo_keyring_check PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME api.keyring.secret_service
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/keyring/run_keyring_check.sh $<TARGET_FILE:kavelo_keyring_check>)
  set_tests_properties(api.keyring.secret_service PROPERTIES TIMEOUT 60 LABELS integration)
endif()

# Fuzzing of the reply and sign-in readers. The service client's sources are
# compiled into the target so that the fuzzer sees their coverage.
if(KAVELO_FUZZ)
  # The client itself; the command bodies beside it need the layers below.
  set(KAVELO_API_SOURCES)
  foreach(name api_client creds http_client json_util service_config system_trust_posix)
    list(APPEND KAVELO_API_SOURCES ${PROJECT_SOURCE_DIR}/src/api/${name}.cpp)
  endforeach()
  add_executable(kavelo_fuzz_service_reply ${CMAKE_CURRENT_LIST_DIR}/fuzz/service_reply_fuzz.cpp
                 ${KAVELO_API_SOURCES} ${PROJECT_SOURCE_DIR}/src/base/log.cpp
                 ${PROJECT_SOURCE_DIR}/src/base/process_age_posix.cpp ${PROJECT_SOURCE_DIR}/src/base/c_file_posix.cpp
                 ${PROJECT_SOURCE_DIR}/src/base/utf8.cpp ${PROJECT_SOURCE_DIR}/src/base/path_utf8.cpp)
  target_include_directories(kavelo_fuzz_service_reply PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(kavelo_fuzz_service_reply PRIVATE -fsanitize=fuzzer)
  target_link_options(kavelo_fuzz_service_reply PRIVATE -fsanitize=fuzzer)
  target_link_libraries(kavelo_fuzz_service_reply PRIVATE
    nlohmann_json::nlohmann_json CURL::libcurl OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
  # New inputs go to the build tree; the seeds in the source tree stay as they are.
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/service_reply_corpus)
  add_test(NAME api.fuzz.service_reply
           COMMAND kavelo_fuzz_service_reply -max_total_time=20 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=0
                   ${CMAKE_CURRENT_BINARY_DIR}/service_reply_corpus ${CMAKE_CURRENT_LIST_DIR}/fuzz/service_reply_corpus)
  set_tests_properties(api.fuzz.service_reply PROPERTIES TIMEOUT 120 LABELS fuzz)
endif()

# The Windows client's trust (Windows builds): the cross-built libraries name
# no build-machine folder, and under Wine an authority or an openssl.cnf
# planted where they used to look is neither trusted nor loaded.
if(WIN32)
  add_executable(tls_trust_probe ${CMAKE_CURRENT_LIST_DIR}/tls_trust_probe.cpp)
  target_link_libraries(tls_trust_probe PRIVATE kavelo_api)
  add_library(planted_module MODULE ${CMAKE_CURRENT_LIST_DIR}/planted_module.c)
  target_link_options(planted_module PRIVATE -static)
  set(KAVELO_PLANTED_TRUST_TEST ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/planted_trust_test.py
      ${PROJECT_SOURCE_DIR}/scripts/wine-run ${CMAKE_BINARY_DIR}/planted-trust-test
      $<TARGET_FILE:tls_trust_probe> $<TARGET_FILE:planted_module> ${KAVELO_WINDOWS_DEPS})
  add_test(NAME windows.tls.library_folders COMMAND ${KAVELO_PLANTED_TRUST_TEST} LibraryFolders)
  set_tests_properties(windows.tls.library_folders PROPERTIES LABELS unit TIMEOUT 60)
  add_test(NAME windows.tls.planted_trust COMMAND ${KAVELO_PLANTED_TRUST_TEST} PlantedTrust)
  set_tests_properties(windows.tls.planted_trust PROPERTIES LABELS e2e TIMEOUT 300)
endif()

# The launcher that starts the Windows tests' services leaves none behind to
# hold the test runner's output open.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME api.service_launcher COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/service_launcher_test.py)
set_tests_properties(api.service_launcher PROPERTIES LABELS unit TIMEOUT 60)
