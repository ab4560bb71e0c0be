#!/usr/bin/env bash
# The whole program as a user meets it: kavelo under its own Xvfb and session
# bus, with a real unlocked keyring, against the local HTTPS rendering
# service. A user signs in with an API key on the sign-in screen, works in a
# stand-in modelling program and presses the capture shortcut, writes a prompt
# and presses Ctrl+Enter, and the render shows in the viewer.
# Pass: the service saw the upload and create_design with the typed prompt,
# authorised by the key, the render's version appears under the viewer, and
# the viewer's Render tab shows the very image the service made (closer to it
# than to the capture it was made from).
#   whole_program.sh <kavelo> <fake_modeller> <render_service.py> <default artifacts folder>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [ "${1:-}" != "--inner" ]; then
  work="$(mktemp -d "${TMPDIR:-/tmp}/kavelo-whole.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  export KAVELO_WHOLE_WORK="$work"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
         XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export KAVELO_TEST_ARTIFACTS="${KAVELO_TEST_ARTIFACTS:-$4}"
  rc=0
  timeout 280 "$here/../backends/linux/with_desktop.sh" 1600x1000 "$0" --inner "$@" || rc=$?
  exit "$rc"
fi
shift
kavelo="$1"
modeller_exe="$2"
service_py="$3"
work="$KAVELO_WHOLE_WORK"
artifacts="$KAVELO_TEST_ARTIFACTS/whole-program"
mkdir -p "$artifacts"
rm -f "$artifacts"/*.png
log="$work/kavelo.log"
shot="$work/shot.png"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [ -n "${main:-}" ] && import -window "$main" "$artifacts/failure.png" 2>/dev/null || true
  echo "--- program log"; cat "$log" 2>/dev/null || true
  echo "--- service log"; { grep -v "API key" "$work/service.log" || true; } | tail -n 40
  exit 1
}
# Polls a condition every 0.25 s for up to $2 seconds (20 when not given).
wait_for() {
  local end=$((SECONDS + ${2:-20}))
  while ((SECONDS < end)); do
    if eval "$1"; then return 0; fi
    sleep 0.25
  done
  return 1
}
seen() { grep -q "\[kavelo\] event $1" "$log"; }
count() { grep -c "\[kavelo\] event $1" "$log" || true; }

# ---- the keyring: gnome-keyring on this session bus, unlocked, so storing
# the sign-in never waits on a prompt.
gnome-keyring-daemon --foreground --unlock --components=secrets < <(printf 'whole-program') \
  >"$work/keyring.log" 2>&1 &
pids+=("$!")
keyring_up() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true
}
wait_for keyring_up 30 || fail "the keyring did not start"

# ---- the local service: its first line names its address, authority and a key.
python3 "$service_py" >"$work/service.out" 2>"$work/service.log" &
pids+=("$!")
wait_for '[ -s "$work/service.out" ]' 30 || fail "the local service did not start"
ready() { python3 -c 'import json, sys; print(json.loads(open(sys.argv[1]).readline())[sys.argv[2]])' \
  "$work/service.out" "$1"; }
base_url="$(ready base_url)"
ca_file="$(ready ca_file)"
api_key="$(ready api_key)"
control="$(ready control_token)"
# What the service received, as JSON: {"mcp": [{"tool", "auth", "body"}, ...], ...}.
service_state() {
  curl -sS --max-time 10 --cacert "$ca_file" -H "X-Test-Control: $control" "$base_url/_test/state"
}
# Whether the service saw tool $1 authorised by the API key (and, with $2, with that text in its call).
tool_called() {
  service_state | python3 -c '
import json, sys
tool, text = sys.argv[1], sys.argv[2]
calls = [e for e in json.load(sys.stdin)["mcp"] if e.get("tool") == tool and e.get("auth") == "apikey"]
sys.exit(0 if any(text in e.get("body", "") for e in calls) else 1)' "$1" "${2:-}"
}

# ---- the modelling program: the stand-in's executable carries the name the
# program recognises.
mkdir -p "$work/bin"
ln "$modeller_exe" "$work/bin/3dsmax" 2>/dev/null || cp "$modeller_exe" "$work/bin/3dsmax"
"$work/bin/3dsmax" --at 200,150 --size 1200x750 >"$work/modeller.out" &
pids+=("$!")
wait_for 'grep -q "^viewport" "$work/modeller.out"' 30 || fail "the stand-in modelling program did not start"
modeller="$(awk '/^window/ {print $2}' "$work/modeller.out")"

# ---- start kavelo as a user would, pointed at the local service.
KAVELO_TEST_HOOKS=1 KAVELO_DEV_SERVICE_URL="$base_url" KAVELO_DEV_SERVICE_CA="$ca_file" \
  "$kavelo" >"$log" 2>&1 &
kavelo_pid=$!
pids+=("$kavelo_pid")
alive() { kill -0 "$kavelo_pid" 2>/dev/null || fail "kavelo ended"; }
winid() { { xwininfo -root -tree 2>/dev/null || true; } | grep -F "\"$1\": (" | awk '{print $1}' | head -n1 || true; }
wait_for '[ -n "$(winid Kavelo)" ]' 60 || fail "no main window"
main="$(winid Kavelo)"

snap() { alive; import -window "$main" "$shot" 2>/dev/null; }
# The colour of one pixel of the last snapshot as "r g b".
pixel() {
  convert "$shot" -format "%[fx:int(255*p{$1,$2}.r)] %[fx:int(255*p{$1,$2}.g)] %[fx:int(255*p{$1,$2}.b)]" info:
}
# The page's bronze (buttons): a warm light brown.
bronze_at() {
  local r g b
  read -r r g b < <(pixel "$1" "$2")
  ((r > 170 && r < 225 && g > 135 && g < 180 && b > 80 && b < 125))
}
# Clicks at window coordinates of the main window.
click() { xdotool mousemove --window "$main" "$1" "$2" click 1; }

# ---- 1. sign in with the key. The sign-in screen: a bronze button across
# x 440..840 from y 318; "Use an API key instead" below it.
echo "== sign in with an API key"
sign_in_shown() { snap && bronze_at 460 340 && bronze_at 820 340; }
wait_for sign_in_shown 90 || fail "the main window never showed the sign-in screen"
import -window "$main" "$artifacts/1-sign-in.png"
# In key mode the button's place holds the key field: a dark field, no bronze.
key_mode() { click 640 447; sleep 0.5; snap && ! bronze_at 460 340; }
wait_for key_mode 20 || fail "\"Use an API key instead\" did not show the key field"
# A key typed in full enables Connect (bronze again, below the field).
connect_enabled() { snap && bronze_at 460 395 && bronze_at 820 395; }
# The field has the focus once the window has the keyboard. On a loaded
# machine the keys can arrive before the window has it: then click into the
# field, clear it and type again.
typed=""
for attempt in 1 2 3; do
  xdotool windowfocus --sync "$main" || true
  if [ "$attempt" -gt 1 ]; then
    click 640 340
    sleep 0.3
    xdotool key --clearmodifiers ctrl+a BackSpace
  fi
  xdotool type --delay 15 "$api_key"
  if wait_for connect_enabled 10; then typed=1; break; fi
done
[ -n "$typed" ] || fail "Connect was not enabled after typing the key"
import -window "$main" "$artifacts/2-key-typed.png"
xdotool key Return
wait_for 'seen auth-changed' 30 || fail "signing in with the key did not change the sign-in state"
wait_for 'tool_called get_account' 30 || fail "the service saw no account call with the key"
# The main screen: the bronze Capture button at the top of the left column.
main_shown() { snap && bronze_at 200 150 && bronze_at 200 195; }
wait_for main_shown 30 || fail "the main screen did not follow the sign-in"

# ---- 2. capture: the user clicks into the modelling program and presses
# the shortcut (the default Ctrl+Alt+G).
echo "== capture the modelling program's view"
captured=""
for attempt in 1 2 3; do
  xdotool mousemove 800 500
  xdotool windowraise "$modeller" windowfocus --sync "$modeller" || true
  sleep 1  # the focus reaches the program's tracker on its next look
  before_errors="$(count capture-error)"
  xdotool key ctrl+alt+g
  if wait_for 'seen capture-done || [ "$(count capture-error)" != "$before_errors" ]' 60 && seen capture-done; then
    captured=1
    break
  fi
  echo "capture attempt $attempt did not finish; trying again"
done
[ -n "$captured" ] || fail "the capture shortcut did not capture the modelling program"
sources="$XDG_CONFIG_HOME/Kavelo/sources.json"
# The list is saved off the capture's thread, just after the event.
wait_for '[ -s "$sources" ]' 10 || fail "sources.json was not written after the capture"
capture_file="$(python3 -c '
import json, sys
items = json.load(open(sys.argv[1]))["list"]
assert len(items) == 1 and items[0]["appLabel"] == "3ds Max", items
print(items[0]["path"])' "$sources")" || fail "sources.json does not hold the one capture of the program"
[ -s "$capture_file" ] || fail "the capture's picture is missing"

# ---- 3. render from the prompt panel with Ctrl+Enter.
echo "== render"
prompt="warm oak floor and soft daylight through linen"
xdotool windowraise "$main" windowfocus --sync "$main" || true
# The prompt field's left end, clear of the capture's toast in the middle.
click 340 740
sleep 0.3
xdotool type --delay 10 "$prompt"
xdotool key ctrl+Return
wait_for 'tool_called upload_image' 60 || fail "the render uploaded no capture"
wait_for "tool_called create_design '$prompt'" 60 || fail "the service saw no create_design with the typed prompt"
wait_for 'tool_called get_task' 60 || fail "the render never asked for its task"

# ---- 4. the render in the viewer.
echo "== the render in the viewer"
# The page took the render's result: its one version, framed in bronze as the
# one shown, in the strip under the stage.
version_shown() { snap && bronze_at 426 611 && bronze_at 426 660 && bronze_at 381 636 && bronze_at 470 636; }
wait_for version_shown 120 || fail "the render's version did not appear under the viewer"
seen render-progress || fail "the render announced no progress"

# The very image the service made shows: fetched here, scaled to the picture
# on the stage, it differs far less from it than the capture it was made from.
render_url="$(curl -sS --max-time 10 --cacert "$ca_file" -H "X-API-Key: $api_key" -H 'Content-Type: application/json' \
  -H 'Accept: application/json, text/event-stream' "$base_url/api/mcp" \
  -d '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_images","arguments":{"limit":1}}}' |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["result"]["structuredContent"]["designs"][0]["image_url"])')" \
  || fail "the service lists no render"
curl -sS --max-time 20 --cacert "$ca_file" -o "$work/render.jpg" "$render_url" || fail "could not fetch the render"

# The viewer's stage inside its border, above the versions strip that a
# render brings; the picture sits in it, letterboxed on the stage's colour.
stage="856x483+312+112"
# Prints "<rmse to the render> <rmse to the capture>" for what the stage shows.
stage_match() {
  local geometry w h
  convert "$shot" -crop "$stage" +repage -bordercolor '#0e0d0c' -border 1 -fuzz 10% -trim +repage \
    "$work/stage.png" 2>/dev/null || return 1
  geometry="$(identify -format '%w %h' "$work/stage.png")"
  read -r w h <<<"$geometry"
  ((w > 400 && h > 200)) || return 1
  convert "$work/render.jpg" -resize "${w}x${h}!" "$work/render-sized.png"
  convert "$capture_file" -resize "${w}x${h}!" "$work/capture-sized.png"
  echo "$(rmse "$work/render-sized.png") $(rmse "$work/capture-sized.png")"
}
# The normalised root-mean-square difference between the stage's picture and $1.
rmse() {
  { compare -metric RMSE "$work/stage.png" "$1" null: 2>&1 || true; } | sed -nE 's/.*\(([0-9.e-]+)\).*/\1/p'
}
last_match=""
render_shown() {
  # The Render tab shows the render alone.
  click 421 80
  sleep 0.3
  snap || return 1
  last_match="$(stage_match)" || return 1
  [[ "$last_match" =~ ^[0-9.e-]+\ [0-9.e-]+$ ]] || return 1
  python3 -c 'import sys; r, c = map(float, sys.argv[1:3]); sys.exit(0 if r < 0.06 and r * 2 < c else 1)' $last_match
}
wait_for render_shown 60 \
  || fail "the viewer's Render tab does not show the service's render (rmse to render, to capture: ${last_match:-none})"
echo "stage vs render, vs capture (normalised rmse): $last_match"
cp "$shot" "$artifacts/3-render.png"
# The compare view as a user first sees it, for a person to look at.
click 350 80
sleep 0.5
snap && cp "$shot" "$artifacts/4-compare.png"
echo "PASS"
