# A Wine prefix for test runs, with a wineserver started here and stopped by its PID (sourced).
#   wine_start <prefix folder> <log folder>     exports WINEPREFIX and friends; boots a new prefix
#   wine_stop                                   ends the server's clients and the server
# The first run of a fresh prefix boots it, outside any test's time limit.

wine_start() {
    local prefix=$1 logs=$2
    mkdir -p "$prefix" "$logs"
    export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
    wineserver -f -p >"$logs/wineserver.log" 2>&1 &
    wine_server_pid=$!
    [[ -f "$WINEPREFIX/system.reg" ]] && return 0
    timeout -k 10 300 wine wineboot --init >"$logs/wineboot.log" 2>&1 &
    # Under load wineboot can report a failed side step (an installer launched through the shell)
    # although the prefix is complete; only a prefix without its registry is unusable.
    if ! wait $!; then
        [[ -f "$WINEPREFIX/system.reg" ]] ||
            { echo "wine: the Wine prefix did not boot" >&2; cat "$logs/wineboot.log" >&2; return 1; }
        echo "wine: wineboot reported a failure, the prefix is there; going on" >&2
    fi
}

wine_stop() {
    [[ -n "${wine_server_pid:-}" ]] || return 0
    # The server's clients (services, explorer, device hosts) outlive a plain kill of the server;
    # -k ends them and then the server, all of this prefix only.
    timeout -k 5 30 wineserver -k 2>/dev/null
    kill "$wine_server_pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$wine_server_pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$wine_server_pid" 2>/dev/null
    wait "$wine_server_pid" 2>/dev/null
    wine_server_pid=
}
