#!/usr/bin/env bash
# Installs the Debian packages Kestrova needs, only those still missing.
#   scripts/install-deps.sh          build and run
#   scripts/install-deps.sh --test   also everything the tests and benchmarks need
#   scripts/install-deps.sh --windows  what the Windows cross build needs (scripts/windows/build.sh)
# Package lists live in scripts/deps/: base.txt for building and running, windows.txt for the
# Windows cross build, every list for tests.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here/deps/base.txt")
if [[ "${1:-}" == "--windows" ]]; then
  lists+=("$here/deps/windows.txt")
elif [[ "${1:-}" == "--test" ]]; then
  for f in "$here"/deps/*.txt; do [[ "$f" == */base.txt ]] || lists+=("$f"); done
fi
mapfile -t wanted < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "${lists[@]}" | tr -d ' \t' | sort -u)
missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "installed" ]] || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi
echo "Installing: ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
