#!/usr/bin/env bash
# scripts/with-dev-service: the command runs against a local service that
# answers over HTTPS with the announced API key, its exit code comes back, and
# the service and its private folder are gone afterwards however it ended.
#   with_dev_service_test.sh <source folder>
set -euo pipefail
top="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/kavelo-devsvc.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset KAVELO_DEV_SERVICE_URL KAVELO_DEV_SERVICE_CA

# A stand-in for Kavelo: notes what it was given, calls the service with the
# key the terminal showed, then ends as $PROBE_END says.
cat >"$work/probe" <<'EOF'
#!/usr/bin/env bash
set -eu
key="$(sed -n '/paste this key:/{n;p}' "$PROBE_TERMINAL" | tr -d ' ')"
answer="$(curl -sS --cacert "$KAVELO_DEV_SERVICE_CA" -H "X-API-Key: $key" -H 'Content-Type: application/json' \
  -d '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_account","arguments":{}}}' \
  "$KAVELO_DEV_SERVICE_URL/api/mcp")"
{
  echo "url=$KAVELO_DEV_SERVICE_URL"
  echo "folder_mode=$(stat -c %a "$(dirname "$(dirname "$KAVELO_DEV_SERVICE_CA")")")"
  case "$answer" in *structuredContent*) echo "signed_in=yes" ;; *) echo "signed_in=no: $answer" ;; esac
} >"$PROBE_OUT"
case "$PROBE_END" in
  signal) kill -TERM $$ ;;
  *) exit "$PROBE_END" ;;
esac
EOF
chmod +x "$work/probe"

failures=0
fail() { echo "FAIL ($1): $2"; failures=$((failures + 1)); }

# How the command ends, and the exit code expected back.
while read -r end expected; do
  terminal="$work/terminal-$end"
  out="$work/probe-$end"
  rc=0
  PROBE_END="$end" PROBE_OUT="$out" PROBE_TERMINAL="$terminal" \
    timeout 60 "$top/scripts/with-dev-service" "$work/probe" >"$terminal" 2>&1 || rc=$?
  [ "$rc" = "$expected" ] || fail "$end" "exit code $rc, expected $expected"
  url="$(sed -n 's/^url=//p' "$out" 2>/dev/null)"
  [[ "$url" =~ ^https://127\.0\.0\.1:[0-9]+$ ]] || fail "$end" "no loopback https address given: '$url'"
  grep -qF "Kavelo is using a local development service at $url" "$terminal" ||
    fail "$end" "the terminal does not name the service"
  ! grep -q "with-dev-service: line" "$terminal" || fail "$end" "the script itself failed: $(grep "with-dev-service: line" "$terminal")"
  grep -qx "signed_in=yes" "$out" || fail "$end" "the announced key was refused: $(grep signed_in "$out")"
  grep -qx "folder_mode=700" "$out" || fail "$end" "the certificates' folder is not private: $(grep folder_mode "$out")"
  port="${url##*:}"
  if [ -n "$port" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    fail "$end" "the service still answers on port $port"
  fi
  [ -z "$(ls -A "$XDG_RUNTIME_DIR")" ] || fail "$end" "left behind: $(ls -A "$XDG_RUNTIME_DIR")"
  rm -rf "${XDG_RUNTIME_DIR:?}"/*
done <<'CASES'
7 7
0 0
signal 143
CASES

if [ "$failures" -gt 0 ]; then
  echo "--- terminal of the last case"
  cat "$terminal"
  exit 1
fi
echo "with-dev-service: all cases passed"
