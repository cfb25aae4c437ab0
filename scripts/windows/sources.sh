# Fetches Debian source packages through apt with a configuration of its own (sourced by deps.sh).
# The machine's apt setup is left alone: the deb-src entries, the package lists and the downloads all
# live under the cache folder, and only the Debian mirrors the machine already uses are asked.

apt_private() {
    local dir=$cache_root/apt
    apt_opts=(-o "Dir::Etc::SourceList=$dir/sources.list" -o "Dir::Etc::SourceParts=$dir/parts"
              -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache" -o "APT::Sandbox::User=root"
              -o "Debug::NoLocking=1" -o "Acquire::Retries=3")
    mkdir -p "$dir/parts" "$dir/lists/partial" "$dir/cache/archives/partial"
    # One-line entries of /etc/apt/sources.list and deb822 stanzas of sources.list.d, Debian's only.
    sed -n 's/^[[:space:]]*deb[[:space:]]\(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list 2>/dev/null \
        >"$dir/sources.list" || true
    : >"$dir/parts/debian-src.sources"
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [[ -f "$f" ]] || continue
        awk 'BEGIN { RS = ""; ORS = "\n\n" } /URIs:[^\n]*debian/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
            "$f" >>"$dir/parts/debian-src.sources"
    done
    [[ -s "$dir/sources.list" || -s "$dir/parts/debian-src.sources" ]] ||
        die "no Debian mirror found in /etc/apt to fetch sources from"
    # The lists are refreshed once a day at most.
    if [[ -z "$(find "$dir/lists" -maxdepth 1 -name '*Sources*' -mtime -1 2>/dev/null)" ]]; then
        step "$work/apt-update.log" apt-get "${apt_opts[@]}" update
    fi
}

# Downloads the newest source of <package> into the current folder: the security or point-release
# update first, else the release's own suite (a mirror may lack the files of an update).
download_source() {  # download_source <package>
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    apt-get "${apt_opts[@]}" source --download-only "$1" && return 0
    rm -f ./*
    apt-get "${apt_opts[@]}" source --download-only "$1/$codename"
}

# Unpacks the source of <package> under $work/src; prints its folder. Downloads are kept.
fetch_source() {  # fetch_source <package>
    local pkg=$1 dsc dir
    mkdir -p "$src_dir/$pkg"
    (cd "$src_dir/$pkg" && ls ./*.dsc >/dev/null 2>&1) ||
        (cd "$src_dir/$pkg" && step "$work/source-$pkg.log" download_source "$pkg") || return 1
    dsc=$(ls -t "$src_dir/$pkg"/*.dsc | head -n 1)
    dir=$work/src/$(basename "$dsc" .dsc)
    if [[ ! -d "$dir" ]]; then
        mkdir -p "$work/src"
        step "$work/unpack-$pkg.log" dpkg-source --no-check -x "$dsc" "$dir" || return 1
    fi
    echo "$dir"
}
