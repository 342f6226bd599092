#!/usr/bin/env bash
# Checks that two builds list the same test names: a name must never depend on the
# build (an address, a dump of a parameter's bytes), or `ctest -R` and
# `ctest --rerun-failed` stop finding the tests they are given.
# Usage: bash scripts/check_test_names.sh <build-dir> <other-build-dir>
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 <build-dir> <other-build-dir>" >&2
  exit 2
fi

names() { ctest --test-dir "$1" -N | sed -n 's/^ *Test *#[0-9]*: //p' | sort; }

first="$(names "$1")"
second="$(names "$2")"
if [[ -z "$first" ]]; then
  echo "check_test_names: $1 lists no tests" >&2
  exit 1
fi
if ! diff <(echo "$first") <(echo "$second"); then
  echo "check_test_names: $1 and $2 list different test names (lines above)" >&2
  exit 1
fi
if grep -n 'byte object\|GetParam()' <<<"$first"; then
  echo "check_test_names: the names above show a parameter's value, not its case name" >&2
  exit 1
fi
echo "check_test_names: $(wc -l <<<"$first") test names, the same in $1 and $2"
