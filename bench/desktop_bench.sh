#!/usr/bin/env bash
# Kavelo on a desktop, held against a bare WebKitGTK window (Debian's
# MiniBrowser, the same library showing a small local page):
#   startup: exec -> window painted, PSS (USS, anonymous) of all processes 3 s later
#            and the CPU of all processes over 10 s of idling (Kavelo signed
#            out, its main window and capture bar shown), in both of the web
#            view's modes: the default composited one and the non-composited
#            one (WEBKIT_DISABLE_COMPOSITING_MODE=1). 5 rounds; each round
#            runs Kavelo, MiniBrowser, Kavelo, MiniBrowser, one per mode, each
#            run on its own 1920 x 1080 Xvfb with a fresh home folder, a
#            private session bus, no accessibility bridge and one warm
#            GStreamer registry.
#   capture: Ctrl+Alt+G (through xdotool) -> capture-done for a 1600 x 1000
#            stand-in modelling window; 10 runs, against the 60 ms goal.
# The last lines of each give ours, the anchor's and the ratio (medians).
#
# "Painted", for both programs alike: the page area of the window holds more
# than 20 distinct colours. Before its page draws, either window shows one
# or two (a plain background); the first frame with the page's anti-aliased
# text shows dozens, in either page. MiniBrowser's tool bar (its top 48
# pixels) is left out, so only page pixels count for it, as for Kavelo's
# frameless window; both pages are dark with light text.
#   desktop_bench.sh <build dir> [startup|capture|all]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
build="$(cd "$1" && pwd)"
what="${2:-all}"
probe="$build/bench/desktop_probe"
kavelo="$build/kavelo"
modeller="$build/fake_modeller"
with_desktop="$top/tests/backends/linux/with_desktop.sh"
minibrowser="$(dpkg -L libwebkit2gtk-4.1-0 | grep '/MiniBrowser$' | head -n1)"
[ -x "$minibrowser" ] || { echo "no MiniBrowser in libwebkit2gtk-4.1-0"; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/kavelo-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# Both programs read one GStreamer plugin registry, made by the warm-up runs:
# a fresh home would otherwise rebuild it on every start, which measures
# GStreamer's plugin scan rather than either program.
export GST_REGISTRY="$work/gst-registry.bin"

cat >"$work/page.html" <<'EOF'
<!doctype html>
<html><head><meta charset="utf-8"><title>Anchor</title>
<style>body{margin:0;background:#16181d;color:#e9e4da;font:15px sans-serif}h1{padding:40px 40px 0;font-weight:300}p{padding:0 40px}</style>
</head><body><h1>A small local page</h1><p>Some text for the page to paint.</p></body></html>
EOF

# Runs a command with a fresh home folder on its own Xvfb.
fresh() {
  local size="$1"
  shift
  local h
  h="$(mktemp -d "$work/home.XXXXXX")"
  mkdir -p "$h/home" "$h/config" "$h/data" "$h/cache"
  HOME="$h/home" XDG_CONFIG_HOME="$h/config" XDG_DATA_HOME="$h/data" XDG_CACHE_HOME="$h/cache" \
    "$with_desktop" "$size" "$@"
  rm -rf "$h"
}

# The test desktop turns compositing off; the composited runs undo that.
mode_env() { if [ "$1" = composited ]; then echo "-u WEBKIT_DISABLE_COMPOSITING_MODE"; else echo "WEBKIT_DISABLE_COMPOSITING_MODE=1"; fi; }
# run_kavelo|run_minibrowser <mode>
run_kavelo() {
  # shellcheck disable=SC2046
  fresh 1920x1080 "$probe" startup --title Kavelo --colours 20 --log "$work/kavelo.log" -- \
    env $(mode_env "$1") "$kavelo"
}
run_minibrowser() {
  # The page area starts below the browser's tool bar.
  # shellcheck disable=SC2046
  fresh 1920x1080 "$probe" startup --title Anchor --colours 20 --skip-top 48 --log "$work/minibrowser.log" -- \
    env $(mode_env "$1") "$minibrowser" "file://$work/page.html"
}

median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else printf "-"}'; }
mib() { awk -v k="$1" 'BEGIN {printf "%.0f", k / 1024}'; }

startup_bench() {
  local modes=(composited non-composited) mode i
  echo "== start-up, memory and idle CPU, both web view modes (warm-up runs first)"
  for mode in "${modes[@]}"; do
    run_kavelo "$mode" >/dev/null
    run_minibrowser "$mode" >/dev/null
    : >"$work/k-$mode.txt"
    : >"$work/m-$mode.txt"
  done
  for i in 1 2 3 4 5; do
    for mode in "${modes[@]}"; do
      run_kavelo "$mode" | tee "$work/run.txt" | sed "s/^/kavelo $mode $i: /"
      head -n1 "$work/run.txt" >>"$work/k-$mode.txt"
      run_minibrowser "$mode" | tee "$work/run.txt" | sed "s/^/minibrowser $mode $i: /"
      head -n1 "$work/run.txt" >>"$work/m-$mode.txt"
    done
  done
  echo "medians of 5; ratio = Kavelo / MiniBrowser; goals: start-up and PSS ratio <= 1.00, Kavelo idle CPU <= 0.2 %"
  printf '%-15s %-34s %10s %12s %6s\n' mode measure Kavelo MiniBrowser ratio
  for mode in "${modes[@]}"; do
    local k="$work/k-$mode.txt" m="$work/m-$mode.txt" kv mv
    kv="$(field paint_ms <"$k" | median)"
    mv="$(field paint_ms <"$m" | median)"
    printf '%-15s %-34s %7s ms %9s ms %6s\n' "$mode" "start-up, exec -> painted" "$kv" "$mv" "$(ratio "$kv" "$mv")"
    kv="$(field pss_kib <"$k" | median)"
    mv="$(field pss_kib <"$m" | median)"
    printf '%-15s %-34s %6s MiB %8s MiB %6s\n' "$mode" "PSS, all processes, 3 s after" "$(mib "$kv")" "$(mib "$mv")" \
      "$(ratio "$kv" "$mv")"
    kv="$(field uss_kib <"$k" | median)"
    mv="$(field uss_kib <"$m" | median)"
    printf '%-15s %-34s %6s MiB %8s MiB %6s\n' "$mode" "USS (private), all processes" "$(mib "$kv")" "$(mib "$mv")" \
      "$(ratio "$kv" "$mv")"
    kv="$(field anon_kib <"$k" | median)"
    mv="$(field anon_kib <"$m" | median)"
    printf '%-15s %-34s %6s MiB %8s MiB %6s\n' "$mode" "anonymous, all processes" "$(mib "$kv")" "$(mib "$mv")" \
      "$(ratio "$kv" "$mv")"
    kv="$(field idle_cpu_pct <"$k" | median)"
    mv="$(field idle_cpu_pct <"$m" | median)"
    printf '%-15s %-34s %8s %% %10s %% %6s\n' "$mode" "idle CPU, all processes, 10 s" "$kv" "$mv" "$(ratio "$kv" "$mv")"
  done
}

capture_bench() {
  echo "== capture latency"
  fresh 1920x1200 env KAVELO_TEST_HOOKS=1 "$probe" capture --modeller "$modeller" --size 1600x1000 --runs 10 -- \
    "$kavelo" | tee "$work/c.txt"
  local c
  c="$(field capture_ms <"$work/c.txt" | median)"
  echo "capture, Ctrl+Alt+G -> capture-done, 1600 x 1000 window (median of 10): Kavelo ${c} ms, goal 60 ms, ratio $(ratio "$c" 60)"
}

case "$what" in
  startup) startup_bench ;;
  capture) capture_bench ;;
  all) capture_bench && startup_bench ;;
  *) echo "unknown benchmark $what"; exit 2 ;;
esac
