#!/usr/bin/env bash
# The real program under its own Xvfb and session bus: the main window with
# the page, the capture bar's geometry, the capture shortcut, closing to the
# tray, a second launch, and quitting (with and without a tray host).
#   kavelo_e2e.sh <kavelo> <x11_test_helper>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [ "${1:-}" != "--inner" ]; then
  work="$(mktemp -d "${TMPDIR:-/tmp}/kavelo-e2e.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  export KAVELO_E2E_WORK="$work"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME/Kavelo"
  export KAVELO_TEST_ARTIFACTS="${KAVELO_TEST_ARTIFACTS:-$here/../../../test-artifacts}"
  mkdir -p "$KAVELO_TEST_ARTIFACTS"
  export KAVELO_TEST_HOOKS=1
  timeout 200 "$here/with_desktop.sh" 1600x900 "$0" --inner "$@"
  exit
fi
shift
kavelo="$1"
helper="$2"
work="$KAVELO_E2E_WORK"
data="$XDG_CONFIG_HOME/Kavelo"
log="$work/kavelo.log"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

fail() { echo "FAIL: $*"; echo "--- program log"; cat "$log" 2>/dev/null || true; exit 1; }
# Polls a condition for up to 20 s.
wait_for() { for _ in $(seq 1 200); do if eval "$1"; then return 0; fi; sleep 0.1; done; return 1; }
# The id of the top-level window whose title is exactly $1.
# (Windows come and go while the program starts: a failed query is retried.)
winid() { { xwininfo -root -tree 2>/dev/null || true; } | grep -F "\"$1\": (" | awk '{print $1}' | head -n1 || true; }
field() { { xwininfo -id "$1" 2>/dev/null || true; } | sed -n "s/^ *$2: *//p"; }
viewable() { [ "$(field "$1" 'Map State')" = "IsViewable" ]; }

echo '{"miniBar": true, "hotkey": "Ctrl+Alt+G"}' > "$data/settings.json"

echo "== start"
"$kavelo" >"$log" 2>&1 &
pid=$!
pids+=("$pid")
wait_for '[ -n "$(winid Kavelo)" ]' || fail "no main window"
main="$(winid Kavelo)"
wait_for 'viewable "$main"' || fail "main window not shown"
[ "$(field "$main" Width)" = 1280 ] && [ "$(field "$main" Height)" = 800 ] || fail "main window is not 1280 x 800"

echo "== capture bar"
wait_for '[ -n "$(winid "Kavelo capture")" ]' || fail "no capture bar with miniBar true"
bar="$(winid "Kavelo capture")"
[ "$(field "$bar" Width)" = 318 ] && [ "$(field "$bar" Height)" = 46 ] || fail "capture bar is not 318 x 46"
# Top centre of the 1600 px screen, 6 px down: (1600 - 318) / 2 = 641.
[ "$(field "$bar" 'Absolute upper-left X')" = 641 ] || fail "capture bar x is $(field "$bar" 'Absolute upper-left X')"
[ "$(field "$bar" 'Absolute upper-left Y')" = 6 ] || fail "capture bar y is $(field "$bar" 'Absolute upper-left Y')"

echo "== page"
shot="$KAVELO_TEST_ARTIFACTS/main-window.png"
# The page has drawn once the window holds more than its plain background.
painted() { import -window "$main" "$shot" 2>/dev/null && [ "$(convert "$shot" -format %k info:)" -gt 8 ]; }
wait_for painted || fail "the page did not draw in the main window"
bar_painted() { import -window "$bar" "$work/bar.png" 2>/dev/null && [ "$(convert "$work/bar.png" -format %k info:)" -gt 8 ]; }
wait_for bar_painted || fail "the page did not draw in the capture bar"

echo "== drag region"
# A press on the capture bar's drag region and a move carry the window along.
xdotool mousemove 646 29 mousedown 1
sleep 0.3
xdotool mousemove_relative --sync 100 50
sleep 0.2
xdotool mousemove_relative 20 10
sleep 0.2
xdotool mouseup 1
wait_for '[ "$(field "$bar" "Absolute upper-left X")" = 761 ] && [ "$(field "$bar" "Absolute upper-left Y")" = 66 ]' \
  || fail "dragging the capture bar left it at $(field "$bar" 'Absolute upper-left X'),$(field "$bar" 'Absolute upper-left Y')"

echo "== the page's process ends"
# Both windows' pages share one web process; each page is loaded again when
# it dies.
renderers() { pgrep -P "$pid" -f WebKitWebProcess || true; }
wait_for '[ "$(renderers | wc -l)" -ge 1 ]' || fail "no web process found"
[ "$(renderers | wc -l)" = 1 ] || fail "the pages run in $(renderers | wc -l) web processes, not one"
before="$(renderers | sort)"
kill -9 $before
wait_for 'grep -q "the page of the main window ended; loading it again" "$log"' || fail "the main page was not reloaded"
wait_for 'grep -q "the page of the minibar window ended; loading it again" "$log"' || fail "the bar's page was not reloaded"
wait_for painted || fail "the reloaded page did not draw"
wait_for bar_painted || fail "the reloaded capture bar did not draw"

echo "== shortcut"
xdotool key ctrl+alt+g
wait_for 'grep -q -e "event capture-started" -e "event capture-error" "$log"' \
  || fail "the capture shortcut did not start a capture"

echo "== close to the tray, second launch"
"$helper" tray-owner 120 >"$work/tray.out" &
pids+=("$!")
wait_for 'grep -q ready "$work/tray.out"' || fail "no tray stand-in"
"$helper" close "$main"
wait_for '! viewable "$main"' || fail "closing the main window did not hide it"
kill -0 "$pid" || fail "closing the main window ended the program"
timeout 20 "$kavelo" >>"$work/second.log" 2>&1 || fail "the second launch did not exit with 0"
wait_for 'viewable "$main"' || fail "a second launch did not show the main window"
kill -0 "$pid" || fail "the first instance ended"
import -window "$main" "$shot"  # the artefact: the page as it stands after a while

echo "== quit from the tray"
[ -f "$data/hub.json" ] || fail "hub.json was not written while the program runs"
timeout 20 "$kavelo" --tray-item quit || fail "the hand-over to quit failed"
rc=0
timeout 20 tail --pid="$pid" -f /dev/null || fail "Quit Kavelo did not end the program"
wait "$pid" || rc=$?
[ "$rc" = 0 ] || fail "Quit Kavelo exited with $rc"
[ ! -e "$data/hub.json" ] || fail "hub.json is still there after quitting"

echo "== shortcut held by another program; no tray host: closing quits"
kill "${pids[1]}" 2>/dev/null || true
wait "${pids[1]}" 2>/dev/null || true
"$helper" grab-ctrl-alt-g 60 >"$work/grab.out" &
grabber=$!
wait_for 'grep -q ready "$work/grab.out"' || fail "no key grab stand-in"
log="$work/kavelo2.log"
"$kavelo" >"$log" 2>&1 &
pid=$!
pids=("$pid" "$grabber")
wait_for '[ -n "$(winid Kavelo)" ] && viewable "$(winid Kavelo)"' || fail "no main window on the second start"
wait_for 'grep -q "Couldn.t use Ctrl+Alt+G as the capture shortcut: another program already uses this shortcut" "$log"' \
  || fail "a shortcut held elsewhere was not reported"
"$helper" close "$(winid Kavelo)"
timeout 20 tail --pid="$pid" -f /dev/null || fail "closing without a tray host did not end the program"
rc=0
wait "$pid" || rc=$?
[ "$rc" = 0 ] || fail "closing without a tray host exited with $rc"
echo "PASS"
