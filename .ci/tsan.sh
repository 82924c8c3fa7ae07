#!/usr/bin/env bash
# Builds the unit tests and the program with ThreadSanitizer in build-tsan and runs what runs on
# more than one thread: the work done ahead of its turn, the batch mode, the runs in one process,
# the image arenas, and whole runs of a generated track with an archive, converted and checked.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(dirname "$0")/.."

need_command cmake
need_command g++
install_needed 900

build=${TSAN_BUILD_DIR:-build-tsan}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# A static program cannot carry the sanitizer's runtime.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRACKREV_STATIC=OFF -DTRACKREV_BENCH=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$build" -j"$(nproc)" --target trackrev_unit_tests trackrev trackgen
for round in 1 2 3; do
  "$build/tests/trackrev_unit_tests" --gtest_brief=1 \
    --gtest_filter='WorkAhead.*:RunTrack.*:Batch*:ImageArena*:ImageBlock*'
done
work=$(mktemp -d /tmp/trackrev-tsan-XXXXXX)
trap 'rm -rf "$work"' EXIT
for model in classic dense; do
  (cd "$work" && rm -rf oval lavo && "$OLDPWD/$build/tools/trackgen/trackgen" oval --scale 3 --model "$model" --archive >/dev/null &&
    "$OLDPWD/$build/trackrev" oval >/dev/null && rm -rf lavo && "$OLDPWD/$build/trackrev" --check oval >/dev/null)
done
# An interrupted batch: the signal is taken on its own thread while the workers write (SIGTERM:
# a background job of a script starts with SIGINT ignored).
(cd "$work" && rm -rf tracks cut && mkdir tracks && for name in road lane hill; do
   "$OLDPWD/$build/tools/trackgen/trackgen" "tracks/$name" --scale 0.3 --archive >/dev/null; done)
for delay in 0.01 0.03 0.06 0.1; do
  rm -rf "$work/cut"
  status=0
  (cd "$work" && exec "$OLDPWD/$build/trackrev" --batch --into cut tracks >/dev/null 2>"$work/err") &
  sleep "$delay"
  kill -TERM $! 2>/dev/null || true
  wait $! || status=$?
  if grep -q ThreadSanitizer "$work/err"; then cat "$work/err" >&2; exit 1; fi
  case $status in 0|143) ;; *) echo "interrupted batch ended with status $status" >&2; cat "$work/err" >&2; exit 1 ;; esac
done
echo "ThreadSanitizer: no report"
