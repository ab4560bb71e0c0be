#!/usr/bin/env bash
# scripts/setup and scripts/run leave the Windows build alone unless asked:
# `setup` neither asks for the Windows packages nor builds the cross-built
# libraries, `setup --windows` does both, and `run` asks setup for the Linux
# side only and builds just the program. Copies of the scripts run against
# stand-ins for dpkg-query, apt-get, windows-deps, dotnet-restore and cmake.
#   setup_test.sh <source folder>
set -euo pipefail
top="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/kavelo-setup.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/copy/scripts"
cp "$top/scripts/setup" "$top/scripts/run" "$top/scripts/debian-packages.txt" "$top/scripts/windows-packages.txt" \
  "$work/copy/scripts/"
export CALLS="$work/calls"

# Every package is installed; anything that would install or build notes it.
stub() { printf '#!/usr/bin/env bash\n%s\n' "$2" >"$1" && chmod +x "$1"; }
stub "$work/bin/dpkg-query" 'echo "query ${@: -1}" >>"$CALLS"; printf "install ok installed"'
stub "$work/bin/apt-get" 'echo "apt-get $*" >>"$CALLS"; exit 1'
stub "$work/bin/sudo" '"$@"'
stub "$work/bin/node" 'exit 0'
stub "$work/copy/scripts/windows-deps" 'echo "windows-deps $*" >>"$CALLS"; echo /nowhere'
stub "$work/copy/scripts/dotnet-restore" 'echo "dotnet-restore $*" >>"$CALLS"'
export PATH="$work/bin:$PATH"

failures=0
check() {
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
called() { grep -qx -- "$1" "$CALLS"; }
not_called() { ! grep -q -- "$1" "$CALLS"; }
# The Windows build's own packages, those the Linux side does not list too.
windows_only=$(grep -vxF -f <(grep -v -e '^#' -e '^$' "$top/scripts/debian-packages.txt") \
                 <(grep -v -e '^#' -e '^$' "$top/scripts/windows-packages.txt"))
queried_none_of() { local p; for p in $1; do ! called "query $p" || return 1; done; }
queried_all_of() { local p; for p in $1; do called "query $p" || return 1; done; }

: >"$CALLS"
check "setup succeeds" "$work/copy/scripts/setup"
check "setup builds no Windows libraries" not_called windows-deps
check "setup asks for no Windows package" queried_none_of "$windows_only"
check "setup asks for the Linux packages" queried_all_of "cmake libwebkit2gtk-4.1-dev"
check "setup installs nothing already there" not_called apt-get

: >"$CALLS"
check "setup --windows succeeds" "$work/copy/scripts/setup" --windows
check "setup --windows builds the Windows libraries" called "windows-deps "
check "setup --windows asks for the Windows packages" queried_all_of "$windows_only"

check "setup refuses an unknown option" test "$("$work/copy/scripts/setup" --bogus 2>/dev/null; echo $?)" = 2

# scripts/run, with setup and cmake standing in: the configure leaves a cache
# that names a service, so run starts the program straight away.
: >"$CALLS"
stub "$work/copy/scripts/setup" 'echo "setup $*" >>"$CALLS"'
stub "$work/bin/cmake" 'echo "cmake $*" >>"$CALLS"
mkdir -p build && echo "KAVELO_SERVICE_BASE_URL:STRING=https://service.invalid" >build/CMakeCache.txt'
mkdir -p "$work/copy/build"
stub "$work/copy/build/kavelo" 'echo "kavelo $*" >>"$CALLS"'
check "run succeeds" "$work/copy/scripts/run" --flag
check "run asks setup for the Linux side only" called "setup "
check "run builds the program and its connector files only" \
  grep -qE -- "^cmake --build build .*--target kavelo kavelo_connector_files$" "$CALLS"
check "run starts the program" called "kavelo --flag"

[ $failures -eq 0 ] || { echo "--- calls:"; cat "$CALLS"; exit 1; }
