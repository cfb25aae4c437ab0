#!/usr/bin/env bash
# Runs Kestrova Cloud, the upload service, on this machine for trying it out: installs what is
# missing, builds kestrova-cloud, keeps its files and upload key under the user's data folder,
# writes the deployment file the Kestrova built from this checkout reads, and serves on
# 127.0.0.1 until Ctrl+C.
#   scripts/cloud.sh [--deployment FILE] [kestrova-cloud options...]
# Defaults: --listen 127.0.0.1:8787, --data ${XDG_DATA_HOME:-~/.local/share}/kestrova-cloud,
# deployment file resources/deployment.json of this checkout.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deployment=$root/resources/deployment.json
if [[ "${1:-}" == "--deployment" ]]; then
  deployment=$2
  shift 2
fi
data=${KESTROVA_CLOUD_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/kestrova-cloud}
listen=${KESTROVA_CLOUD_LISTEN:-127.0.0.1:8787}
case "$listen" in
  127.*|localhost:*|\[::1\]:*) ;;
  *) echo "cloud.sh serves on this machine only; use kestrova-cloud itself for $listen" >&2; exit 2 ;;
esac

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" --target kestrova-cloud
program=$root/build/cloud/kestrova-cloud

mkdir -p "$data"
chmod 700 "$data"
# Creates the upload key on the first run; the file holds it, so only its owner may read it.
umask 077
mkdir -p "$(dirname "$deployment")"
"$program" --listen "$listen" --data "$data" "$@" --print-deployment > "$deployment.tmp"
mv "$deployment.tmp" "$deployment"
echo "Deployment file for Kestrova: $deployment"
echo "Files and the upload key: $data"
echo "Kestrova Cloud on http://$listen (Ctrl+C stops it)"
exec "$program" --listen "$listen" --data "$data" "$@"
