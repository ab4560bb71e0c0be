# The Linux known folders use POSIX only, so the unit tests can check them
# without the desktop stack.
if(WIN32)
  target_link_libraries(kavelo_unit_tests PRIVATE kavelo_windows)
else()
  target_sources(kavelo_unit_tests PRIVATE
    ${PROJECT_SOURCE_DIR}/src/backends/linux/known_folders_linux.cpp)
endif()

# The record reader under libFuzzer. The reader's own sources are compiled into
# the target so that the fuzzer sees their coverage.
if(KAVELO_FUZZ)
  add_executable(records_fuzz ${CMAKE_CURRENT_LIST_DIR}/records_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/base/record_node.cpp
    ${PROJECT_SOURCE_DIR}/src/base/record_reader.cpp
    ${PROJECT_SOURCE_DIR}/src/base/record_writer.cpp
    ${PROJECT_SOURCE_DIR}/src/sources/settings_file.cpp
    ${PROJECT_SOURCE_DIR}/src/base/source_json.cpp)
  target_link_libraries(records_fuzz PRIVATE kavelo_sources)
  target_compile_options(records_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(records_fuzz PRIVATE -fsanitize=fuzzer)
  # New inputs go to the build tree; the seeds in the source tree stay as they are.
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/records_corpus)
  add_test(NAME fuzz.records
           COMMAND records_fuzz -max_total_time=20 -rss_limit_mb=2048 -max_len=8192
                   ${CMAKE_CURRENT_BINARY_DIR}/records_corpus ${CMAKE_CURRENT_LIST_DIR}/records_corpus)
  set_tests_properties(fuzz.records PROPERTIES LABELS fuzz TIMEOUT 120)
endif()
