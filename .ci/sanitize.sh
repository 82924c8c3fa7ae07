#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan
# and runs it with ctest. Any sanitizer report fails the test that triggered it (the command-line
# tests run the sanitized binary too, so a report there shows up as unexpected output).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(dirname "$0")/.."

need_command cmake
need_command g++
need_file /usr/include/gtest/gtest.h libgtest-dev
need_file /usr/include/gmock/gmock.h libgmock-dev
install_needed 900

build=${SANITIZE_BUILD_DIR:-build-asan}
jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

cmake -S . -B "$build" -DTRACKREV_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs"
# MemoryLimit runs the program under a limit of address space that the sanitizers' own reservations
# pass at start; it runs in the plain build only.
ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 600 -E '^MemoryLimit\.'
