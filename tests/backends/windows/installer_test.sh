#!/usr/bin/env bash
# The installer under Wine, in a Wine session of its own (fresh prefix,
# display and server): a silent install puts the program, the WebView2 loader
# and the connector files into Program Files\Kavelo, with a Start-menu
# shortcut and an Apps & features entry; the installed program starts and
# ends with the message that the WebView2 Runtime is missing (checked from its
# log by no_runtime_probe). Then, with the installed program running (on a
# stand-in WebView2 loader): installing again asks it to quit and replaces
# its files; an instance that never answers makes Setup stop instead; a
# silent uninstall of a running program removes all of it and leaves the
# user's data folder.
#
#   installer_test.sh <wine-run> <state folder> <KaveloSetup.exe> <no_runtime_probe.exe>
#                     <WebView2Loader.dll> <stand-in WebView2Loader.dll> <instance_probe.exe>
set -uo pipefail
wine_run=$1
state=$2
setup=$3
probe=$4
loader=$5
standin_loader=$6
instance_probe=$7

rm -rf "$state"
mkdir -p "$state"
log="$state/wine.log"
pids=()
stop() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "$wine_run" --build "$state" --stop </dev/null >/dev/null 2>&1 || true
}
trap stop EXIT
# Wine's output goes to files: its desktop process keeps whatever it was
# given open for the whole session.
run() { "$wine_run" --build "$state" "$@" </dev/null >>"$log" 2>&1; }
"$wine_run" --build "$state" --start </dev/null >>"$log" 2>&1 || { echo "FAILED: no Wine session"; exit 1; }

drive=$state/wine/prefix/drive_c
installed="$drive/Program Files/Kavelo"
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Kavelo.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kavelo'
failures=0
check() {
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
finish() {
  echo "--- Wine's output"
  cat "$log"
  exit $((failures > 0))
}
registered() {
  "$wine_run" --build "$state" reg query "$key" /v "$1" </dev/null >"$state/reg.txt" 2>>"$log" &&
    grep -q "$2" "$state/reg.txt"
}
# Apps & features has no entry for Kavelo: its key is reported missing
# (any other failure of the query proves nothing). Wine's reg prints its
# errors on standard output.
unlisted() {
  ! "$wine_run" --build "$state" reg query "$key" </dev/null >"$state/reg.txt" 2>&1 &&
    grep -q 'Unable to find the specified registry key' "$state/reg.txt"
}
# Polls a condition for up to 60 s.
wait_for() {
  local end=$((SECONDS + 60))
  until eval "$1"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
not() { ! "$@"; }
# Whether a started program still runs (an ended one not yet reaped counts
# as ended).
alive() { kill -0 "$1" 2>/dev/null && [ "$(ps -o stat= -p "$1" | cut -c1)" != Z ]; }

# The user's roaming folder inside the prefix, where the program keeps its data.
roaming=$(find "$drive/users" -mindepth 3 -maxdepth 3 -path '*/AppData/Roaming' ! -path '*/Public/*' | head -1)
check "the user's roaming folder is inside the Wine prefix" test -d "$roaming" -a "${roaming#"$drive"/}" != "$roaming"
[ "$failures" = 0 ] || finish
data="$roaming/Kavelo"

check "the silent install succeeds" run "$setup" /S
for f in kavelo.exe WebView2Loader.dll Uninstall.exe connectors/blender/kavelo_connector.py \
         connectors/sketchup/kavelo_connector.rb connectors/3dsmax/kavelo_startup.ms connectors/3dsmax/kavelo_max.py \
         connectors/rhino/Kavelo.Rhino.rhp connectors/rhino/manifest.yml connectors/revit/Kavelo.addin \
         connectors/revit/net48/Kavelo.Revit.dll connectors/revit/net8/Kavelo.Revit.dll; do
  check "installed: $f" test -f "$installed/$f"
done
# The host APIs the .NET connectors were compiled against are the hosts' own.
check "no host API assembly installed" \
  bash -c '[ -z "$(find "$0" -iname RhinoCommon.dll -o -iname RevitAPI.dll -o -iname RevitAPIUI.dll)" ]' "$installed"
check "the Start-menu shortcut" test -f "$shortcut"
check "Apps & features lists Kavelo" registered DisplayName "Kavelo"
check "Apps & features knows the uninstaller" registered UninstallString 'Kavelo\\Uninstall.exe'
check "the entry is not reported missing while installed" not unlisted

check "the installed program ends with the missing-runtime message" \
  run "$probe" 'C:\Program Files\Kavelo\kavelo.exe' "$state/kavelo.log"

mkdir -p "$data"
echo '{"aspect":"3:2"}' >"$data/settings.json"

# Starts the installed program on the stand-in loader and waits until it runs
# (its link's hub.json is there); its Unix process id in $kavelo.
start_installed() {
  cp "$standin_loader" "$installed/WebView2Loader.dll"
  rm -f "$data/hub.json"
  "$wine_run" --build "$state" 'C:\Program Files\Kavelo\kavelo.exe' </dev/null >>"$log" 2>&1 &
  kavelo=$!
  pids+=("$kavelo")
  wait_for '[ -f "$data/hub.json" ]'
}

echo "== install over a running Kavelo"
check "the installed program runs" start_installed
check "installing over it succeeds" run "$setup" /S
check "the running program was asked to quit and ended" wait_for '! alive $kavelo'
check "it quit as from its tray (hub.json is gone)" test ! -e "$data/hub.json"
check "the program file was replaced" cmp -s "$installed/WebView2Loader.dll" "$loader"

echo "== an instance that never answers: Setup stops"
"$wine_run" --build "$state" "$instance_probe" "C:\\elsewhere" --hang </dev/null >"$state/hung.out" 2>>"$log" &
hung=$!
pids+=("$hung")
check "a hung instance holds the guard" wait_for 'grep -q first "$state/hung.out"'
cp "$standin_loader" "$installed/WebView2Loader.dll"  # what an install would replace
status=0
run "$setup" /S || status=$?
check "Setup stops with its own status (3), not an error box (got $status)" test "$status" = 3
check "Setup changed no file" cmp -s "$installed/WebView2Loader.dll" "$standin_loader"
check "the hung instance is left alone" alive $hung
kill "$hung" 2>/dev/null
wait "$hung" 2>/dev/null

echo "== uninstall while Kavelo runs"
check "the installed program runs" start_installed
check "the silent uninstall starts" run 'C:\Program Files\Kavelo\Uninstall.exe' /S
# The uninstaller runs on from a copy of itself; wait for it to finish (the
# Apps & features entry goes last).
wait_for '[ ! -e "$installed" ] && unlisted'
check "the running program ended" wait_for '! alive $kavelo'
check "the program folder is gone" test ! -e "$installed"
check "the Start-menu shortcut is gone" test ! -e "$shortcut"
check "Apps & features no longer lists Kavelo" unlisted
check "the user's data folder stays" test -f "$data/settings.json"
finish
