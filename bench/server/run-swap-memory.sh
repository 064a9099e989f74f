#!/usr/bin/env bash
# Memory of a serving velmora-service around a catalogue swap (SQLite path): resident at rest,
# the peak while the new catalogue is loaded beside the old one and swapped in, and resident
# once the old one is gone; the goal is a peak under twice the resting size. Then a stop
# (SIGTERM) sent while the next catalogue is being loaded, and how long the process took to end.
#
#   bench/server/run-swap-memory.sh            # ITEMS=1000000 by default
#
# Environment: VELMORA_BUILD_DIR (default build), VELMORA_SERVICE (a velmora-service binary
# to use instead of building one), ITEMS (default 1000000). Everything listens on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${VELMORA_BUILD_DIR:-build}
service=${VELMORA_SERVICE:-$build_dir/server/velmora-service}
items=${ITEMS:-1000000}
[ -n "${VELMORA_SERVICE:-}" ] || cmake --build "$build_dir" --target velmora-service -j2 >/dev/null

work=$(mktemp -d /tmp/velmora-swap-memory.XXXXXX)
service_pid=""
cleanup() {
    [ -z "$service_pid" ] || kill "$service_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

kb() { awk -v key="$1:" '$1 == key {print $2}' "/proc/$2/status"; }
served() { grep -c "now served" "$work/service.log" || true; }
wait_served() {  # count
    for _ in $(seq 1 3000); do
        [ "$(served)" -ge "$1" ] && return 0
        sleep 0.1
    done
    echo "no swap within 300 s" >&2
    exit 1
}

db="$work/catalogue.db"
"$service" generate --items "$items" --seed 1 --db "$db" >/dev/null
"$service" serve --db "$db" --listen 127.0.0.1:0 --refresh-interval 1 >"$work/service.out" 2>"$work/service.log" &
service_pid=$!
for _ in $(seq 1 3000); do
    grep -qs "listening on" "$work/service.out" && break
    kill -0 "$service_pid" 2>/dev/null || { cat "$work/service.log" >&2; exit 1; }
    sleep 0.1
done
sleep 2
rest=$(kb VmRSS "$service_pid")
# From here VmHWM is the peak of the swap alone (writing 5 resets it).
echo 5 >"/proc/$service_pid/clear_refs"
printf '%-44s %s KB  (load %s)\n' "resident at rest ($items items)" "$rest" "$(cut -d' ' -f1-3 /proc/loadavg)"

"$service" generate --items "$items" --seed 2 --db "$db" >/dev/null
wait_served 1
peak=$(kb VmHWM "$service_pid")
sleep 3
after=$(kb VmRSS "$service_pid")
printf '%-44s %s KB  (%.2f x at rest)\n' "peak during the swap" "$peak" "$(echo "$peak / $rest" | bc -l)"
printf '%-44s %s KB  (load %s)\n' "resident 3 s after the swap" "$after" "$(cut -d' ' -f1-3 /proc/loadavg)"

# A stop while the next catalogue loads: the service starts loading as soon as `generate`
# commits, and its resident size climbing a quarter above rest says the load is under way.
"$service" generate --items "$items" --seed 3 --db "$db" >/dev/null &
generate_pid=$!
for _ in $(seq 1 6000); do
    [ "$(kb VmRSS "$service_pid")" -gt $((after * 5 / 4)) ] && break
    sleep 0.05
done
stop_sent=$(date +%s.%N)
kill -TERM "$service_pid"
wait "$service_pid" || true
stopped=$(date +%s.%N)
service_pid=""
wait "$generate_pid"
printf '%-44s %.2f s  (swaps so far: %s, 1 if the load was called off; load %s)\n' \
    "SIGTERM during the next load to exit" "$(echo "$stopped - $stop_sent" | bc -l)" "$(served)" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
