#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kestrova in the system tray.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" --target kestrova
exec "$root/build/kestrova" "$@"
