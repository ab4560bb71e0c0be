#!/usr/bin/env bash
# A program the tests drive that is missing fails loudly where scripts/test
# asks for it (KAVELO_REQUIRE_TEST_TOOLS): the configure stops and names it;
# without that, its tests are left out with a note. And the build's own test
# registrations find each program either REQUIRED or through that helper, so
# none can quietly drop its tests.
#   test_tools_test.sh <source folder>
set -euo pipefail
top="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/kavelo-test-tools.XXXXXX")"
trap 'rm -rf "$work"' EXIT

failures=0
check() {
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(test_tools_fixture NONE)
include("$top/cmake/test_tools.cmake")
kavelo_find_test_tool(FIXTURE_TOOL \${FIXTURE_PROGRAM} "the fixture's tests")
CMAKE
configure() {  # build-folder program require
  cmake -S "$work/project" -B "$work/$1" -DFIXTURE_PROGRAM="$2" -DKAVELO_REQUIRE_TEST_TOOLS="$3" \
    >"$work/$1.log" 2>&1
}
missing=kavelo-no-such-program
check "required and missing: the configure fails" eval "! configure required $missing ON"
check "... naming the program" grep -q "$missing was not found; the fixture's tests need it" "$work/required.log"
check "not required and missing: the configure goes on" configure optional $missing OFF
check "... with a note" grep -q "$missing was not found: the fixture's tests are left out" "$work/optional.log"
check "required and there: the configure goes on" configure present sh ON

# Every find_program of the test and tool registrations: REQUIRED, or none.
quiet_finds() {
  grep -n 'find_program(' "$top"/tests/CMakeLists.txt "$top"/tests/*/tests.cmake "$top"/tools/*.cmake |
    grep -v REQUIRED || true
}
check "test registrations find programs REQUIRED or through kavelo_find_test_tool" test -z "$(quiet_finds)"
quiet_finds

[ $failures -eq 0 ]
