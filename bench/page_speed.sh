#!/usr/bin/env bash
# The page against the command line on one generated track: the command line's wall time (median
# of alternating fresh runs, warm cache), then the page's click-to-download time, as the page
# itself logs it, for the same track picked once and reversed again and again in headless Chromium.
#
#   bench/page_speed.sh [--build DIR] [--web-build DIR] [--scale S] [--model K] [--runs N] [--keep]
#
# Defaults: build, build-web, scale 10 with an archive, the classic model, 7 runs. The page is
# served from the web build's web/ on 127.0.0.1, and opened as trackrev.html from the disk too.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
web_build=build-web
scale=10
model=classic
runs=7
work=
keep=0
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --web-build) web_build=$2; shift 2 ;;
        --scale) scale=$2; shift 2 ;;
        --model) model=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
source bench/lib.sh
root=$PWD
[ -f "$web_build/web/trackrev.html" ] || { echo "build the page first (cmake --build $web_build)" >&2; exit 2; }
[ -d tests/web/node_modules/playwright-core ] || (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
bench_setup "$build" trackrev-page
cd "$work"
"$trackgen" oval --scale "$scale" --model "$model" --archive >/dev/null
echo "machine:  $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "track:    $(du -sm oval | cut -f1) MB in $(find oval -type f | wc -l) files"
times=()
for _ in $(seq "$runs"); do
    rm -rf lavo
    start=$(now_us)
    "$trackrev" oval >/dev/null
    end=$(now_us)
    times+=($((end - start)))
done
rm -rf lavo
cli=$(printf '%s\n' "${times[@]}" | median)
echo "command line: median $(ms "$cli") ms (runs: $(for t in "${times[@]}"; do printf '%s ' "$(ms "$t")"; done))"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$root/$web_build/web" "$port" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true; if [ "$keep" = 0 ]; then rm -rf "$work"; fi' EXIT
sleep 1
for url in "http://127.0.0.1:$port/" "file://$root/$web_build/web/trackrev.html"; do
    echo "page: $url"
    node "$root/bench/page_speed.mjs" "$url" "$work/oval" "$runs" | tee page.txt
    page=$(sed -n 's/^done: run took \([0-9]*\) ms.*/\1/p' page.txt | median)
    awk -v p="$page" -v c="$cli" 'BEGIN { printf "page: median %d ms, %.2f x the command line\n", p, p * 1000 / c }'
done
