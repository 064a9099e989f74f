#!/usr/bin/env bash
# velmora-service under hostile load: honest signed searches on 64 kept connections from
# 127.0.0.1 (distinct keywords, pages, sorts, price ranges), beside slow clients dripping
# request heads (127.0.0.2), garbage requests (127.0.0.3) and a pool of silent connections
# that is refilled as the service closes them (127.0.0.4). All on loopback.
#
# Reports the honest clients' errors (must be 0), their p50/p99 latency, what the hostile
# peers managed, and the service's resident memory at the start, after a warm-up and at
# the end (must be flat once warm).
#
# Then a flood: FLOOD_ADDRESSES addresses (127.0.0.2 on, default 20) hold FLOOD_CONNECTIONS
# connections each (default 100): silent ones, heads dripped a byte a second, and whole
# heads announcing a body that then comes a byte every four seconds, each reopened at once
# when closed. Beside them FLOOD_HONEST clients (default 8) send signed searches, each on a
# new connection; the share of those answered within 2 s must be at least 95%.
# MODE=mixed or MODE=flood runs only one of the two (default both).
#
#   bench/server/run-hostile-load.sh [DB]    (default: /tmp/velmora-hostile-1m.db, generated
#                                             with 1,000,000 items when missing)
#
# Environment: VELMORA_BUILD_DIR (default build), VELMORA_SERVICE (a velmora-service binary
# to use instead of building one), ITEMS (catalogue size when generating, default 1000000),
# DURATION seconds (default 60), HONEST connections (default 64), PORT (default 18690).
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${VELMORA_BUILD_DIR:-build}
duration=${DURATION:-60}
honest=${HONEST:-64}
port=${PORT:-18690}
mode=${MODE:-both}
flood_addresses=${FLOOD_ADDRESSES:-20}
flood_connections=${FLOOD_CONNECTIONS:-100}
flood_honest=${FLOOD_HONEST:-8}
items=${ITEMS:-1000000}
db=${1:-/tmp/velmora-hostile-1m.db}
service=${VELMORA_SERVICE:-$build_dir/server/velmora-service}
pid_id=mm_10011550_0_0

command -v python3 >/dev/null || { echo "python3 is needed" >&2; exit 1; }
[ -n "${VELMORA_SERVICE:-}" ] || cmake --build "$build_dir" --target velmora-service -j2 >/dev/null

work=$(mktemp -d /tmp/velmora-hostile.XXXXXX)
service_pid=""
cleanup() {
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

if [ ! -f "$db" ]; then
    echo "== generating $items items into $db"
    start=$(date +%s.%N)
    "$service" generate --items "$items" --seed 1 --db "$db" >/dev/null
    echo "generation: $(echo "$(date +%s.%N) - $start" | bc) s"
fi

rss_kb() { awk '/^VmRSS:/{print $2}' "/proc/$service_pid/status"; }

echo "== starting velmora-service on $db (reply cache off: every search runs)"
"$service" serve --db "$db" --listen "127.0.0.1:$port" --reply-cache 0 >"$work/service.out" 2>"$work/service.log" &
service_pid=$!
for _ in $(seq 1 1200); do
    curl -fsS -o /dev/null "http://127.0.0.1:$port/taobao/I/ok_vm.php?pid=$pid_id" 2>/dev/null && break
    kill -0 "$service_pid" 2>/dev/null || { cat "$work/service.log" >&2; exit 1; }
    sleep 0.2
done
echo "$(cat "$work/service.out")"
rss_start=$(rss_kb)

# A short honest-only warm-up touches the index pages and the pools, so that the figure
# after it is the baseline that the hostile run must not move.
python3 bench/server/hostileload.py --port "$port" --duration 10 --honest "$honest" --slow 0 --silent 0 \
    --garbage 0 >"$work/warmup.json"
rss_warm=$(rss_kb)

if [ "$mode" != flood ]; then
    echo "== ${duration}s: $honest honest connections, slow, silent and garbage peers beside them"
    python3 bench/server/hostileload.py --port "$port" --duration "$duration" --honest "$honest" >"$work/run.json"
    kill -0 "$service_pid" 2>/dev/null || { echo "velmora-service died" >&2; tail -n 20 "$work/service.log" >&2; exit 1; }
    sleep 6  # let the service close what the hostile peers left open
    rss_end=$(rss_kb)
    python3 - "$work/run.json" "$work/warmup.json" <<PY
import json, sys
run = json.load(open(sys.argv[1]))
warm = json.load(open(sys.argv[2]))
print("warm-up (honest only): %d requests, %d errors, p50 %s ms, p99 %s ms"
      % (warm["honest_requests"], warm["honest_errors"], warm["p50_ms"], warm["p99_ms"]))
print("honest requests:       %d (%s/s)" % (run["honest_requests"], run["requests_per_s"]))
print("honest errors:         %d%s" % (run["honest_errors"], "" if not run["error_samples"] else "  e.g. " + "; ".join(run["error_samples"])))
print("retries after the service closed a kept connection: %d" % run["honest_retries_on_closed_connection"])
print("honest latency:        p50 %s ms, p99 %s ms, max %s ms" % (run["p50_ms"], run["p99_ms"], run["max_ms"]))
print("hostile peers:         %d slow connections, %d silent connections opened, %d garbage requests"
      % (run["slow_connections"], run["silent_connections_opened"], run["garbage_requests"]))
PY
    echo "service memory (RSS):  start $rss_start KB, after warm-up $rss_warm KB, end $rss_end KB"
fi

if [ "$mode" != mixed ]; then
    echo "== ${duration}s flood: $flood_addresses addresses x $flood_connections hostile connections, $flood_honest honest clients on new connections"
    python3 bench/server/hostileload.py --port "$port" --duration "$duration" --honest "$flood_honest" \
        --flood-addresses "$flood_addresses" --flood-connections "$flood_connections" >"$work/flood.json"
    kill -0 "$service_pid" 2>/dev/null || { echo "velmora-service died" >&2; tail -n 20 "$work/service.log" >&2; exit 1; }
    python3 - "$work/flood.json" <<PY
import json, sys
run = json.load(open(sys.argv[1]))
print("honest requests:       %d, not answered %d%s" % (run["honest_requests"], run["honest_errors"],
      "" if not run["error_samples"] else "  e.g. " + "; ".join(run["error_samples"][:2])))
print("answered within %ss:   %s%%" % (run["answered_within_s"], run["answered_in_time_pct"]))
print("honest latency:        p50 %s ms, p99 %s ms, max %s ms" % (run["p50_ms"], run["p99_ms"], run["max_ms"]))
print("hostile connections opened: %s" % run["flood_connections_opened"])
PY
fi
echo "request log lines:     $(wc -l <"$work/service.log") (refused requests included: $(grep -c ' 4[0-9][0-9] ' "$work/service.log" || true) with a 4xx status)"
