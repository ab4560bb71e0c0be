# Capture tests beyond the unit tests.

# The code under test is compiled into each fuzz target, so that the fuzzer
# sees its coverage; the library beside it is built without that.
if(KAVELO_FUZZ)
  add_executable(image_decode_fuzz ${CMAKE_CURRENT_LIST_DIR}/image_decode_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/capture/image_decode.cpp)
  target_link_libraries(image_decode_fuzz PRIVATE kavelo_capture)
  target_compile_options(image_decode_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(image_decode_fuzz PRIVATE -fsanitize=fuzzer)
  # New inputs go to the build tree; the seeds in the source tree stay as they are.
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/image_decode_corpus)
  add_test(NAME fuzz.image_decode
           COMMAND image_decode_fuzz -max_total_time=20 -rss_limit_mb=2048 -max_len=65536
                   ${CMAKE_CURRENT_BINARY_DIR}/image_decode_corpus ${CMAKE_CURRENT_LIST_DIR}/fuzz_corpus/image_decode)
  set_tests_properties(fuzz.image_decode PROPERTIES LABELS fuzz TIMEOUT 120)

  add_executable(detect_fuzz ${CMAKE_CURRENT_LIST_DIR}/detect_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/capture/detect.cpp)
  # The detection compares on every pixel: tracing those comparisons took half
  # of each run and guides nothing (loop bounds, and floats it cannot trace).
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/capture/detect.cpp PROPERTIES
                              COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
  target_link_libraries(detect_fuzz PRIVATE kavelo_capture)
  # Optimised as libFuzzer advises: unoptimised, the detection's per-pixel
  # loops made each run about four times longer.
  target_compile_options(detect_fuzz PRIVATE -fsanitize=fuzzer -O1)
  target_link_options(detect_fuzz PRIVATE -fsanitize=fuzzer)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/detect_corpus)
  # The target builds its picture from the first bytes and reads grey levels
  # from the rest: a few hundred are all a picture of its largest size uses.
  add_test(NAME fuzz.detect COMMAND detect_fuzz -max_total_time=20 -rss_limit_mb=2048 -max_len=256
                                    ${CMAKE_CURRENT_BINARY_DIR}/detect_corpus ${CMAKE_CURRENT_LIST_DIR}/fuzz_corpus/detect)
  set_tests_properties(fuzz.detect PROPERTIES LABELS fuzz TIMEOUT 120)
endif()
