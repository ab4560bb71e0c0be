# The headless link driver, with the platform's own known folders (so the
# desktop build only on Linux; the Windows build has them in its backend).
if(WIN32)
  add_executable(link_harness ${CMAKE_CURRENT_LIST_DIR}/link_harness.cpp)
  target_link_libraries(link_harness PRIVATE kavelo_app kavelo_fake kavelo_windows)
elseif(NOT KAVELO_UNIT_ONLY)
  add_executable(link_harness ${CMAKE_CURRENT_LIST_DIR}/link_harness.cpp)
  target_link_libraries(link_harness PRIVATE kavelo_app kavelo_fake kavelo_linux)
endif()
