#!/usr/bin/env bash
# Makes the worked call once: zorvanetic-serve answers on a free port, zorvanetic-call
# asks it for GetPrice of application Stock; shows the request and the answer exactly
# as they went on the wire, then the answer as the tool reports it.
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
wire="$(mktemp)"
answer="$(mktemp)"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -f "$log" "$wire" "$answer"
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

# --show-wire writes both texts to standard error, the JSON goes to standard output.
call_status=0
"$call" --show-wire --json "${args[@]}" >"$answer" 2>"$wire" || call_status=$?
echo "== the exchange on the wire (> request as sent, < answer as it came; \\r\\n ends each line):"
cat "$wire"
echo "== the answer, as zorvanetic-call reports it (--json):"
cat "$answer"

# The server writes its log line before it answers, so the line is there by now.
echo "== the request, as zorvanetic-serve logged it (--log):"
tail -n +2 "$log"

kill -TERM "$server_pid"
status=0
wait "$server_pid" || status=$?
server_pid=""
echo "== zorvanetic-serve stopped (exit status $status)"
if [[ "$call_status" -ne 0 ]]; then
  echo "demo: zorvanetic-call exited with status $call_status" >&2
  exit "$call_status"
fi
exit "$status"
