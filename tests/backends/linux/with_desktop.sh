#!/usr/bin/env bash
# Runs a command on a private Xvfb display (the server picks a free display
# number itself, so parallel tests cannot collide; -noreset: no server reset
# when the last client leaves, so short-lived clients never race it) and a
# private session bus,
# then stops both.
#   with_desktop.sh <width>x<height> <command> [args...]
set -euo pipefail
size="$1"
shift
dir="$(mktemp -d "${TMPDIR:-/tmp}/kavelo-x.XXXXXX")"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
cleanup() { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT
for _ in $(seq 1 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
[ -s "$dir/display" ] || { echo "Xvfb did not start"; cat "$dir/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$dir/display")"
unset DBUS_SESSION_BUS_ADDRESS
export NO_AT_BRIDGE=1  # no accessibility bus to start and leave behind
# WebKit's sandbox and compositing do not work as root under Xvfb: test only.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export GTK_A11Y=none
rc=0
dbus-run-session --config-file="$here/session-bus.conf" -- "$@" || rc=$?
if [ "$rc" != 0 ]; then echo "--- Xvfb log"; cat "$dir/xvfb.log"; fi
exit "$rc"
