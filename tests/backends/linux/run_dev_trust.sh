#!/usr/bin/env bash
# Runs the development-service trust harness in both modes, each on its own
# desktop with its own folders.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
harness="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/kavelo-trust.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME"
for mode in trusted wrong-authority; do
  echo "== $mode"
  timeout 120 "$here/with_desktop.sh" 1280x800 "$harness" "$work/webview-$mode" "$mode"
done
