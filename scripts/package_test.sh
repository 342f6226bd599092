#!/usr/bin/env bash
# Installs the Debian packages of <build-dir>/packages (made by `make package`) with dpkg into
# a minimal Debian made by debootstrap, then, inside that root: builds the example against the
# installed library with find_package and with pkg-config and runs the worked call, makes a call
# with the installed tools, and makes one from the installed Python module. The root is made
# once and kept in <build-dir>/debian-root; every run purges the project's packages from it
# first, so each run installs into a root that has never held them.
# Usage (as root): bash scripts/package_test.sh <build-dir>
set -euo pipefail

build_dir="$(cd "${1:?usage: package_test.sh <build-dir>}" && pwd)"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
root="$build_dir/debian-root"
packages=(libzorvanetic5 libzorvanetic-dev zorvanetic-tools python3-zorvanetic)
say() { printf '== %s\n' "$*"; }

if [[ "$(id -u)" != 0 ]]; then
  echo "package_test: needs root (debootstrap, dpkg --root, chroot)" >&2
  exit 1
fi
# The packages of the core library, its tools and module; the host-loop adapters' packages
# need their toolkits, which the minimal root leaves out.
shopt -s nullglob
debs=()
for p in "${packages[@]}"; do
  found=("$build_dir/packages/${p}_"*.deb)
  if [[ ${#found[@]} -ne 1 ]]; then
    echo "package_test: no single $p package in $build_dir/packages; run make package" >&2
    exit 1
  fi
  debs+=("${found[0]}")
done

# What the consumer build needs, and nothing of the project's own.
if [[ ! -e "$root/.complete" ]]; then
  . /etc/os-release
  say "making a minimal Debian $VERSION_CODENAME in $root (once)"
  rm -rf "$root.tmp"
  debootstrap --variant=minbase --include=cmake,g++,make,pkgconf,libc-ares-dev,python3 \
    "$VERSION_CODENAME" "$root.tmp" http://deb.debian.org/debian >"$build_dir/debootstrap.log" 2>&1 ||
    { tail -n 20 "$build_dir/debootstrap.log"; exit 1; }
  touch "$root.tmp/.complete"
  mv "$root.tmp" "$root"
fi

work=/tmp/zorvanetic-package-test
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "${root:?}$work"
}
trap cleanup EXIT

dpkg --root="$root" --purge "${packages[@]}" >/dev/null 2>&1 || true
for p in "${packages[@]}"; do
  if dpkg --root="$root" -s "$p" >/dev/null 2>&1; then
    echo "package_test: $p is still installed in $root" >&2
    exit 1
  fi
done

say "dpkg -i ${debs[*]##*/}"
dpkg --root="$root" -i "${debs[@]}"
for p in "${packages[@]}"; do
  dpkg --root="$root" -s "$p" | grep -q '^Status: install ok installed' ||
    { echo "package_test: $p is not installed" >&2; exit 1; }
done
for file in /usr/share/doc/libzorvanetic5/copyright /usr/share/doc/libzorvanetic5/changelog.gz; do
  [[ -s "$root$file" ]] || { echo "package_test: $file is missing" >&2; exit 1; }
done

rm -rf "${root:?}$work"
mkdir -p "$root$work"
cp -r "$source_dir/examples" "$root$work/examples"
for way in find_package pkg-config; do
  settings=()
  [[ "$way" == pkg-config ]] && settings=(-DZORVANETIC_EXAMPLE_PKG_CONFIG=ON)
  say "example built with $way"
  in_root cmake -S "$work/examples" -B "$work/$way" "${settings[@]}" >/dev/null
  in_root cmake --build "$work/$way" >/dev/null
  answer="$(in_root "$work/$way/worked_call")"
  [[ "$answer" == "OK 12.50" ]] || { echo "package_test: worked_call said '$answer'" >&2; exit 1; }
  echo "$answer"
done

say "the installed tools"
in_root zorvanetic-call --version
# Started as chroot itself (not through in_root, a function run in a subshell), so that the
# process id is the server's.
chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin zorvanetic-serve --port 0 --message OK \
  >"$root$work/serve.log" &
server_pid=$!
port=""
for _ in $(seq 1 100); do
  line="$(head -n 1 "$root$work/serve.log" 2>/dev/null || true)"
  if [[ "$line" == "listening on port "* ]]; then port="${line#listening on port }"; break; fi
  sleep 0.05
done
[[ -n "$port" ]] || { echo "package_test: zorvanetic-serve did not start" >&2; exit 1; }
in_root zorvanetic-call --server 127.0.0.1 --port "$port" --client-app Orders --app Stock \
  --function GetPrice Item=A-100

say "the installed Python module"
# -B: no byte code left beside the package's files.
in_root python3 -B - "$port" <<'EOF'
import sys
import zorvanetic

print("zorvanetic", zorvanetic.__version__)
loop = zorvanetic.EventLoop()
client = zorvanetic.RpcClientSU(loop)
client.ServerAddress = "127.0.0.1"
client.ServerListeningPort = int(sys.argv[1])
client.ClientApplicationName = "Orders"
client.AnswerTimeOut = 10
client.SetParameterValue("Item", "A-100")
if not client.CallFunction("GetPrice", "Stock", noWait=False):
    sys.exit("the call from Python failed: " + client.FunctionReturnMessage)
print(client.FunctionReturnMessage)
EOF
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=""

dpkg --root="$root" --purge "${packages[@]}" >/dev/null
say "packages installed, used and purged"
