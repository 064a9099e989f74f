#!/usr/bin/env bash
# Load figures of velmora-service over a large catalogue, with wrk at 16 connections, the
# reply cache off (every request searches and writes its XML):
#   - one line per keyword of the set (two-character, three-character, one-character words
#     matching many items), a search without keyword, and the category list;
#   - a mix of 400 distinct signed searches (keywords x sorts x pages) against nginx serving
#     the same 400 replies as static files, and the ratio of the two.
# Both servers write one access-log line per request to a file, so neither skips that work.
#
#   bench/server/run-load.sh [DB]     (default: a 1,000,000-item demo catalogue in /tmp)
#
# Environment: VELMORA_BUILD_DIR (default build), VELMORA_SERVICE (a velmora-service binary to
# use instead of building one), DURATION seconds per run (default 10), PORT (default 18686),
# NGINX_PORT (default 18687), ITEMS (items to generate when DB does not exist, default
# 1000000). Needs wrk and nginx; installs them with apt-get when missing (as root). The nginx
# here is its own instance with its own configuration on a loopback port, stopped at the end;
# the package's system service is kept from starting.
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${VELMORA_BUILD_DIR:-build}
duration=${DURATION:-10}
port=${PORT:-18686}
nginx_port=${NGINX_PORT:-18687}
items=${ITEMS:-1000000}
db=${1:-/tmp/velmora-load-1m.db}
service=${VELMORA_SERVICE:-$build_dir/server/velmora-service}
pid_id=mm_10011550_0_0
stamp=1700000000

install_tools() {
    local missing=()
    command -v wrk >/dev/null || missing+=(wrk)
    command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx-light)
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "needs ${missing[*]}: run as root, or install them first" >&2
        exit 1
    fi
    echo "== installing ${missing[*]}"
    # Debian starts a package's service on install unless policy-rc.d says no; this benchmark
    # runs its own nginx, so none is left behind as a system service.
    local policy=/usr/sbin/policy-rc.d made_policy=""
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' >"$policy"
        chmod +x "$policy"
        made_policy=1
    fi
    local status=0
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null; } ||
        status=$?
    [ -n "$made_policy" ] && rm -f "$policy"
    [ "$status" -eq 0 ] || { echo "apt-get install failed" >&2; exit 1; }
}
install_tools
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -n "${VELMORA_SERVICE:-}" ] || cmake --build "$build_dir" --target velmora-service -j2 >/dev/null

work=$(mktemp -d /tmp/velmora-load.XXXXXX)
service_pid=""
nginx_pid=""
# Stops what this script started, whatever way it ends; a failure here must not skip the rest.
cleanup() {
    set +e
    trap - EXIT INT TERM
    if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null; fi
    if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'cleanup; exit 130' INT TERM

if [ ! -f "$db" ]; then
    echo "== generating $items items into $db"
    start=$(date +%s.%N)
    "$service" generate --items "$items" --seed 1 --db "$db" >/dev/null
    echo "generation: $(echo "$(date +%s.%N) - $start" | bc) s"
fi

md5() { printf '%s' "$1" | md5sum | cut -d' ' -f1; }
pct() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n' | sed 's/../%&/g' | tr 'a-f' 'A-F'; }
reverse() { printf '%s' "$1" | rev; }
sign() { md5 "$pid_id$(reverse "$stamp")$(md5 "$1")$stamp"; }
fields=nick,title,price,pic_url,num_iid,click_url,commission,commission_num,commission_rate,commission_volume,shop_click_url,seller_credit_score,item_location,volume

# The path and query of an item search as the search form sends it: whole price range,
# credit 5heart..5goldencrown.
items_target() {  # keyword cid sort page
    local kw=$1 cid=$2 sort=$3 page=${4:-1}
    # Signed in the client's order: cid sort keyword page_no end_price end_credit start_price start_credit.
    local cond="$cid$sort$kw$page""999999999""5goldencrown""0""5heart"
    echo "/taobao/tbk_items.php?fields=$fields&cid=$cid&sort=$sort&keyword=$(pct "$kw")&start_price=0&end_price=999999999&page_no=$page&start_credit=5heart&end_credit=5goldencrown&stamp=$stamp&pid=$pid_id&sign=$(sign "$cond")"
}
items_url() { echo "http://127.0.0.1:$port$(items_target "$@")"; }
cats_url() {
    echo "http://127.0.0.1:$port/taobao/tb_itemcats.php?fields=cid,name,status,is_parent,sort_order,parent_cid&parent_cid=0&stamp=$stamp&pid=$pid_id&sign=$(sign 0)"
}

kb() { awk -v key="$1:" '$1==key{print $2}' "/proc/$2/status"; }

start_service() {  # extra serve options
    echo "== starting velmora-service on $db $*"
    # Another program on the port would answer in its place and the figures would be its own.
    if curl -s -o /dev/null "http://127.0.0.1:$port/"; then
        echo "port $port is already in use; set PORT" >&2
        exit 1
    fi
    local start
    start=$(date +%s.%N)
    "$service" serve --db "$db" --listen "127.0.0.1:$port" "$@" >"$work/service.out" 2>"$work/service.log" &
    service_pid=$!
    for _ in $(seq 1 600); do
        curl -fsS -o /dev/null "http://127.0.0.1:$port/taobao/I/ok_vm.php?pid=$pid_id" 2>/dev/null && break
        kill -0 "$service_pid" 2>/dev/null || { cat "$work/service.log" >&2; exit 1; }
        sleep 0.2
    done
    printf '%-28s %s s  (%s)\n' "ready after" "$(echo "$(date +%s.%N) - $start" | bc)" "$(cat "$work/service.out")"
    # VmHWM is the highest resident size so far: the peak of loading the index.
    printf '%-28s %s KB\n' "peak memory during start-up" "$(kb VmHWM "$service_pid")"
    printf '%-28s %s KB\n' "memory at rest" "$(kb VmRSS "$service_pid")"
}
stop_service() {
    kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
    service_pid=""
}

# wrk prints its percentiles and rate; one aligned line per run, the label last because
# Chinese labels have no fixed width in a terminal. Sets last_rps.
last_rps=0
report() {  # label total wrk-output
    local label=$1 total=$2 out=$3
    last_rps=$(awk '/Requests\/sec/{print $2}' <<<"$out")
    printf '%-9s %-9s %-9s %-10s %s %s\n' "${total:--}" "$(awk '$1=="50%"{print $2}' <<<"$out")" \
        "$(awk '$1=="99%"{print $2}' <<<"$out")" "$last_rps" "$label" \
        "$(grep -E 'Socket errors|Non-2xx' <<<"$out" | tr -s ' ' || true)"
    # A server that closes every connection leaves one TIME_WAIT socket per request on the
    # client side; let them drain so that the next run is not short of local ports.
    while [ "$(ss -tan state time-wait | wc -l)" -gt 5000 ]; do sleep 2; done
}
check_service() {
    if ! kill -0 "$service_pid" 2>/dev/null; then
        echo "velmora-service is gone; its log ends with:" >&2
        tail -n 20 "$work/service.log" >&2
        exit 1
    fi
}
run() {  # label url
    local label=$1 url=$2
    local total
    total=$(curl -fsS "$url" | grep -o '<total_results>[0-9]*' | cut -d'>' -f2 || true)
    curl -fsS -o /dev/null "$url"  # warm-up
    report "$label" "$total" "$(wrk -t2 -c16 -d"${duration}s" --latency "$url")"
    check_service
}
# wrk cycling through the paths listed in a file, one request each in turn.
run_mix() {  # label base-url paths-file
    local label=$1 base=$2 paths=$3
    cat >"$work/mix.lua" <<LUA
local paths = {}
for line in io.lines("$paths") do paths[#paths + 1] = line end
local i = 0
request = function()
    i = i % #paths + 1
    return wrk.format("GET", paths[i])
end
LUA
    report "$label" "-" "$(wrk -t2 -c16 -d"${duration}s" --latency -s "$work/mix.lua" "$base")"
}

start_service --reply-cache 0
header() { printf '%-9s %-9s %-9s %-10s %s\n' total p50 p99 req/s request; }

echo "== 16 connections, ${duration}s each, reply cache off"
header
run "keyword 手机 (2 chars)" "$(items_url 手机 0 commissionVolume_desc)"
run "keyword 女装 (2 chars)" "$(items_url 女装 0 commissionVolume_desc)"
run "keyword 羽绒服 (3 chars)" "$(items_url 羽绒服 0 commissionVolume_desc)"
run "keyword 款 (1 char, very common)" "$(items_url 款 0 price_asc)"
run "keyword 新 (1 char, very common)" "$(items_url 新 0 credit_desc)"
run "no keyword, whole catalogue" "$(items_url '' 0 price_desc)"
run "category list" "$(cats_url)"

# 20 keywords x 5 sorts x 4 pages = 400 distinct signed searches; nginx serves each reply as
# a file of its own, so both sides answer the same mix of sizes.
echo "== a mix of 400 distinct searches against nginx serving the same replies as files"
mkdir -p "$work/www/q" "$work/nginx"
: >"$work/service-paths"
: >"$work/nginx-paths"
n=0
for kw in 手机 女装 羽绒服 款 新 连衣裙 男鞋 耳机 包 童装 T恤 儿童 充电 运动 外套 口红 零食 手表 茶 ''; do
    for sort in commissionVolume_desc price_asc price_desc credit_desc commissionNum_desc; do
        for page in 1 2 3 4; do
            target=$(items_target "$kw" 0 "$sort" "$page")
            echo "$target" >>"$work/service-paths"
            curl -fsS "http://127.0.0.1:$port$target" >"$work/www/q/$n.xml"
            echo "/q/$n.xml" >>"$work/nginx-paths"
            n=$((n + 1))
        done
    done
done
echo "replies: $n, $(cat "$work"/www/q/*.xml | wc -c) bytes in all"
header
run_mix "velmora-service, 400 distinct searches" "http://127.0.0.1:$port" "$work/service-paths"
check_service
service_rps=$last_rps

# nginx workers started by root run as nobody: the files must be world-readable.
chmod -R a+rX "$work"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
    log_format line '\$request_method \$uri \$status \$request_time';
    access_log $work/nginx/access.log line;
    client_body_temp_path $work/nginx;
    proxy_temp_path $work/nginx;
    fastcgi_temp_path $work/nginx;
    uwsgi_temp_path $work/nginx;
    scgi_temp_path $work/nginx;
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/www;
        types { text/xml xml; }
    }
}
CONF
if curl -s -o /dev/null "http://127.0.0.1:$nginx_port/"; then
    echo "port $nginx_port is already in use; set NGINX_PORT" >&2
    exit 1
fi
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 1 50); do curl -fsS -o /dev/null "http://127.0.0.1:$nginx_port/q/0.xml" 2>/dev/null && break; sleep 0.1; done
run_mix "nginx, the same 400 replies as files" "http://127.0.0.1:$nginx_port" "$work/nginx-paths"
nginx_rps=$last_rps
printf '%-28s %s\n' "nginx / velmora-service" "$(echo "scale=2; $nginx_rps / $service_rps" | bc)"
