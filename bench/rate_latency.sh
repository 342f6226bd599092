#!/usr/bin/env bash
# Latency at a fixed offered load, zorvanetic-serve beside bench/peers/plain-server in one run:
# each server's highest rate in a closed loop, then open loops (zorvanetic-bench --rate) at 50 %
# and 80 % of the plain server's highest rate against both, the two servers taking turns.
# Usage: bench/rate_latency.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
bench=$build/bin/zorvanetic-bench
serve_bin=$build/bin/zorvanetic-serve
plain_bin=$build/bench/peers/plain-server
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a server that prints "listening on port N" first; sets $port and $pid.
start() {
  local out="$work/out.${#pids[@]}"
  "$@" >"$out" 2>&1 &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do
    port=$(sed -n 's/^listening on port \([0-9]*\)$/\1/p' "$out" | head -1)
    [ -n "$port" ] && return
    sleep 0.05
  done
  echo "no port from $*" >&2
  exit 1
}

start "$serve_bin" --port 0
serve_port=$port
# The plain server answers what zorvanetic-serve answers to the load generator's request.
python3 - "$bench" "$serve_port" "$work/answer" <<'PY'
import socket, subprocess, sys
bench, port, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen()
generator = subprocess.Popen([bench, "--server", "127.0.0.1", "--port",
                              str(listener.getsockname()[1]), "--calls", "1",
                              "--call-timeout", "1"], stdout=subprocess.DEVNULL)
connection, _ = listener.accept()
request = b""
while not request.endswith(b"EOMflag:Yes\r\n"):
    request += connection.recv(65536)
connection.close()
generator.wait()
server = socket.create_connection(("127.0.0.1", port))
server.sendall(request)
answer = b""
while not answer.endswith(b"EOMflag:Yes\r\n"):
    answer += server.recv(65536)
open(out, "wb").write(answer)
PY
start "$plain_bin" --port 0 --file "$work/answer"
plain_port=$port

sources=()
for i in $(seq 2 9); do sources+=(--source "127.0.0.$i"); done
common=(--server 127.0.0.1 --threads 4 "${sources[@]}" --expect-echo --json --no-progress)

run() {  # run NAME PORT ARGS... : one JSON line into $work/NAME
  "$bench" "${common[@]}" --port "$2" "${@:3}" >"$work/$1" || true
}

run max-plain "$plain_port" --concurrency 32 --duration "$seconds"
run max-serve "$serve_port" --concurrency 32 --duration "$seconds"
max=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["calls_per_second"])' \
  "$work/max-plain")
for share in 50 80; do
  rate=$(python3 -c "print(round($max * $share / 100))")
  run "rate$share-plain" "$plain_port" --rate "$rate" --duration "$seconds"
  run "rate$share-serve" "$serve_port" --rate "$rate" --duration "$seconds"
done

python3 - "$work" <<'PY'
import json, sys, os
work = sys.argv[1]
load = lambda name: json.load(open(os.path.join(work, name)))
print("| load | server | calls/s | errors | p50 ms | p99 ms | p99.9 ms | max ms |")
print("|---|---|---|---|---|---|---|---|")
for load_name, label in (("max", "closed loop, 4 threads x 8"), ("rate50", "50 %"),
                         ("rate80", "80 %")):
    for server in ("serve", "plain"):
        r = load(f"{load_name}-{server}")
        l = r["latency_ms"]
        rate = r["settings"]["rate"]
        what = label if rate is None else f"{label} ({rate:.0f}/s)"
        print(f"| {what} | {'zorvanetic-serve' if server == 'serve' else 'plain-server'} "
              f"| {r['calls_per_second']:.0f} | {r['errors']} | {l['p50']:.3f} | {l['p99']:.3f} "
              f"| {l['p99.9']:.3f} | {l['max']:.3f} |")
# The histograms at 80 %, by powers of two of nanoseconds (the JSON has four buckets to each).
def coarse(result):
    counts = {}
    for b in result["latency_histogram"]:
        power = int(round(b["from_ms"] * 1e6)).bit_length() - 1
        counts[power] = counts.get(power, 0) + b["calls"]
    return counts
hist = {server: coarse(load(f"rate80-{server}")) for server in ("serve", "plain")}
powers = sorted(set(hist["serve"]) | set(hist["plain"]))
print("\n| latency at 80 %, ms | zorvanetic-serve | plain-server |")
print("|---|---|---|")
for p in range(powers[0], powers[-1] + 1):
    print(f"| {2**p / 1e6:.3f} - {2**(p + 1) / 1e6:.3f} | {hist['serve'].get(p, 0)} "
          f"| {hist['plain'].get(p, 0)} |")
print("\nstart", load("max-plain")["start"], "end", load("rate80-serve")["end"],
      "version", load("max-plain")["version"])
PY
