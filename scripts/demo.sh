#!/usr/bin/env bash
# Makes the worked call once: zorvanetic-serve answers on a free port, zorvanetic-call
# asks it for GetPrice of application Stock, and both sides of the exchange are shown.
# Usage: bash scripts/demo.sh <build-dir>
set -euo pipefail

build_dir="${1:-build}"
serve="$build_dir/bin/zorvanetic-serve"
call="$build_dir/bin/zorvanetic-call"
for tool in "$serve" "$call"; do
  if [[ ! -x "$tool" ]]; then
    echo "demo: $tool is missing; build the project first (make build)" >&2
    exit 1
  fi
done

log="$(mktemp)"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -f "$log"
}
trap cleanup EXIT

"$serve" --port 0 --log --message "OK" >"$log" &
server_pid=$!

# The first line names the port the system chose.
port=""
for _ in $(seq 1 100); do
  if first_line="$(head -n 1 "$log" 2>/dev/null)" && [[ "$first_line" == "listening on port "* ]]; then
    port="${first_line#listening on port }"
    break
  fi
  sleep 0.05
done
if [[ -z "$port" ]]; then
  echo "demo: zorvanetic-serve did not start" >&2
  exit 1
fi
echo "== zorvanetic-serve is listening on port $port (answers OK and echoes the parameters)"

note=$'two\r\nlines'
args=(--server 127.0.0.1 --port "$port" --client-app Orders --app Stock --function GetPrice
      Item=A-100 Qty=3 "Note=$note")
printf '== zorvanetic-call %s\n' "${args[*]//$'\r\n'/\\r\\n}"

echo "== the answer, as zorvanetic-call reports it (--json):"
"$call" --json "${args[@]}"

# The server writes its log line before it answers, so the line is there by now.
echo "== the request, as zorvanetic-serve received it (--log):"
tail -n +2 "$log"

kill -TERM "$server_pid"
status=0
wait "$server_pid" || status=$?
server_pid=""
echo "== zorvanetic-serve stopped (exit status $status)"
exit "$status"
