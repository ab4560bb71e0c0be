# The whole program under its own Xvfb, session bus and keyring, against the
# local rendering service: sign in with a key, capture, render, see the render.
# fake_modeller comes from tools/capture_tools.cmake, read after the tests.
if(NOT KAVELO_UNIT_ONLY AND TARGET kavelo)
  add_test(NAME whole_program.sign_in_capture_render
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/whole_program.sh $<TARGET_FILE:kavelo> $<TARGET_FILE:fake_modeller>
            ${PROJECT_SOURCE_DIR}/tools/service/render_service.py ${PROJECT_SOURCE_DIR}/test-artifacts)
  set_tests_properties(whole_program.sign_in_capture_render PROPERTIES
    LABELS desktop TIMEOUT 320 RESOURCE_LOCK link_ports)
endif()
