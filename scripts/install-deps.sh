#!/usr/bin/env bash
# Installs the Debian packages Kestrova needs, only those still missing.
#   scripts/install-deps.sh          build and run
#   scripts/install-deps.sh --test   also everything the tests and benchmarks need
#   scripts/install-deps.sh --windows  what the Windows cross build needs (scripts/windows/build.sh)
# Package lists live in scripts/deps/: base.txt for building and running, windows.txt for the
# Windows cross build, every list for tests.
# Installing needs root or sudo. Without a terminal sudo is never allowed to ask for a password
# (sudo -n); when it cannot install, the script names the missing packages and the command to run
# as root, and fails.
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

cannot_install() {
  {
    echo "install-deps: $1"
    echo "install-deps: these Debian packages are missing: ${missing[*]}"
    echo "install-deps: install them as root, then run this again:"
    echo "    apt-get update && apt-get install -y ${missing[*]}"
  } >&2
  exit 1
}

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || cannot_install "you are not root and sudo is not installed."
  if [[ -t 0 ]]; then
    sudo_cmd=(sudo)
  else
    sudo_cmd=(sudo -n)
    sudo -n true 2>/dev/null ||
      cannot_install "sudo would ask for a password, and there is no terminal to ask on."
  fi
fi
echo "Installing: ${missing[*]}"
apt=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
"${apt[@]}" update -qq || cannot_install "apt-get update failed."
"${apt[@]}" install -y -qq "${missing[@]}" || cannot_install "apt-get install failed."
