#!/usr/bin/env bash
# `kestrova full --path FILE` as a whole process (start-up, grab, PNG, write) on a private 4K Xvfb
# showing a realistic desktop, side by side in the same run with ImageMagick's
# `import -window root` and, when installed, Flameshot's `full -p`. Medians of N runs, in ms.
#   bench/cli_bench.sh [BUILD_DIR] [RUNS] [picture.png]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

time_runs() {  # time_runs RUNS CMD...: prints the run times in ms
    local runs=$1 start out=()
    shift
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
        out+=($(( ($(date +%s%N) - start) / 1000000 )))
    done
    echo "${out[*]}"
}

inside() {
    local kestrova=$1 runs=$2 picture=$3 tmp=$KESTROVA_TEST_TMP
    # Draws the picture on the root window and ends; the root keeps it.
    display -window root "$picture"
    local k i f=()
    k=$(time_runs "$runs" "$kestrova" full --path "$tmp/k.png") || return 1
    i=$(time_runs "$runs" import -window root "$tmp/i.png") || return 1
    if command -v flameshot >/dev/null; then
        f=($(time_runs "$runs" flameshot full -p "$tmp/f.png"))
    fi
    local km im
    km=$(median $k); im=$(median $i)
    printf '%-40s median %5s ms  (%s)\n' "kestrova full --path" "$km" "$k"
    printf '%-40s median %5s ms  (%s)  kestrova/import %.2f\n' "import -window root" "$im" "$i" \
        "$(echo "$km / $im" | bc -l)"
    if ((${#f[@]})); then
        local fm
        fm=$(median "${f[@]}")
        printf '%-40s median %5s ms  (%s)  kestrova/flameshot %.2f\n' "flameshot full -p" "$fm" \
            "${f[*]}" "$(echo "$km / $fm" | bc -l)"
    else
        echo "flameshot: not installed, no comparison"
    fi
}

if [[ "${1:-}" == --inside ]]; then
    shift
    inside "$@"
    exit $?
fi
build=${1:-$root/build}
runs=${2:-9}
picture=${3:-$root/../shared/bench/ref4k.png}
[[ -f $picture ]] || { echo "no picture at $picture (give one as the third argument)" >&2; exit 1; }
# Each run is a fresh process: the settings and the instance socket of a scratch home.
exec "$root/scripts/test-env.sh" --x11 --size 3840x2160 -- "$0" --inside "$build/kestrova" "$runs" "$picture"
