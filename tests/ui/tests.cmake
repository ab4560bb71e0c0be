# The page's own suites, run through npm in ui/: unit tests of its logic,
# a type check, and flows in headless Chromium against the production build.
if(NOT KAVELO_UNIT_ONLY)
  find_program(KAVELO_NPM npm REQUIRED)
  set(KAVELO_UI_DIR ${PROJECT_SOURCE_DIR}/ui)
  foreach(suite unit e2e)
    add_test(NAME ui_${suite} COMMAND ${KAVELO_NPM} run --silent test:${suite} -- --reporter=default --no-color
      WORKING_DIRECTORY ${KAVELO_UI_DIR})
    set_tests_properties(ui_${suite} PROPERTIES LABELS ui TIMEOUT 600)
  endforeach()
  # Its three Chromium workers count as three of the test run's slots.
  set_tests_properties(ui_e2e PROPERTIES PROCESSORS 3)
  # The flows test the very files the program embeds when it builds them.
  # They serve it with the program's own policy, written at build time.
  if(DEFINED KAVELO_UI_DIST)
    set_tests_properties(ui_e2e PROPERTIES
      ENVIRONMENT "KAVELO_UI_DIST=${KAVELO_UI_DIST};KAVELO_PAGE_POLICY=${KAVELO_PAGE_POLICY}")
  endif()
  # The page in the real program under its own Xvfb; it starts the link.
  if(TARGET kavelo)
    add_test(NAME ui_real_shell COMMAND ${PROJECT_SOURCE_DIR}/tests/backends/linux/with_desktop.sh 1600x1000
      ${CMAKE_CURRENT_LIST_DIR}/real_shell.sh $<TARGET_FILE:kavelo> ${PROJECT_SOURCE_DIR}/test-artifacts)
    set_tests_properties(ui_real_shell PROPERTIES LABELS ui TIMEOUT 120 RESOURCE_LOCK link_ports)
  endif()
  add_test(NAME ui_typecheck COMMAND ${KAVELO_NPM} run --silent typecheck WORKING_DIRECTORY ${KAVELO_UI_DIR})
  set_tests_properties(ui_typecheck PROPERTIES LABELS ui TIMEOUT 300)
endif()
