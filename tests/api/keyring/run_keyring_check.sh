#!/usr/bin/env bash
# Runs the keyring check against a real Secret Service: gnome-keyring in a
# private D-Bus session, unlocked with a throw-away password, in a temporary
# home that is removed afterwards.
set -euo pipefail
check="$1"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
exec dbus-run-session -- bash -c '
  set -u
  gnome-keyring-daemon --foreground --unlock --components=secrets < <(printf "check-password") >/dev/null 2>&1 &
  daemon=$!
  trap "kill $daemon 2>/dev/null; wait $daemon 2>/dev/null" EXIT
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "true"; then
      break
    fi
    sleep 0.1
  done
  "$0"
' "$check" 2>&1 | grep -v "Failed to set fd limit" || exit "${PIPESTATUS[0]}"
