#!/usr/bin/env bash
# Peak memory of `velmora-service import` over product lists made to cost far more memory
# than their size: sheets declaring 65,536 x 256 cells (one, eight and twenty-four sheets),
# cells that all show one long shared string, a CSV title of 35 million characters,
# /dev/zero, and the committed fixtures and fuzz seeds. Each import runs under an address
# space limit (LIMIT_MB, default 4096) so that a runaway one fails instead of taking the
# machine; the goal is a peak under 64 MB + 20 x the file's size for every file.
#
#   bench/server/run-import-memory.sh
#
# Environment: VELMORA_BUILD_DIR (default build), VELMORA_SERVICE (a velmora-service binary
# to use instead of building one), LIMIT_MB (default 4096).
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${VELMORA_BUILD_DIR:-build}
service=${VELMORA_SERVICE:-$build_dir/server/velmora-service}
limit_mb=${LIMIT_MB:-4096}
[ -n "${VELMORA_SERVICE:-}" ] || cmake --build "$build_dir" --target velmora-service -j2 >/dev/null
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

work=$(mktemp -d /tmp/velmora-import-memory.XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM
make=tests/fixtures/catalogue/make_hostile_lists.py
python3 "$make" whole-sheet "$work/whole-sheet-24-sheets.xls" 24
python3 "$make" shared-string "$work/shared-string-45000-rows.xls" 8000 45000
python3 "$make" long-title "$work/title-35m-characters.csv" 35000000

inputs=(tests/fixtures/catalogue/*.xls tests/fixtures/catalogue/*.csv "$work"/* /dev/zero
        tests/fuzz/corpus/productxls/* tests/fuzz/corpus/productcsv/*)
printf '%-44s %10s %10s %10s  %s\n' file "size KB" "peak MB" "goal MB" outcome
for input in "${inputs[@]}"; do
    [ -e "$input" ] || continue
    rm -f "$work/catalogue.db"
    size=$(stat -L -c %s "$input")
    # Only regular files have a size; anything else is held to the fixed part of the goal.
    [ -f "$input" ] || size=0
    outcome=$( (ulimit -v $((limit_mb * 1024)); /usr/bin/time -f "PEAK %M" "$service" import "$input" \
        --db "$work/catalogue.db" 2>&1 >/dev/null) | grep -v ': skipped: ' || true)
    peak_kb=$(echo "$outcome" | awk '/^PEAK/{print $2}')
    message=$(echo "$outcome" | grep -v -e '^PEAK' -e '^Command exited' | head -1 | cut -c1-90 || true)
    [ -n "$message" ] || message="imported"
    goal_mb=$(( 64 + 20 * size / 1048576 ))
    verdict=$([ "$((peak_kb / 1024))" -lt "$goal_mb" ] && echo "" || echo "  OVER GOAL")
    printf '%-44s %10d %10d %10d  %s%s\n' "$(basename "$input")" $((size / 1024)) $((peak_kb / 1024)) "$goal_mb" \
        "$message" "$verdict"
done
