# Connector files: each language's own syntax check where the language runs
# here (MAXScript has no checker outside 3ds Max).
find_program(KAVELO_RUBY ruby)
find_program(KAVELO_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(KAVELO_RUBY)
  file(GLOB_RECURSE KAVELO_RUBY_CONNECTOR_FILES ${PROJECT_SOURCE_DIR}/connectors/*.rb)
  foreach(f ${KAVELO_RUBY_CONNECTOR_FILES})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
    add_test(NAME "connectors.syntax.${rel}" COMMAND ${KAVELO_RUBY} -c ${f})
  endforeach()
endif()
if(KAVELO_PYTHON3)
  file(GLOB_RECURSE KAVELO_PY_CONNECTOR_FILES ${PROJECT_SOURCE_DIR}/connectors/*.py)
  foreach(f ${KAVELO_PY_CONNECTOR_FILES})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
    add_test(NAME "connectors.syntax.${rel}"
      COMMAND ${KAVELO_PYTHON3} -c "import sys; compile(open(sys.argv[1], 'rb').read(), sys.argv[1], 'exec')" ${f})
  endforeach()
endif()
