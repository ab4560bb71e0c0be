# The headless link driver (needs the Linux known folders, so the desktop build only).
if(NOT KAVELO_UNIT_ONLY)
  add_executable(link_harness ${CMAKE_CURRENT_LIST_DIR}/link_harness.cpp)
  target_link_libraries(link_harness PRIVATE kavelo_app kavelo_fake kavelo_linux)
endif()
