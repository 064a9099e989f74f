#!/usr/bin/env bash
# The service's first starts on a catalogue just written: how long each of three starts takes
# to load the index, and whether it built the index or read its snapshot. Between starts the
# service serves one click, so its own tables are written to the catalogue's file as in use.
#
# Two copies of one catalogue are started in turns, ROUNDS times each:
#   counting   - as generated today: generate saved its index, its items and categories
#                count their writes, and the snapshot stands for them alone;
#   file-stamp - the same with the counting triggers dropped, as catalogues were made before:
#                the snapshot stands for the whole file, which the first start's tables and
#                every click change.
#
#   bench/server/run-first-starts.sh [DB]   (default: a 1,000,000-item demo catalogue in /tmp)
#
# Environment: VELMORA_BUILD_DIR (default build), ROUNDS (default 5), PORT (default 18696),
# ITEMS (items to generate when DB does not exist, default 1000000).
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${VELMORA_BUILD_DIR:-build}
rounds=${ROUNDS:-5}
port=${PORT:-18696}
items=${ITEMS:-1000000}
db=${1:-/tmp/velmora-first-starts-1m.db}
service=$build_dir/server/velmora-service

cmake --build "$build_dir" -j2 --target velmora-service >/dev/null
[ -f "$db" ] || "$service" generate --items "$items" --db "$db"

work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Starts the service on $1, waits until it listens, clicks once, stops it; prints the load
# time in ms and "built" or "snapshot".
start_once() {
    local catalogue=$1 log=$work/serve.log
    local index_before=absent
    [ -f "$catalogue.index" ] && index_before=$(stat -c %Y.%s "$catalogue.index")
    # Its request log goes to stderr, kept apart so it cannot split the line read below.
    "$service" serve --db "$catalogue" --listen "127.0.0.1:$port" >"$log" 2>"$work/serve.err" &
    server_pid=$!
    local waited=0
    until grep -q "listening on" "$log"; do
        sleep 0.05
        waited=$((waited + 1))
        if [ $waited -gt 2400 ] || ! kill -0 "$server_pid" 2>/dev/null; then
            echo "the service did not start:" >&2
            cat "$log" "$work/serve.err" >&2
            exit 1
        fi
    done
    curl -s -o /dev/null --max-time 10 "http://127.0.0.1:$port/click?pid=mm_10011550_0_0&shop=bench" || true
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=
    local ms
    ms=$(sed -n 's/.* loaded in \([0-9]*\) ms.*/\1/p' "$log")
    # A start that built the index wrote a new snapshot; one that read it left it alone.
    local index_after
    index_after=$(stat -c %Y.%s "$catalogue.index")
    if [ "$index_before" = "$index_after" ]; then echo "$ms snapshot"; else echo "$ms built"; fi
}

summary() {  # min / median / max of the numbers on stdin
    sort -n | awk '{v[NR]=$1} END {printf "%d / %d / %d ms", v[1], v[int((NR+1)/2)], v[NR]}'
}

echo "catalogue: $db ($(du -h "$db" | cut -f1)); rounds: $rounds"
for round in $(seq 1 "$rounds"); do
    for kind in counting file-stamp; do
        copy=$work/$kind.db
        rm -f "$copy"*
        cp "$db" "$copy"
        # generate saved the index beside the catalogue; a catalogue made before did not.
        [ "$kind" = counting ] && [ -f "$db.index" ] && cp "$db.index" "$copy.index"
        if [ "$kind" = file-stamp ]; then
            sqlite3 "$copy" "DROP TRIGGER items_revision_insert; DROP TRIGGER items_revision_update;
                DROP TRIGGER items_revision_delete; DROP TRIGGER categories_revision_insert;
                DROP TRIGGER categories_revision_update; DROP TRIGGER categories_revision_delete;"
        fi
        line="$kind round $round (load $(cut -d' ' -f1-3 /proc/loadavg)):"
        for start in 1 2 3; do
            result=$(start_once "$copy")
            line+="  start $start ${result}"
            ms=${result%% *}
            [ -n "$ms" ] && echo "$ms" >>"$work/$kind-start$start"
        done
        echo "$line"
    done
done
echo
for kind in counting file-stamp; do
    for start in 1 2 3; do
        echo "$kind, start $start: $(summary <"$work/$kind-start$start")"
    done
done
