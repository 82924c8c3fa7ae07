#!/usr/bin/env bash
# Times trackrev against a plain `cp -r` of the same generated track, warm cache, alternating runs,
# and prints the medians, the median of the per-run ratios and trackrev's peak resident memory
# next to its bound (3 x the largest file or archive member + 32 MiB).
#
#   bench/compare_copy.sh [--build DIR] [--against DIR] [--scale S] [--model K] [--only-model]
#                         [--copies N] [--runs N] [--seed N] [--work DIR] [--keep]
#
# --build: the build directory holding trackrev and tools/trackgen/trackgen (default: build);
# --against: another build's trackrev, timed in the same rounds (the before of a change);
# --scale: trackgen's scale (default 10, about 100 MB); --model: trackgen's kind of track model,
# classic (default), dense (nearly all primitives; the archive holds a second one) or mixed (the
# dense kind with every legal form of the model format mixed in, the object models too);
# --only-model: the track directory keeps only its layout and its loose track model;
# --copies N: the track directory keeps only its layout, beside N files of 150 KB that are copied;
# --runs: pairs of runs (default 7, at least 5 count for the goal); --work: where the track and
# the copies go (default: a new directory under ${TMPDIR:-/tmp}; the copies must be on one file
# system with the track, as a real run's are); --keep: leave the work directory.
# For a machine of two cores, run the whole script under `taskset -c 0,1`.
set -euo pipefail

build=build
against=
scale=10
model=classic
only_model=0
copies=0
runs=7
seed=1
work=
keep=0
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --against) against=$2; shift 2 ;;
        --scale) scale=$2; shift 2 ;;
        --model) model=$2; shift 2 ;;
        --only-model) only_model=1; shift ;;
        --copies) copies=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

if [ "$runs" -lt 1 ]; then echo "--runs must be at least 1" >&2; exit 2; fi
source "$(dirname "$0")/lib.sh"
if [ -n "$against" ]; then
    against_rev=$(realpath "$against/trackrev")
    [ -x "$against_rev" ] || { echo "no trackrev in $against" >&2; exit 2; }
fi
bench_setup "$build" trackrev-compare

cd "$work"
rm -rf oval lavo copy
if [ "$only_model" = 1 ]; then
    "$trackgen" oval --seed "$seed" --scale "$scale" --model "$model" --loose > /dev/null
    find oval -mindepth 1 -maxdepth 1 ! -name oval.trk ! -name oval.3do -exec rm -rf {} +
elif [ "$copies" -gt 0 ]; then
    "$trackgen" oval --seed "$seed" --scale "$scale" --model "$model" --loose > /dev/null
    find oval -mindepth 1 -maxdepth 1 ! -name oval.trk -exec rm -rf {} +
    for ((i = 0; i < copies; i++)); do head -c 150000 /dev/urandom > "oval/$(printf 'tex%03d.mip' "$i")"; done
else
    "$trackgen" oval --seed "$seed" --scale "$scale" --model "$model" --archive > /dev/null
fi

# The size goal's reference: the largest loose file or archive member (the archive's directory is
# a 16-bit count, then 27-byte entries with the data size at byte 2).
largest=0
files=0
bytes=0
while IFS= read -r -d '' f; do
    size=$(stat -c %s "$f")
    files=$((files + 1))
    bytes=$((bytes + size))
    case "$f" in *.dat) ;; *) [ "$size" -gt "$largest" ] && largest=$size ;; esac
done < <(find oval -type f -print0)
if [ -f oval/oval.dat ]; then
    count=$(od -An -t u2 -N 2 oval/oval.dat | tr -d ' ')
    for ((i = 0; i < count; i++)); do
        size=$(od -An -t d4 -j $((2 + 27 * i + 2)) -N 4 oval/oval.dat | tr -d ' ')
        [ "$size" -gt "$largest" ] && largest=$size
    done
fi

time_us() {
    local start end
    start=$(now_us)
    "$@" > /dev/null
    end=$(now_us)
    echo $((end - start))
}

# The new track on disk first, so that its write-back does not run during the rounds; then warm
# the page cache and both programs.
sync
cp -r oval copy && rm -rf copy
"$trackrev" oval > /dev/null && rm -rf lavo

cp_times=()
rev_times=()
ratios=()
against_times=()
against_ratios=()
for ((i = 0; i < runs; i++)); do
    c=$(time_us cp -r oval copy)
    rm -rf copy
    if [ -n "$against" ]; then
        a=$(time_us "$against_rev" oval)
        rm -rf lavo
        against_times+=("$a")
        against_ratios+=("$(awk -v r="$a" -v c="$c" 'BEGIN { printf "%.3f", r / c }')")
    fi
    r=$(time_us "$trackrev" oval)
    rm -rf lavo
    cp_times+=("$c")
    rev_times+=("$r")
    ratios+=("$(awk -v r="$r" -v c="$c" 'BEGIN { printf "%.3f", r / c }')")
done

cp_median=$(printf '%s\n' "${cp_times[@]}" | median)
rev_median=$(printf '%s\n' "${rev_times[@]}" | median)
ratio_median=$(printf '%s\n' "${ratios[@]}" | median)

/usr/bin/time -f '%M' -o rss.txt "$trackrev" oval > /dev/null
rss_kib=$(tail -1 rss.txt)
rm -rf lavo
/usr/bin/time -f '%M' -o rss.txt cp -r oval copy
cp_rss_kib=$(tail -1 rss.txt)
rm -rf copy rss.txt
bound_kib=$(((3 * largest + 32 * 1024 * 1024) / 1024))

echo "machine:    $(nproc) cores, $(uname -sr)"
echo "track:      scale $scale, seed $seed, $model model$([ "$only_model" = 1 ] && echo ", layout and model only")$([ "$copies" -gt 0 ] && echo ", layout and $copies copied files only"): $bytes bytes in $files files; largest file or member $largest bytes"
echo "runs:       $runs alternating pairs, warm cache, wall time of each program from start to exit"
echo "cp -r:      median $(ms "$cp_median") ms   (runs: $(for t in "${cp_times[@]}"; do printf '%s ' "$(ms "$t")"; done))"
echo "trackrev:   median $(ms "$rev_median") ms   (runs: $(for t in "${rev_times[@]}"; do printf '%s ' "$(ms "$t")"; done))"
# The goal of the shape, on many cores or on two (`nproc` counts the cores this may run on).
if [ "$only_model" = 1 ]; then goal=1.5; two_core_goal=1.7
elif [ "$copies" -gt 0 ]; then goal=1.05; two_core_goal=1.05
else goal=1.2; two_core_goal=1.3; fi
[ "$(nproc)" -le 2 ] && goal=$two_core_goal
echo "ratio:      median $ratio_median   (runs: ${ratios[*]}; goal: at most $goal)"
if [ -n "$against" ]; then
    echo "against:    $against_rev: median $(ms "$(printf '%s\n' "${against_times[@]}" | median)") ms, ratio median $(printf '%s\n' "${against_ratios[@]}" | median)   (runs: ${against_ratios[*]})"
fi
echo "peak RSS:   trackrev $rss_kib KiB, cp -r $cp_rss_kib KiB; bound 3 x largest + 32 MiB = $bound_kib KiB"

if command -v hyperfine > /dev/null; then
    echo
    echo "hyperfine (each command in a batch of its own, destination removed before every run):"
    hyperfine -N --warmup 2 --runs "$runs" --style basic \
        --prepare "rm -rf $work/copy $work/lavo" \
        "cp -r $work/oval $work/copy" "$trackrev $work/oval" 2>&1 | sed 's/^/  /'
    rm -rf copy lavo
fi
