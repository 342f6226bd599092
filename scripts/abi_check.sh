#!/usr/bin/env bash
# Compares the binary interface of the built library with the one recorded in the tree, so
# that an incompatible change under the same soname fails; or records it anew (--baseline).
#
#   scripts/abi_check.sh [BUILD_DIR]              check (make abi-check)
#   scripts/abi_check.sh --baseline [BUILD_DIR]   record abi/<soname>.abi (make abi-baseline)
#
# BUILD_DIR (default: build) must be a RelWithDebInfo build without sanitizers: abidw reads the
# library's debug information, and the baseline was recorded from such a build. Options for
# other libraries (the test of this script uses them): --library FILE (default: the project's
# shared library in BUILD_DIR), --headers DIR (repeatable; default: include/ and BUILD_DIR's
# generated include/), --baseline-dir DIR (default: abi/).
#
# Only types declared in the public headers count (--headers-dir), so a private class may
# change as it likes as long as no public declaration reaches it.
#
# abidiff's exit status is a set of bits: 1 an error, 2 a usage error, 4 the interfaces differ,
# 8 a change abidiff is sure is incompatible (a removed function or variable). Bit 8 alone is
# not enough: a class that grows a data member, the layout change that breaks programs built
# against the earlier headers, gives only bit 4, and so does a mere addition. So the check runs
# abidiff with --no-added-syms, which leaves additions out of the status too: any bit set then
# means an error or a change other than an addition, and fails. A status of 0 passes; the
# additions, if any, are then listed by a second run for the reader.
set -euo pipefail

mode=check
build=
library=
headers=()
baseline_dir=abi
while [ $# -gt 0 ]; do
  case "$1" in
    --baseline) mode=baseline ;;
    --library) library=$(realpath -m "$2"); shift ;;
    --headers) headers+=("$(realpath -m "$2")"); shift ;;
    --baseline-dir) baseline_dir=$(realpath -m "$2"); shift ;;
    -*) echo "abi_check: unknown option $1" >&2; exit 2 ;;
    *) build=$(realpath -m "$1") ;;
  esac
  shift
done
# Paths given are taken from where the script was started; the defaults are the tree's.
cd "$(dirname "$0")/.."

if [ -z "$library" ]; then
  build=${build:-build}
  cache="$build/CMakeCache.txt"
  if [ ! -f "$cache" ]; then
    echo "abi_check: $build is not a configured build (run make build first)" >&2
    exit 2
  fi
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$cache")
  sanitize=$(sed -n 's/^ZORVANETIC_SANITIZE:[A-Z]*=//p' "$cache")
  if [ "$type" != RelWithDebInfo ] || [ "$sanitize" = ON ]; then
    echo "abi_check: $build is a ${type:-default} build (sanitizers ${sanitize:-OFF});" \
         "the interface is recorded from a RelWithDebInfo build without sanitizers" >&2
    exit 2
  fi
  library="$build/libzorvanetic.so"
  [ ${#headers[@]} -gt 0 ] || headers=(include "$build/include")
fi
if [ ! -e "$library" ]; then
  echo "abi_check: no library at $library (build it first)" >&2
  exit 2
fi
for tool in abidw abidiff readelf; do
  command -v "$tool" >/dev/null || { echo "abi_check: $tool is missing (Debian abigail-tools, binutils)" >&2; exit 2; }
done

soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ -z "$soname" ]; then
  echo "abi_check: $library has no soname" >&2
  exit 2
fi
baseline="$baseline_dir/$soname.abi"

# The same options for the baseline and the library checked against it; no paths of the
# machine or the checkout, so a baseline recorded in one clone compares in another.
dump() {
  local args=()
  for h in "${headers[@]}"; do args+=(--headers-dir "$h"); done
  abidw "${args[@]}" --drop-private-types --no-corpus-path --no-comp-dir-path --short-locs \
    --type-id-style hash --out-file "$2" "$1"
}

# Recording a baseline says what it replaces: a compatible one (the new one holds additions the
# check then also keeps), or one the library no longer keeps, which is legitimate only while the
# soname has not been released (see the Makefile's abi-baseline).
if [ "$mode" = baseline ]; then
  mkdir -p "$baseline_dir"
  if [ -f "$baseline" ]; then
    previous=$(mktemp --suffix=.abi)
    cp "$baseline" "$previous"
  fi
  dump "$library" "$baseline"
  echo "abi_check: recorded the interface of $soname in $baseline"
  if [ -n "${previous:-}" ]; then
    if abidiff --no-added-syms "$previous" "$baseline" >/dev/null; then
      echo "abi_check: the previous record was compatible with it (nothing removed or changed)"
    else
      echo "abi_check: WARNING: the previous record is not compatible with it; this is right only" \
           "for a soname not released yet, otherwise raise the version's first number"
    fi
    rm -f "$previous"
  fi
  exit 0
fi

if [ ! -f "$baseline" ]; then
  echo "abi_check: FAIL: no recorded interface for $soname ($baseline)." >&2
  echo "  A new soname starts a new baseline: run make abi-baseline and commit $baseline." >&2
  exit 1
fi

current=$(mktemp --suffix=.abi)
trap 'rm -f "$current"' EXIT
dump "$library" "$current"

status=0
report=$(abidiff --no-added-syms "$baseline" "$current") || status=$?
if [ "$status" -ne 0 ]; then
  if [ $((status & 3)) -ne 0 ]; then
    echo "abi_check: FAIL: abidiff could not compare (status $status)" >&2
  else
    echo "abi_check: FAIL: the interface of $soname changed incompatibly (abidiff status $status)." >&2
    echo "  Either undo the change, or make it an incompatible release: raise the first number" >&2
    echo "  of the version in CMakeLists.txt (a new soname), say why in CHANGELOG.md, and record" >&2
    echo "  the new interface with make abi-baseline." >&2
  fi
  printf '%s\n' "$report" >&2
  exit 1
fi
added=$(abidiff "$baseline" "$current") || true
if [ -n "$added" ]; then
  echo "abi_check: $soname compatible with $baseline; additions:"
  printf '%s\n' "$added"
else
  echo "abi_check: $soname has the interface recorded in $baseline"
fi
