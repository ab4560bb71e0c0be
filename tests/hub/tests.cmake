# The link driven end to end by scripted connector processes, and fuzzing of
# what it reads from outside.
if(WIN32)
  # The same scenarios against the Windows link harness under Wine; the
  # connectors stay on the build machine and reach it over loopback.
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" emulator)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/link_harness_wine.sh
       CONTENT "#!/bin/sh\nexec \"${emulator}\" \"$<TARGET_FILE:link_harness>\" \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  foreach(case capture views fail unsolicited)
    add_test(NAME windows.hub.connector_script.${case}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/connector_script_test.py
              ${CMAKE_CURRENT_BINARY_DIR}/link_harness_wine.sh ${CMAKE_CURRENT_LIST_DIR}/fake_connector.py ${case})
    set_tests_properties(windows.hub.connector_script.${case} PROPERTIES
      TIMEOUT 180 LABELS integration FIXTURES_REQUIRED wine ENVIRONMENT KAVELO_HARNESS_PLATFORM=windows)
  endforeach()
elseif(NOT KAVELO_UNIT_ONLY)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  foreach(case capture views fail unsolicited)
    add_test(NAME hub.connector_script.${case}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/connector_script_test.py
              $<TARGET_FILE:link_harness> ${CMAKE_CURRENT_LIST_DIR}/fake_connector.py ${case})
    set_tests_properties(hub.connector_script.${case} PROPERTIES TIMEOUT 180 LABELS integration)
  endforeach()

  # The program's own port range: 47816 taken, then all 24 taken.
  add_executable(link_port_range_test ${CMAKE_CURRENT_LIST_DIR}/link_port_range.cpp)
  target_link_libraries(link_port_range_test PRIVATE kavelo_app GTest::gtest GTest::gtest_main)
  add_test(NAME hub.port_range COMMAND link_port_range_test)
  set_tests_properties(hub.port_range PROPERTIES RESOURCE_LOCK link_ports TIMEOUT 120 LABELS integration)
endif()

# The query decoding and the hello reader under libFuzzer; their sources are
# compiled into each target so that the fuzzer sees their coverage.
if(KAVELO_FUZZ)
  foreach(target query hello)
    add_executable(link_${target}_fuzz ${CMAKE_CURRENT_LIST_DIR}/${target}_fuzz.cpp
      ${PROJECT_SOURCE_DIR}/src/hub/${target}.cpp)
    target_link_libraries(link_${target}_fuzz PRIVATE kavelo_hub)
    target_compile_options(link_${target}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(link_${target}_fuzz PRIVATE -fsanitize=fuzzer)
    # New inputs go to the build tree; the seeds in the source tree stay as they are.
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/link_${target}_corpus)
    add_test(NAME fuzz.link_${target}
             COMMAND link_${target}_fuzz -max_total_time=20 -rss_limit_mb=2048 -max_len=4096
                     ${CMAKE_CURRENT_BINARY_DIR}/link_${target}_corpus ${CMAKE_CURRENT_LIST_DIR}/fuzz_corpus/${target})
    set_tests_properties(fuzz.link_${target} PROPERTIES LABELS fuzz TIMEOUT 120)
  endforeach()
  # Decoding ends in the UTF-8 repair.
  target_sources(link_query_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src/base/utf8.cpp)
endif()
