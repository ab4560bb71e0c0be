# The Linux known folders use POSIX only, so the unit tests can check them
# without the desktop stack.
target_sources(kavelo_unit_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/src/platform/linux/known_folders_linux.cpp)
