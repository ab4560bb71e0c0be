# Capture tests beyond the unit tests.

if(KAVELO_FUZZ)
  add_executable(image_decode_fuzz ${CMAKE_CURRENT_LIST_DIR}/image_decode_fuzz.cpp)
  target_link_libraries(image_decode_fuzz PRIVATE kavelo_capture)
  target_compile_options(image_decode_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(image_decode_fuzz PRIVATE -fsanitize=fuzzer)
  # New inputs go to the build tree; the seeds in the source tree stay as they are.
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/image_decode_corpus)
  add_test(NAME fuzz.image_decode
           COMMAND image_decode_fuzz -max_total_time=20 -rss_limit_mb=2048 -max_len=65536
                   ${CMAKE_CURRENT_BINARY_DIR}/image_decode_corpus ${CMAKE_CURRENT_LIST_DIR}/fuzz_corpus)
  set_tests_properties(fuzz.image_decode PROPERTIES LABELS fuzz TIMEOUT 120)

  add_executable(detect_fuzz ${CMAKE_CURRENT_LIST_DIR}/detect_fuzz.cpp)
  target_link_libraries(detect_fuzz PRIVATE kavelo_capture)
  target_compile_options(detect_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(detect_fuzz PRIVATE -fsanitize=fuzzer)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/detect_corpus)
  add_test(NAME fuzz.detect COMMAND detect_fuzz -max_total_time=20 -rss_limit_mb=2048 -max_len=4096
                                    ${CMAKE_CURRENT_BINARY_DIR}/detect_corpus)
  set_tests_properties(fuzz.detect PROPERTIES LABELS fuzz TIMEOUT 120)
endif()
