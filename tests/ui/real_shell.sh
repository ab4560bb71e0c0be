#!/usr/bin/env bash
# The page in the real program: kavelo with its own home, run inside
# tests/backends/linux/with_desktop.sh (private Xvfb and session bus). Passes when
# the main window shows the sign-in screen (which needs the app_state call to
# come back through the real bridge) in the page's own fonts, and the capture
# bar shows its Capture button.
#   with_desktop.sh 1600x1000 real_shell.sh <kavelo executable> <default artifacts folder>
set -euo pipefail
kavelo=$1
artifacts="${KAVELO_TEST_ARTIFACTS:-$2}/ui"
mkdir -p "$artifacts"
work=$(mktemp -d)
kavelo_pid=""
cleanup() {
  if [ -n "$kavelo_pid" ]; then kill "$kavelo_pid" 2>/dev/null || true; wait "$kavelo_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/config" "$work/data" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime"
"$kavelo" >"$work/kavelo.log" 2>&1 &
kavelo_pid=$!

shot="$work/main.png"
# Rows 250..500 of a pixel column that are the button's bronze.
bronze_rows() {
  convert "$shot" -crop "1x251+$1+250" +repage -depth 8 txt:- |
    sed -nE 's/^0,([0-9]+): *\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3 \4/p' |
    awk '$2 > 180 && $2 < 215 && $3 > 140 && $3 < 170 && $4 > 85 && $4 < 115 { print $1 + 250 }'
}
# The sign-in button: bronze across the column's width, below the sentence; its top row.
bronze_row() {
  local top
  top=$(comm -12 <(bronze_rows 460 | sort) <(bronze_rows 820 | sort) | sort -n | head -n1)
  [ -n "$top" ] && echo "$top"
}

main_window=""
row=""
for _ in $(seq 60); do
  sleep 0.5
  kill -0 "$kavelo_pid" 2>/dev/null || { echo "kavelo ended early:"; cat "$work/kavelo.log"; exit 1; }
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

# The capture bar draws its own screen, whose code is a chunk of its own that
# the page scheme serves: its Capture button is bronze across the 318 x 46
# bar's row 12, above the label (about 125 pixels).
bar_bronze() {
  convert "$1" -crop "x1+0+12" +repage -depth 8 txt:- |
    sed -nE 's/^[0-9]+,[0-9]+: *\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/p' |
    awk '$1 > 180 && $1 < 215 && $2 > 140 && $2 < 170 && $3 > 85 && $3 < 115 { n++ } END { print n + 0 }'
}
bar_shot="$work/minibar.png"
bronze=0
for _ in $(seq 20); do
  for id in $(xdotool search --onlyvisible --name '^Kavelo capture$' 2>/dev/null); do
    import -window "$id" "$bar_shot" 2>/dev/null && bronze=$(bar_bronze "$bar_shot")
  done
  (( bronze >= 100 )) && break
  sleep 0.5
done
cp "$bar_shot" "$artifacts/real-shell-minibar.png" 2>/dev/null || true
echo "capture bar: $bronze bronze pixels across its row 12"
(( bronze >= 100 )) || { echo "the capture bar never drew its Capture button (see real-shell-minibar.png)"; exit 1; }

# Fonts: each text's width in the page's font is far from its width in the
# fallback (DejaVu), measured in headless Chromium at the same sizes.
text_width() {  # x y w h of a box holding only that text on a plain background
  convert "$shot" -crop "$3x$4+$1+$2" +repage -fuzz 12% -trim -format '%w' info:
}
in_range() { (( $2 >= $3 && $2 <= $4 )); }
# With swap display a face shows the fallback until it has loaded: look again
# for a few seconds before calling a width wrong.
for _ in $(seq 20); do
  title=$(text_width 440 175 400 60)
  # "Kavelo" in Poiret One at 40 px: about 115 px (DejaVu Serif: about 137 px).
  # "Sign in with Kavelo" with its icon, Jost 500 at 15 px: about 152 px (DejaVu Sans: about 169 px);
  # the scan found the 48 px button's top row, its middle is about 24 px lower.
  button=$(text_width 450 $((row + 13)) 380 22)
  if in_range title "$title" 100 128 && in_range button "$button" 135 162; then break; fi
  sleep 0.5
  import -window "$main_window" "$shot" 2>/dev/null || true
done
cp "$shot" "$artifacts/real-shell-main.png"
echo "title (Poiret One): width $title; button (Jost): width $button"
in_range title "$title" 100 128 || { echo "title not in 100..128: fallback font?"; exit 1; }
in_range button "$button" 135 162 || { echo "button label not in 135..162: fallback font?"; exit 1; }
