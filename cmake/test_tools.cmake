# Programs the tests drive (Blender, ruby, python3), found once at configure
# time. With KAVELO_REQUIRE_TEST_TOOLS (scripts/test sets it) a missing one
# fails the configure, so a run never passes having tested less; without it
# the tests that need the program are left out, with a note.
option(KAVELO_REQUIRE_TEST_TOOLS "Fail the configure when a program the tests drive is missing" OFF)

# kavelo_find_test_tool(<variable> <program> <the tests that need it> [find_program options...])
function(kavelo_find_test_tool variable program purpose)
  find_program(${variable} NAMES ${program} ${ARGN})
  if(NOT ${variable})
    if(KAVELO_REQUIRE_TEST_TOOLS)
      message(FATAL_ERROR "${program} was not found; ${purpose} need it (scripts/setup installs it)")
    endif()
    message(STATUS "${program} was not found: ${purpose} are left out")
  endif()
endfunction()
