#!/usr/bin/env bash
# Kavelo on a desktop, held against a bare WebKitGTK window (Debian's
# MiniBrowser, the same library showing a small local page):
#   startup: exec -> window painted, PSS of all processes 3 s later and the
#            CPU of all processes over 10 s of idling; 5 alternating runs
#            each, every run on its own Xvfb with a fresh home folder.
#   capture: Ctrl+Alt+G (through xdotool) -> capture-done for a 1600 x 1000
#            stand-in modelling window; 10 runs, against the 60 ms goal.
# The last lines of each give ours, the anchor's and the ratio (medians).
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

run_kavelo() { fresh 1600x1000 "$probe" startup --title Kavelo --log "$work/kavelo.log" -- "$kavelo"; }
run_minibrowser() {
  # The page area starts below the browser's tool bar.
  fresh 1600x1000 "$probe" startup --title Anchor --skip-top 48 --log "$work/minibrowser.log" -- \
    "$minibrowser" "file://$work/page.html"
}

median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

startup_bench() {
  echo "== start-up, memory and idle CPU (warm-up runs first)"
  run_kavelo >/dev/null
  run_minibrowser >/dev/null
  : >"$work/k.txt"
  : >"$work/m.txt"
  for i in 1 2 3 4 5; do
    run_kavelo | tee "$work/run.txt" | sed "s/^/kavelo $i: /"
    head -n1 "$work/run.txt" >>"$work/k.txt"
    run_minibrowser | tee "$work/run.txt" | sed "s/^/minibrowser $i: /"
    head -n1 "$work/run.txt" >>"$work/m.txt"
  done
  local kp mp km mm kc mc
  kp="$(field paint_ms <"$work/k.txt" | median)"
  mp="$(field paint_ms <"$work/m.txt" | median)"
  km="$(field pss_kib <"$work/k.txt" | median)"
  mm="$(field pss_kib <"$work/m.txt" | median)"
  kc="$(field idle_cpu_pct <"$work/k.txt" | median)"
  mc="$(field idle_cpu_pct <"$work/m.txt" | median)"
  echo "idle CPU, all processes over 10 s (median of 5): Kavelo ${kc} %, MiniBrowser ${mc} %"
  echo "start-up, exec -> window painted (median of 5): Kavelo ${kp} ms, MiniBrowser ${mp} ms, ratio $(ratio "$kp" "$mp")"
  echo "memory, PSS of all processes 3 s after paint (median of 5): Kavelo $((km / 1024)) MiB, MiniBrowser $((mm / 1024)) MiB, ratio $(ratio "$km" "$mm")"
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
