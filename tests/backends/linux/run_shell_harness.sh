#!/usr/bin/env bash
# Runs the shell harness twice on its own desktop: the second run checks that
# the first run's local storage survived.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
harness="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/kavelo-shell.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME"
for phase in first second; do
  echo "== $phase run"
  timeout 120 "$here/with_desktop.sh" 1600x900 "$harness" "$work/webview" "$work/Kavelo/captures" "$phase"
done
