#!/usr/bin/env bash
# Builds every fuzz target (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer),
# writes the seed corpora and runs each target for FUZZ_SECONDS (default 60) from its seeds and
# the checked-in regression inputs in fuzz/corpus/<target>/. Targets run FUZZ_JOBS at a time
# (default: the number of cores). Any finding (crash, sanitizer report, timeout, memory blow-up,
# message outside the fixed set) fails the script; the input is kept under $FUZZ_WORK/artifacts.
#
#   FUZZ_SECONDS=600 FUZZ_TARGETS="run archive" .ci/fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-$(nproc)}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
work=${FUZZ_WORK:-$build/work}
all_targets=$(grep -E '^[a-z_]+$' "$root/fuzz/targets.txt" | tr '\n' ' ')
targets=${FUZZ_TARGETS:-$all_targets}

# clang with libFuzzer's runtime; a fresh machine has neither.
probe() {
  local dir
  dir=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$dir/p.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$dir/p.cpp" -o "$dir/p" >/dev/null 2>&1
  local ok=$?
  rm -rf "$dir"
  return $ok
}
if ! command -v clang++ >/dev/null || ! command -v cmake >/dev/null || ! probe; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang libclang-rt-14-dev cmake make >/dev/null
  probe || { echo "fuzz: clang++ -fsanitize=fuzzer does not link" >&2; exit 1; }
fi

CC=clang CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

# Seeds: the builders' files, every sample track beside the repository, generated tracks.
rm -rf "$work"
mkdir -p "$work/seeds" "$work/corpus" "$work/artifacts" "$work/logs"
samples=("$root/tests/reference/cases")
[ -d "$root/../shared/conformance/cases" ] && samples+=("$root/../shared/conformance/cases")
# Small generated tracks, when the main build has made the generator (.ci/run builds it first).
gen="$build/generated"
rm -rf "$gen"
for tool in "$root/build/tools/trackgen/trackgen" "$root"/build*/tools/trackgen/trackgen; do
  [ -x "$tool" ] || continue
  mkdir -p "$gen"
  "$tool" "$gen/gen1" --seed 1 --scale 0.001 --loose >/dev/null || true
  "$tool" "$gen/gen2" --seed 2 --scale 0.001 --archive >/dev/null || true
  "$tool" "$gen/gen3" --seed 3 --scale 0.001 --archive-only >/dev/null || true
  samples+=("$gen")
  break
done
"$build/seed_writer" "$work/seeds" "${samples[@]}"

run_one() {
  local t=$1
  mkdir -p "$work/corpus/$t" "$root/fuzz/corpus/$t"
  cp -r "$work/seeds/$t/." "$work/corpus/$t/" 2>/dev/null || true
  local status=0
  "$build/fuzz_$t" "$work/corpus/$t" "$root/fuzz/corpus/$t" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -dict="$root/fuzz/trackrev.dict" \
    -artifact_prefix="$work/artifacts/$t-" -print_final_stats=1 >"$work/logs/$t.log" 2>&1 || status=$?
  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/logs/$t.log" | tail -1)
  if [ "$status" -eq 0 ]; then
    echo "fuzz $t: ${seconds}s, ${execs:-?} runs, no finding"
  else
    echo "fuzz $t: FINDING (exit $status) after ${execs:-?} runs; log $work/logs/$t.log"
    grep -E "finding|detail|ERROR|SUMMARY|runtime error|Test unit written" "$work/logs/$t.log" | head -20
    return 1
  fi
}
export -f run_one
export build work root seconds

failed=0
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_one {}' || failed=1
if [ "$failed" -ne 0 ]; then
  echo "fuzz: findings; inputs kept in $work/artifacts" >&2
  exit 1
fi
echo "fuzz: every target ran ${seconds}s without a finding"
