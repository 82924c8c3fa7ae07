#!/usr/bin/env bash
# Times `trackrev --batch` on a folder of generated tracks against `cp -r` of the folder, and
# `--batch -j 1` against the sum of single runs of the same tracks: warm cache, alternating runs,
# medians. Also the batch's peak resident memory next to N x the single-run bound
# (3 x the largest file or archive member + 32 MiB). Dirty pages are written back (sync) before
# each timed command, untimed.
#
#   bench/batch_compare.sh [--build DIR] [--tracks N] [--scale S] [--runs N] [--work DIR] [--keep]
#
# --build: the build directory holding trackrev and tools/trackgen/trackgen (default: build);
# --tracks: how many tracks (default 8); --scale: trackgen's scale of each (default 2.5, about
# 25 MB); --runs: alternating rounds (default 7); --work: where the folder and the copies go
# (default: a new directory under ${TMPDIR:-/tmp}); --keep: leave it.
# For a machine of two cores, run the whole script under `taskset -c 0,1`.
set -euo pipefail

build=build
count=8
scale=2.5
runs=7
work=
keep=0
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --tracks) count=$2; shift 2 ;;
        --scale) scale=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

source "$(dirname "$0")/lib.sh"
bench_setup "$build" trackrev-batch
cd "$work"
rm -rf tracks copy

names=()
for ((i = 1; i <= count; i++)); do
    name=$(printf 'trk%02d' "$i")
    names+=("$name")
    "$trackgen" "tracks/$name" --seed "$i" --scale "$scale" --archive > /dev/null
done
reversed_dirs() { for n in "${names[@]}"; do printf 'tracks/%s\n' "$(echo "$n" | rev)"; done; }
clean_reversed() { reversed_dirs | xargs rm -rf; }
bytes=$(du -sb tracks | cut -f1)
largest=0
while IFS= read -r -d '' f; do
    size=$(stat -c %s "$f")
    case "$f" in *.dat) ;; *) [ "$size" -gt "$largest" ] && largest=$size ;; esac
done < <(find tracks -type f -print0)
for n in "${names[@]}"; do
    dat=tracks/$n/$n.dat
    [ -f "$dat" ] || continue
    members=$(od -An -t u2 -N 2 "$dat" | tr -d ' ')
    for ((m = 0; m < members; m++)); do
        size=$(od -An -t d4 -j $((2 + 27 * m + 2)) -N 4 "$dat" | tr -d ' ')
        [ "$size" -gt "$largest" ] && largest=$size
    done
done

# Each timed command starts with nothing of the previous one's still to be written back: a round
# writes four copies of the folder, and without this whichever program runs when the kernel
# starts throttling writers pays for the others' writes.
time_us() {
    local start end
    sync
    start=$(now_us)
    "$@" > /dev/null
    end=$(now_us)
    echo $((end - start))
}
singles() { for n in "${names[@]}"; do "$trackrev" "tracks/$n"; done; }

# The new tracks on disk first, so that their write-back does not run during the rounds; then
# warm the page cache and the programs.
sync
cp -r tracks copy && rm -rf copy
"$trackrev" --batch tracks > /dev/null && clean_reversed

cp_t=() batch_t=() one_t=() single_t=() r_batch=() r_one=()
for ((i = 0; i < runs; i++)); do
    c=$(time_us cp -r tracks copy); rm -rf copy
    b=$(time_us "$trackrev" --batch tracks); clean_reversed
    o=$(time_us "$trackrev" --batch -j 1 tracks); clean_reversed
    s=$(time_us singles); clean_reversed
    cp_t+=("$c") batch_t+=("$b") one_t+=("$o") single_t+=("$s")
    r_batch+=("$(awk -v a="$b" -v c="$c" 'BEGIN { printf "%.3f", a / c }')")
    r_one+=("$(awk -v a="$o" -v c="$s" 'BEGIN { printf "%.3f", a / c }')")
done
med() { printf '%s\n' "$@" | median; }
runs_of() { for t in "$@"; do printf '%s ' "$(ms "$t")"; done; }

/usr/bin/time -f '%M' -o rss.txt "$trackrev" --batch tracks > /dev/null
rss_kib=$(tail -1 rss.txt)
clean_reversed
jobs=$(nproc)
[ "$jobs" -le "$count" ] || jobs=$count
bound_kib=$((jobs * (3 * largest + 32 * 1024 * 1024) / 1024))
rm -f rss.txt

echo "machine:        $(nproc) cores available, $(uname -sr)"
echo "folder:         $count tracks of scale $scale, $bytes bytes; largest file or member $largest bytes"
echo "runs:           $runs alternating rounds, warm cache, wall time from start to exit"
echo "cp -r:          median $(ms "$(med "${cp_t[@]}")") ms   (runs: $(runs_of "${cp_t[@]}"))"
echo "--batch:        median $(ms "$(med "${batch_t[@]}")") ms   (runs: $(runs_of "${batch_t[@]}"))"
echo "  / cp -r:      median $(med "${r_batch[@]}")   (runs: ${r_batch[*]}; goal: at most 0.5)"
echo "--batch -j 1:   median $(ms "$(med "${one_t[@]}")") ms   (runs: $(runs_of "${one_t[@]}"))"
echo "single runs:    median $(ms "$(med "${single_t[@]}")") ms   (runs: $(runs_of "${single_t[@]}"))"
echo "  -j 1 / sum:   median $(med "${r_one[@]}")   (runs: ${r_one[*]}; goal: at most 1.1)"
echo "peak RSS:       --batch $rss_kib KiB; bound $jobs x (3 x largest + 32 MiB) = $bound_kib KiB"
