#!/usr/bin/env bash
# Packs a cross build into the portable folder kestrova-<version>-windows-x64/ and its zip:
# kestrova.exe, the DLLs it loads (followed through their imports), the Qt plugins it needs,
# resources/ with the icon, and a README. Everything is stripped.
#   scripts/windows/package.sh <cross build folder> <dependency prefix>
set -euo pipefail
source "$(dirname "$0")/common.sh"
build=${1:?usage: package.sh <build> <prefix>}
prefix=${2:?usage: package.sh <build> <prefix>}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
name=kestrova-$version-windows-x64
out=$build/$name
rm -rf "$out" "$out.zip"
mkdir -p "$out/platforms" "$out/imageformats" "$out/styles" "$out/tls" "$out/resources"

cp "$build/kestrova.exe" "$out/"
plugins=$prefix/plugins
cp "$plugins/platforms/qwindows.dll" "$out/platforms/"
cp "$plugins"/imageformats/{qjpeg,qico,qgif}.dll "$out/imageformats/"
cp "$plugins/styles/qwindowsvistastyle.dll" "$out/styles/"
# TLS for Qt's network classes goes through Windows' own Schannel, if the program uses them.
imports=$("$triple-objdump" -p "$out/kestrova.exe")
if [[ "$imports" == *"DLL Name: Qt6Network.dll"* ]]; then
    cp "$plugins/tls/qschannelbackend.dll" "$out/tls/"
else
    rmdir "$out/tls"
fi
cp "$root/resources/kestrova.ico" "$out/resources/"

# The DLLs the program and its plugins import, found among the cross-built and mingw-w64 runtime
# libraries; a name found nowhere there is a part of Windows.
mapfile -t search < <(echo "$prefix/bin"; mingw_runtime_dirs)
declare -A seen=()
pending=("$out/kestrova.exe" "$out"/*/*.dll)
while ((${#pending[@]})); do
    file=${pending[-1]}
    unset 'pending[-1]'
    while read -r dll; do
        [[ -n "${seen[${dll,,}]:-}" ]] && continue
        seen[${dll,,}]=1
        for dir in "${search[@]}"; do
            if [[ -f "$dir/$dll" ]]; then
                cp "$dir/$dll" "$out/"
                pending+=("$out/$dll")
                break
            fi
        done
    done < <("$triple-objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
done
find "$out" -name '*.exe' -o -name '*.dll' | xargs "$triple-strip" --strip-unneeded

cat >"$out/README.txt" <<TEXT
Kestrova $version for Windows (x64), portable

Start kestrova.exe. Kestrova lives in the system tray: Ctrl+Alt+5 captures a region,
Ctrl+Alt+6 the whole desktop, Ctrl+Alt+7 a region that is uploaded at once. Every capture
opens an editor; the picture is copied, saved, or uploaded, and the link goes to the clipboard.

Nothing is installed. Settings and the log are kept in %APPDATA%\\Kestrova
(settings.json, kestrova.log); passwords in the settings are protected with Windows' DPAPI.
To remove Kestrova, delete this folder and, if wanted, %APPDATA%\\Kestrova.
TEXT
sed -i 's/$/\r/' "$out/README.txt"

(cd "$build" && cmake -E tar cf "$name.zip" --format=zip "$name")
log "packed $out ($(du -sh "$out" | cut -f1); zip $(du -h "$out.zip" | cut -f1))"
