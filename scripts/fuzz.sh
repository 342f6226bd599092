#!/usr/bin/env bash
# Runs every libFuzzer target at once, each for SECONDS, from its seeds in fuzz/corpus/<target>
# (new inputs go to BUILD/corpus/<target>, the run's log to BUILD/<target>.log).
#
#   scripts/fuzz.sh BUILD SECONDS WORKERS TARGET...
#
# The targets run side by side, so the wall time is SECONDS whatever the number of cores; with
# WORKERS above 1 each target forks that many fuzzing processes (libFuzzer's -fork), which the
# Makefile sets from the cores there are (a quarter of them each, at least 1). On two cores the
# four targets share them and each still runs for SECONDS.
#
# A finding (a crash, a leak, a time-out, running out of memory) fails the run; its input is
# copied into fuzz/corpus/<target>/ as a seed, so that every later run tries it first: commit
# it with the fix.
set -uo pipefail
cd "$(dirname "$0")/.."

build=$1 seconds=$2 workers=$3
shift 3

pids=()
for f in "$@"; do
  rm -rf "$build/artifacts/$f"
  mkdir -p "$build/corpus/$f" "$build/artifacts/$f"
  fork=()
  [ "$workers" -gt 1 ] && fork=(-fork="$workers")
  UBSAN_OPTIONS=print_stacktrace=1 "$build/fuzz/${f}_fuzzer" -max_total_time="$seconds" \
    -timeout=10 -print_final_stats=1 "${fork[@]}" -artifact_prefix="$build/artifacts/$f/" \
    "$build/corpus/$f" "fuzz/corpus/$f" >"$build/$f.log" 2>&1 &
  pids+=($!)
done
echo "fuzz: $* for $seconds s each, side by side (workers per target: $workers)"

failed=0
i=0
for f in "$@"; do
  status=0
  wait "${pids[$i]}" || status=$?
  i=$((i + 1))
  found=$(find "$build/artifacts/$f" -type f | sort)
  if [ "$status" -ne 0 ] || [ -n "$found" ]; then
    failed=1
    echo "== $f: FAILED (status $status)"
    tail -n 60 "$build/$f.log"
    for a in $found; do
      seed="fuzz/corpus/$f/finding-$(sha1sum "$a" | cut -c1-16)"
      cp "$a" "$seed"
      echo "   its input is now the seed $seed"
    done
  else
    echo "== $f"
    # One process prints its final statistics; a forking one its last progress line.
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$build/$f.log" |
      sed 's/^/   /'
    [ "$workers" -gt 1 ] && grep -E '^#[0-9]+: cov:' "$build/$f.log" | tail -n 1 | sed 's/^/   /'
  fi
done
exit $failed
