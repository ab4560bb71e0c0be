#!/usr/bin/env bash
# The installer under Wine, in a Wine session of its own (fresh prefix,
# display and server): a silent install puts the program, the WebView2 loader
# and the connector files into Program Files\Kavelo, with a Start-menu
# shortcut and an Apps & features entry; the installed program starts and
# ends with the message that the WebView2 Runtime is missing (checked from its
# log by no_runtime_probe); a silent uninstall removes all of it and leaves
# the user's data folder.
#
#   installer_test.sh <wine-run> <state folder> <KaveloSetup.exe> <no_runtime_probe.exe>
set -uo pipefail
wine_run=$1
state=$2
setup=$3
probe=$4

rm -rf "$state"
mkdir -p "$state"
log="$state/wine.log"
stop() {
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

# The user's roaming folder inside the prefix, where the program keeps its data.
roaming=$(find "$drive/users" -mindepth 3 -maxdepth 3 -path '*/AppData/Roaming' ! -path '*/Public/*' | head -1)
check "the user's roaming folder is inside the Wine prefix" test -d "$roaming" -a "${roaming#"$drive"/}" != "$roaming"
[ "$failures" = 0 ] || finish
data="$roaming/Kavelo"

check "the silent install succeeds" run "$setup" /S
for f in kavelo.exe WebView2Loader.dll Uninstall.exe connectors/blender/kavelo_connector.py \
         connectors/sketchup/kavelo_connector.rb connectors/3dsmax/kavelo_startup.ms connectors/3dsmax/kavelo_max.py; do
  check "installed: $f" test -f "$installed/$f"
done
check "the Start-menu shortcut" test -f "$shortcut"
check "Apps & features lists Kavelo" registered DisplayName "Kavelo"
check "Apps & features knows the uninstaller" registered UninstallString 'Kavelo\\Uninstall.exe'
check "the entry is not reported missing while installed" not unlisted

check "the installed program ends with the missing-runtime message" \
  run "$probe" 'C:\Program Files\Kavelo\kavelo.exe' "$state/kavelo.log"

mkdir -p "$data"
echo '{"aspect":"3:2"}' >"$data/settings.json"

check "the silent uninstall starts" run 'C:\Program Files\Kavelo\Uninstall.exe' /S
# The uninstaller runs on from a copy of itself; wait for it to finish (the
# Apps & features entry goes last).
wait_for '[ ! -e "$installed" ] && unlisted'
check "the program folder is gone" test ! -e "$installed"
check "the Start-menu shortcut is gone" test ! -e "$shortcut"
check "Apps & features no longer lists Kavelo" unlisted
check "the user's data folder stays" test -f "$data/settings.json"
finish
