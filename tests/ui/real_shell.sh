#!/usr/bin/env bash
# The page in the real program: kavelo under its own Xvfb and session bus,
# with its own home. Passes when the main window shows the sign-in screen
# (which needs the app_state call to come back through the real bridge) in
# the page's own fonts.
#   real_shell.sh <kavelo executable> <default artifacts folder>
set -euo pipefail
kavelo=$1
artifacts="${KAVELO_TEST_ARTIFACTS:-$2}/ui"
mkdir -p "$artifacts"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/config" "$work/data" "$work/runtime"
chmod 700 "$work/runtime"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime"
# WebKitGTK as root in a container, test environment only.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
dbus-run-session -- "$kavelo" >"$work/kavelo.log" 2>&1 &
pids+=($!)

shot="$work/main.png"
pixel() { convert "$shot" -crop "1x1+$1+$2" -depth 8 -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:; }
# The sign-in button: bronze across the column's width, below the sentence; its top row.
bronze_row() {
  local y r g b
  for y in $(seq 250 2 500); do
    read -r r g b <<<"$(pixel 460 "$y")"
    if (( r > 180 && r < 215 && g > 140 && g < 170 && b > 85 && b < 115 )); then
      read -r r g b <<<"$(pixel 820 "$y")"
      if (( r > 180 && r < 215 && g > 140 && g < 170 && b > 85 && b < 115 )); then echo "$y"; return 0; fi
    fi
  done
  return 1
}

main_window=""
row=""
for _ in $(seq 60); do
  sleep 0.5
  kill -0 "${pids[1]}" 2>/dev/null || { echo "kavelo ended early:"; cat "$work/kavelo.log"; exit 1; }
  if [ -z "$main_window" ]; then
    for id in $(xdotool search --onlyvisible --name '^Kavelo$' 2>/dev/null); do
      if xdotool getwindowgeometry "$id" | grep -q 'Geometry: 1280x800'; then main_window=$id; fi
    done
    [ -n "$main_window" ] || continue
  fi
  import -window "$main_window" "$shot" 2>/dev/null || continue
  if row=$(bronze_row); then break; fi
done
cp "$shot" "$artifacts/real-shell-main.png" 2>/dev/null || true
if [ -z "$row" ]; then
  echo "the main window never showed the sign-in screen (see real-shell-main.png)"
  grep '\[kavelo\]' "$work/kavelo.log" || true
  exit 1
fi

# Fonts: each text's width in the page's font is far from its width in the
# fallback (DejaVu), measured in headless Chromium at the same sizes.
text_width() {  # x y w h of a box holding only that text on a plain background
  convert "$shot" -crop "$3x$4+$1+$2" +repage -fuzz 12% -trim -format '%w' info:
}
fail=0
check_width() {  # name measured low high
  if (( $2 < $3 || $2 > $4 )); then echo "$1: width $2 not in $3..$4 (fallback font?)"; fail=1; else echo "$1: width $2"; fi
}
# "Kavelo" in Poiret One at 40 px: about 115 px (DejaVu Serif: about 137 px).
check_width "title (Poiret One)" "$(text_width 440 175 400 60)" 100 128
# "Sign in with Kavelo" with its icon, Jost 500 at 15 px: about 152 px (DejaVu Sans: about 169 px).
# The scan found one of the 48 px button's top rows; its middle is about 24 px lower.
check_width "button (Jost)" "$(text_width 450 $((row + 13)) 380 22)" 135 162
exit $fail
