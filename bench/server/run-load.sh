#!/usr/bin/env bash
# Load figures of velmora-service over a large catalogue, with wrk at 16 connections:
# keyword searches (two-character, three-character, one-character words matching many items),
# a search without keyword, the category list, and the throughput of one fixed request
# against nginx serving a static file of the same size.
#
#   bench/server/run-load.sh [DB]     (default: a 1,000,000-item demo catalogue in /tmp)
#
# Environment: VELMORA_BUILD_DIR (default build), VELMORA_SERVICE (a velmora-service binary to
# use instead of building one), DURATION seconds per run (default 10), PORT (default 18686),
# NGINX_PORT (default 18687).
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${VELMORA_BUILD_DIR:-build}
duration=${DURATION:-10}
port=${PORT:-18686}
nginx_port=${NGINX_PORT:-18687}
db=${1:-/tmp/velmora-load-1m.db}
service=${VELMORA_SERVICE:-$build_dir/server/velmora-service}
pid_id=mm_10011550_0_0
stamp=1700000000

command -v wrk >/dev/null || { echo "wrk is needed (scripts/install-deps)" >&2; exit 1; }
[ -n "${VELMORA_SERVICE:-}" ] || cmake --build "$build_dir" --target velmora-service -j2 >/dev/null

work=$(mktemp -d /tmp/velmora-load.XXXXXX)
service_pid=""
nginx_pid=""
cleanup() {
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

if [ ! -f "$db" ]; then
    echo "== generating 1,000,000 items into $db"
    start=$(date +%s.%N)
    "$service" generate --items 1000000 --seed 1 --db "$db" >/dev/null
    echo "generation: $(echo "$(date +%s.%N) - $start" | bc) s"
fi

md5() { printf '%s' "$1" | md5sum | cut -d' ' -f1; }
pct() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n' | sed 's/../%&/g' | tr 'a-f' 'A-F'; }
reverse() { printf '%s' "$1" | rev; }
sign() { md5 "$pid_id$(reverse "$stamp")$(md5 "$1")$stamp"; }
fields=nick,title,price,pic_url,num_iid,click_url,commission,commission_num,commission_rate,commission_volume,shop_click_url,seller_credit_score,item_location,volume

# An item search as the search form sends it: whole price range, credit 5heart..5goldencrown.
items_url() {  # keyword cid sort
    local kw=$1 cid=$2 sort=$3
    local cond="$cid$sort${kw}1999999999""5goldencrown0""5heart"
    echo "http://127.0.0.1:$port/taobao/tbk_items.php?fields=$fields&cid=$cid&sort=$sort&keyword=$(pct "$kw")&start_price=0&end_price=999999999&page_no=1&start_credit=5heart&end_credit=5goldencrown&stamp=$stamp&pid=$pid_id&sign=$(sign "$cond")"
}
cats_url() {
    echo "http://127.0.0.1:$port/taobao/tb_itemcats.php?fields=cid,name,status,is_parent,sort_order,parent_cid&parent_cid=0&stamp=$stamp&pid=$pid_id&sign=$(sign 0)"
}

start_service() {  # extra serve options
    echo "== starting velmora-service on $db $*"
    local start
    start=$(date +%s.%N)
    "$service" serve --db "$db" --listen "127.0.0.1:$port" "$@" >"$work/service.out" 2>"$work/service.log" &
    service_pid=$!
    for _ in $(seq 1 600); do
        curl -fsS -o /dev/null "http://127.0.0.1:$port/taobao/I/ok_vm.php?pid=$pid_id" 2>/dev/null && break
        kill -0 "$service_pid" 2>/dev/null || { cat "$work/service.log" >&2; exit 1; }
        sleep 0.2
    done
    echo "ready after $(echo "$(date +%s.%N) - $start" | bc) s: $(cat "$work/service.out")"
    echo "resident memory: $(ps -o rss= -p "$service_pid") KB"
}
stop_service() {
    kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
    service_pid=""
}

# Searches are measured with the reply cache off: every request runs the search.
start_service --reply-cache 0

run() {  # label url
    local label=$1 url=$2
    local total
    total=$(curl -fsS "$url" | grep -o '<total_results>[0-9]*' | cut -d'>' -f2 || true)
    curl -fsS -o /dev/null "$url"  # warm-up
    local out
    out=$(wrk -t2 -c16 -d"${duration}s" --latency "$url")
    printf '%-34s total=%-8s p50=%-9s p99=%-9s %s req/s %s\n' "$label" "${total:--}" \
        "$(awk '$1=="50%"{print $2}' <<<"$out")" "$(awk '$1=="99%"{print $2}' <<<"$out")" \
        "$(awk '/Requests\/sec/{print $2}' <<<"$out")" "$(grep -E 'Socket errors|Non-2xx' <<<"$out" | tr -s ' ' || true)"
    if ! kill -0 "$service_pid" 2>/dev/null; then
        echo "velmora-service is gone; its log ends with:" >&2
        tail -n 20 "$work/service.log" >&2
        exit 1
    fi
    # A server that closes every connection leaves one TIME_WAIT socket per request on the
    # client side; let them drain so that the next run is not short of local ports.
    while [ "$(ss -tan state time-wait | wc -l)" -gt 5000 ]; do sleep 2; done
}

echo "== 16 connections, ${duration}s each"
run "keyword 手机 (2 chars)" "$(items_url 手机 0 commissionVolume_desc)"
run "keyword 女装 (2 chars)" "$(items_url 女装 0 commissionVolume_desc)"
run "keyword 羽绒服 (3 chars)" "$(items_url 羽绒服 0 commissionVolume_desc)"
run "keyword 款 (1 char, very common)" "$(items_url 款 0 price_asc)"
run "keyword 新 (1 char, very common)" "$(items_url 新 0 credit_desc)"
run "no keyword, whole catalogue" "$(items_url '' 0 price_desc)"
run "category list" "$(cats_url)"

echo "== fixed request against nginx serving a file of the same size"
run "velmora-service, fixed search, no cache" "$(items_url 手机 0 commissionVolume_desc)"
stop_service
start_service
fixed=$(items_url 手机 0 commissionVolume_desc)
mkdir -p "$work/www" "$work/nginx"
# nginx workers started by root run as nobody: the files must be world-readable.
chmod a+rx "$work" "$work/www"
curl -fsS "$fixed" >"$work/www/reply.xml"
chmod a+r "$work/www/reply.xml"
size=$(stat -c %s "$work/www/reply.xml")
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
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
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 1 50); do curl -fsS -o /dev/null "http://127.0.0.1:$nginx_port/reply.xml" 2>/dev/null && break; sleep 0.1; done
echo "reply size: $size bytes"
run "velmora-service, fixed search, cached" "$fixed"
run "nginx, static file of that size" "http://127.0.0.1:$nginx_port/reply.xml"
