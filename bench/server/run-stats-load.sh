#!/usr/bin/env bash
# The statistics page and the check-in when the statistics tables hold many rows: ROWS page
# loads and ROWS clicks (default 1,000,000 each) are added to a copy of the catalogue, then
# velmora-service is started on it and statsload.py times a statistics load and a check-in
# alone, then check-ins and clicks while four clients load the statistics page without
# pause. A check-in must stay well inside the client's 5 s bound. All on loopback.
#
#   bench/server/run-stats-load.sh [DB]    (default: /tmp/velmora-hostile-1m.db, generated
#                                           with ITEMS items when missing)
#
# Environment: VELMORA_BUILD_DIR (default build), VELMORA_SERVICE (a velmora-service binary
# to use instead of building one), ITEMS (default 1000000), ROWS (default 1000000),
# DURATION seconds under load (default 20), PORT (default 18695).
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${VELMORA_BUILD_DIR:-build}
rows=${ROWS:-1000000}
duration=${DURATION:-20}
port=${PORT:-18695}
items=${ITEMS:-1000000}
db=${1:-/tmp/velmora-hostile-1m.db}
service=${VELMORA_SERVICE:-$build_dir/server/velmora-service}
pid_id=mm_10011550_0_0

command -v python3 >/dev/null || { echo "python3 is needed" >&2; exit 1; }
[ -n "${VELMORA_SERVICE:-}" ] || cmake --build "$build_dir" --target velmora-service -j2 >/dev/null

work=$(mktemp -d /tmp/velmora-stats.XXXXXX)
service_pid=""
stop_service() {
    if [ -n "$service_pid" ]; then
        kill "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
        service_pid=""
    fi
}
cleanup() {
    stop_service
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

if [ ! -f "$db" ]; then
    echo "== generating $items items into $db"
    "$service" generate --items "$items" --seed 1 --db "$db" >/dev/null
fi

start_service() {
    local started
    started=$(date +%s.%N)
    "$service" serve --db "$work/stats.db" --listen "127.0.0.1:$port" >"$work/service.out" 2>"$work/service.log" &
    service_pid=$!
    for _ in $(seq 1 1200); do
        curl -fsS -o /dev/null "http://127.0.0.1:$port/taobao/I/ok_vm.php?pid=$pid_id" 2>/dev/null && break
        kill -0 "$service_pid" 2>/dev/null || { cat "$work/service.log" >&2; exit 1; }
        sleep 0.1
    done
    echo "service ready after $(echo "$(date +%s.%N) - $started" | bc) s"
}

cp "$db" "$work/stats.db"
[ -f "$db.index" ] && cp "$db.index" "$work/stats.db.index"
echo "== adding $rows page loads and $rows clicks"
python3 bench/server/statsload.py fill "$work/stats.db" "$rows"
echo "== start (the service adds its other tables), then ${duration}s of statistics loads beside check-ins and clicks"
start_service
python3 bench/server/statsload.py measure "$port" "$duration" >"$work/measure.json"
kill -0 "$service_pid" 2>/dev/null || { echo "velmora-service died" >&2; tail -n 20 "$work/service.log" >&2; exit 1; }
python3 - "$work/measure.json" <<PY
import json, sys
m = json.load(open(sys.argv[1]))
f = lambda s: "p50 %s ms, max %s ms (%d)" % (s["p50_ms"], s["max_ms"], s["n"]) if s else "-"
print("statistics load alone:         " + f(m["load_alone"]))
print("check-in alone:                " + f(m["checkin_alone"]))
print("statistics loads under load:   " + f(m["loads_under_load"]) + ", failed %d" % m["load_failures"])
print("check-in beside those loads:   " + f(m["checkin_under_load"]) + ", over 5 s: %d" % m["checkins_over_5s"])
print("click beside those loads:      " + f(m["click_under_load"]))
PY
