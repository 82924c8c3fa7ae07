#!/usr/bin/env bash
# Windows build check: cross-builds trackrev.exe with MinGW-w64, runs the whole-program tests against
# it under Wine, and compares its runs with the Linux build's on the same tracks.
#
# What runs, and why:
#  1. The .exe needs no DLL beyond Windows' own, and prints "\n" as one byte (no CR LF).
#  2. trackrev_cli_tests (tests/cli), all of it but the tests in `wine_excluded` below, with the .exe
#     standing in for the Linux binary (TRACKREV_TEST_RUNNER, see tests/cli/cli_harness.h), one job.
#     That covers every file kind and the archive (the reference cases of tests/reference, each
#     checking stdout, stderr, exit status and the whole output tree) and the command-line cases
#     (failures and their messages, the version query, the source and destination forms, the naming
#     and dropping of loose files, a failure part-way). The same filter runs on the Linux build first:
#     a test may fail under Wine only where it fails on Linux too (a converter still being written);
#     a test that fails under Wine alone fails this script.
#  3. A direct comparison with the Linux build on every reference track (tests/reference, and the
#     shared set in ../shared/conformance when it is there), byte for byte (stdout,
#     stderr, exit status, every file written), in five forms: the case's own arguments; the source
#     with "\" and the default destination beside it; no argument, from inside the track; the source
#     as a Windows path with a drive letter ("Z:\...\name"); a track at the root of a drive ("T:\name",
#     on a drive letter mapped for the run).
#  4. Batch mode with the folders as a drop in Explorer hands them over (full Windows paths):
#     several track folders, one folder of tracks, a check; report and folder as the Linux build's.
#  5. One thing Windows must do differently: a loose file whose name the code page cannot spell
#     fails the run instead of being dropped.
# Under Wine the program's own name is printed as its Windows path, and an absolute path from the
# current directory starts with "Z:/" (Wine's drive for "/"); both are mapped back before comparing.
#
# Environment: TRACKREV_LINUX_BUILD (default build), TRACKREV_MINGW_BUILD (default build-mingw),
# WINEPREFIX (default <mingw build>/wine-prefix, made on first use). Needs no input; every step is
# bounded in time; exits non-zero on any failure.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
# The whole check within 45 minutes, whatever hangs; each step below has its own, shorter bound.
bound_whole_run TRACKREV_WINDOWS_BOUNDED 2700 60 "$@"
cd "$(dirname "$0")/.."
root_dir=$PWD

# Tests that cannot agree under Windows' rules, each with the reason (docs/windows.md):
wine_excluded=(
  # Its source holds abcd.trk and ABCD.TRK; Windows names ignore case, so their outputs dcba.trk and
  # dcba.TRK are one file there.
  DirectoryConversion.NamesDroppedConvertedAndCopied
  # FIFOs, signals, limits of address space, paths past PATH_MAX and /dev/full are POSIX's; the
  # Windows forms of those mechanisms (the console-control handler, MoveFileEx) are built, not run.
  'ReliabilityPosix.*'
  'InterruptionPosix.*'
  # The test build's hooks (a limit on threads, folders that cannot be listed) and links.
  'BatchPosix.*'
  'BatchRefusalsPosix.*'
  'MemoryLimit.*'
)

linux_build=${TRACKREV_LINUX_BUILD:-build}
mingw_build=${TRACKREV_MINGW_BUILD:-build-mingw}
ci_name=windows

step "tools"
need_command cmake
need_command g++
need_file /usr/include/gtest/gtest.h libgtest-dev
need_command x86_64-w64-mingw32-g++ g++-mingw-w64-x86-64
need_wine
install_needed 900 --no-install-recommends
locate_wine
echo "wine: $wine ($("$wine" --version 2>/dev/null || true)); compiler: $(x86_64-w64-mingw32-g++ --version | head -n1)"

step "builds"
build_linux trackrev trackrev_cli_tests
build_mingw trackrev
linux_bin=$root_dir/$linux_build/trackrev
cli_tests=$root_dir/$linux_build/tests/trackrev_cli_tests
exe=$root_dir/$mingw_build/trackrev.exe
[ -x "$linux_bin" ] && [ -x "$cli_tests" ] && [ -f "$exe" ] || die "a build product is missing"
case "$wine $exe" in *[[:space:]]*[[:space:]]*) die "the runner command may not hold blanks in its paths: $wine $exe" ;; esac

step "DLLs the .exe needs"
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "$dlls"
while read -r dll; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | advapi32.dll | user32.dll) ;;
    *) die "$exe needs $dll, which Windows does not ship" ;;
  esac
done <<<"$dlls"

step "Wine"
use_wine_prefix
# One server for the whole run (its start costs more than a run of the program); ended on exit.
timeout 60 "$wineserver" -p60 </dev/null || true
scratch=$(mktemp -d /tmp/trackrev-windows-XXXXXX)
drive_link=
cleanup() {
  [ -z "$drive_link" ] || rm -f "$drive_link"
  rm -rf "$scratch"
  timeout 60 "$wineserver" -k 2>/dev/null || true
}
trap cleanup EXIT
winepath_w() { timeout 60 "$wine" winepath.exe -w "$1" </dev/null 2>/dev/null | tr -d '\r'; }
fs_root=$(winepath_w / | tr '\\' '/')
[ -n "$fs_root" ] || die "winepath gave no drive for /"

# The version reply tells what the .exe prints as its own name, and that "\n" stays one byte.
timeout 120 "$wine" "$exe" -v </dev/null >"$scratch/version" || die "$exe -v failed under Wine"
exe_name=$(sed -n 's/: version 1\.2$//p' "$scratch/version")
[ -n "$exe_name" ] && cmp -s "$scratch/version" <(printf '%s: version 1.2\n' "$exe_name") ||
  die "unexpected version reply: $(od -c "$scratch/version" | head -n3)"
echo "the .exe calls itself $exe_name; Wine's drive for / is $fs_root"

step "whole-program tests under Wine"
filter="-$(IFS=:; echo "${wine_excluded[*]}")"
failed_names() { sed -n 's/^\[  FAILED  \] \([^ ,]*\.[^ ,]*\).*/\1/p' "$1" | sort -u; }
test_count() { sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$1"; }
set +e
timeout 600 "$cli_tests" --gtest_filter="$filter" </dev/null >"$scratch/linux-tests.log" 2>&1
linux_rc=$?
TRACKREV_TEST_RUNNER="$wine $exe" TRACKREV_TEST_RUNNER_ARGV0="$exe_name" TRACKREV_TEST_RUNNER_ROOT="$fs_root" \
  timeout 900 "$cli_tests" --gtest_filter="$filter" </dev/null >"$scratch/wine-tests.log" 2>&1
wine_rc=$?
set -e
linux_failed=$(failed_names "$scratch/linux-tests.log")
wine_failed=$(failed_names "$scratch/wine-tests.log")
ran=$(test_count "$scratch/wine-tests.log")
[ -n "$ran" ] && [ "$ran" = "$(test_count "$scratch/linux-tests.log")" ] || {
  tail -n 40 "$scratch/wine-tests.log"
  die "the test run under Wine did not finish like the Linux one (exit $wine_rc)"
}
[ "$wine_rc" -eq 0 ] || [ -n "$wine_failed" ] || { tail -n 40 "$scratch/wine-tests.log"; die "tests under Wine exited $wine_rc"; }
retried=0
wine_only=$(comm -13 <(echo "$linux_failed") <(echo "$wine_failed") | sed '/^$/d')
wine_fail_count=$(echo "$wine_failed" | sed '/^$/d' | wc -l)
echo "Linux: exit $linux_rc, $(echo "$linux_failed" | sed '/^$/d' | wc -l) failed; Wine: exit $wine_rc, $ran ran, $wine_fail_count failed"
[ -z "$linux_failed" ] || printf 'failing on Linux too (not a Windows matter):\n%s\n' "$linux_failed"
if [ -n "$wine_only" ]; then
  # Wine now and then does not start a program at all, silently (as compare_runs below meets it
  # too): the tests that failed under Wine only run once more, and fail the step if they fail again.
  set +e
  TRACKREV_TEST_RUNNER="$wine $exe" TRACKREV_TEST_RUNNER_ARGV0="$exe_name" TRACKREV_TEST_RUNNER_ROOT="$fs_root" \
    timeout 600 "$cli_tests" --gtest_filter="$(echo $wine_only | tr ' ' ':')" </dev/null >"$scratch/wine-again.log" 2>&1
  set -e
  again_failed=$(failed_names "$scratch/wine-again.log")
  if [ -n "$again_failed" ] || [ "$(test_count "$scratch/wine-again.log")" != "$(echo "$wine_only" | wc -l)" ]; then
    cat "$scratch/wine-tests.log" "$scratch/wine-again.log"
    die "failing under Wine only: $(echo $wine_only)"
  fi
  echo "failed under Wine once and passed when run again: $(echo $wine_only); the first failure:"
  grep -A6 ': Failure$' "$scratch/wine-tests.log" | head -n 40 || true
  retried=$(echo "$wine_only" | wc -l)
  wine_fail_count=$((wine_fail_count - retried))
fi

step "the .exe against the Linux build, byte for byte"
# compare_runs LABEL WORK CWD DEST: runs the Linux build with linux_args and the .exe with wine_args,
# one after the other in WORK/CWD, and compares what they print and the tree each writes at WORK/DEST.
# linux_map (a sed script) turns the Linux output into what Windows must print, where the paths differ.
agreed=0
disagreed=0
compare_runs() {
  local label=$1 work=$2 cwd=$3 dest=$4 side problems=()
  for side in linux wine; do
    rm -rf "${work:?}/$dest" "$work/$side.tree"
    local cmd=("$linux_bin" "${linux_args[@]}")
    [ "$side" = linux ] || cmd=("$wine" "$exe" "${wine_args[@]}")
    local attempt status
    for attempt in 1 2; do
      set +e
      (cd "$work/$cwd" && timeout 60 "${cmd[@]}" </dev/null >"$work/$side.out" 2>"$work/$side.err")
      status=$?
      set -e
      # trackrev never fails without a message; a silent failure is Wine not starting it (seen
      # now and then just after a drive letter was mapped), so that one case is run once more.
      if [ "$side" = linux ] || [ "$status" -eq 0 ] || [ -s "$work/$side.out" ] || [ -s "$work/$side.err" ]; then break; fi
      rm -rf "${work:?}/$dest"
      sleep 2
    done
    echo "$status" >"$work/$side.exit"
    if [ -e "$work/$dest" ]; then mv "$work/$dest" "$work/$side.tree"; else mkdir "$work/$side.tree"; fi
  done
  local stream
  for stream in out err; do
    sed -i "$linux_map" "$work/linux.$stream"
    sed -i "s|$fs_root|/|g" "$work/wine.$stream"
  done
  cmp -s "$work/linux.exit" "$work/wine.exit" || problems+=("exit $(cat "$work/linux.exit") vs $(cat "$work/wine.exit")")
  cmp -s "$work/linux.err" "$work/wine.err" || problems+=("stderr")
  if ! cmp -s "$work/linux.out" "$work/wine.out"; then
    # The loose files come in the order the system lists them; only their blocks' order may differ.
    cmp -s <(blocks "$work/linux.out") <(blocks "$work/wine.out") || problems+=("stdout")
  fi
  diff -r "$work/linux.tree" "$work/wine.tree" >"$work/tree.diff" 2>&1 || problems+=("files: $(head -n3 "$work/tree.diff" | tr '\n' ' ')")
  if [ ${#problems[@]} -eq 0 ]; then
    agreed=$((agreed + 1))
    echo "same: $label"
  else
    disagreed=$((disagreed + 1))
    echo "DIFFERENT: $label: ${problems[*]}"
    diff <(od -c "$work/linux.out") <(od -c "$work/wine.out") | head -n 10 || true
    diff "$work/linux.err" "$work/wine.err" | head -n 5 || true
  fi
}

# The project's reference cases, and the shared set beside the checkout when there is one.
case_dirs=("$root_dir"/tests/reference/cases/*/)
[ -d "${case_dirs[0]}" ] || die "no reference cases in $root_dir/tests/reference/cases"
shared_cases=$root_dir/../shared/conformance/cases
# A shared case that is byte for byte the project's copy would only repeat its runs under Wine.
if [ -d "$shared_cases" ]; then
  for case_dir in "$shared_cases"/*/; do
    own=$root_dir/tests/reference/cases/$(basename "$case_dir")
    diff -rq "$case_dir" "$own" >/dev/null 2>&1 || case_dirs+=("$case_dir")
  done
fi
echo "reference cases to compare: ${#case_dirs[@]}"
# A free drive letter, so that a prefix of one's own keeps its drives.
drive=
for letter in t u v w x y; do
  if [ ! -e "$WINEPREFIX/dosdevices/$letter:" ] && [ ! -L "$WINEPREFIX/dosdevices/$letter:" ]; then drive=${letter^^}; break; fi
done
[ -n "$drive" ] || die "no free drive letter in $WINEPREFIX"
case_index=0
for case_dir in "${case_dirs[@]}"; do
  case_set=reference
  [[ $case_dir != "$shared_cases"/* ]] || case_set=shared
  case_name=$case_set/$(basename "$case_dir")
  case_index=$((case_index + 1))
  work=$scratch/case-$case_index
  mkdir -p "$work/out"
  cp -R "$case_dir/source" "$work/source"
  chmod -R u+w "$work/source"  # the shared set comes without write bits; the new tracks go beside these
  mapfile -t args < <(tr -d '\r' <"$case_dir/args" | sed '/^$/d')
  track=$(basename "${args[0]}")
  reversed=$(echo "$track" | rev)
  linux_map=
  linux_args=("${args[@]}") wine_args=("${args[@]}")
  compare_runs "$case_name: ${args[*]}" "$work" . "${args[1]:-source/$reversed}"
  linux_args=("source\\$track") wine_args=("source\\$track")
  compare_runs "$case_name: source\\$track" "$work" . "source/$reversed"
  linux_args=() wine_args=()
  compare_runs "$case_name: no argument, inside the track" "$work" "source/$track" "source/$reversed"
  linux_args=("$work/source/$track") wine_args=("$(winepath_w "$work/source/$track")")
  compare_runs "$case_name: ${wine_args[0]}" "$work" . "source/$reversed"
  # A drive whose root is the source folder: "T:\name", its new track beside it as "T:/reversed".
  drive_link=$WINEPREFIX/dosdevices/${drive,,}:
  ln -s "$work/source" "$drive_link"
  linux_args=("$work/source/$track") wine_args=("$drive:\\$track") linux_map="s|$work/source|$drive:|g"
  compare_runs "$case_name: $drive:\\$track (root of a drive)" "$work" . "source/$reversed"
  rm -f "$drive_link"
  drive_link=
  linux_map=
done

step "batch mode, as a drop hands the folders over"
# A folder of reference tracks, reversed by --batch with full Windows paths ("Z:\...\name", as
# Explorer passes dropped folders): several track folders, the folder of tracks itself, and a
# check. Report, standard error, exit status and the whole folder afterwards must be the Linux
# build's (the report names its paths with "/" on both, the Windows ones after the drive).
batch_checks=0
batch_failures=0
batch_work=$scratch/batch
mkdir -p "$batch_work/pristine"
for case_dir in "${case_dirs[@]:0:4}"; do
  for track_dir in "$case_dir"/source/*/; do
    name=$(basename "$track_dir")
    [ -e "$batch_work/pristine/$name" ] || cp -R "$track_dir" "$batch_work/pristine/$name"
  done
done
chmod -R u+w "$batch_work/pristine"
mapfile -t batch_tracks < <(cd "$batch_work/pristine" && ls -d */ | sed 's|/$||' | head -n 3)
drop_w=$(winepath_w "$batch_work/drop")
run_batch_form() {
  local label=$1 side status
  shift
  for side in linux wine; do
    rm -rf "$batch_work/drop" "$batch_work/$side.tree"
    cp -R "$batch_work/pristine" "$batch_work/drop"
    local args=() a
    for a in "$@"; do
      case "$a" in
        @*) if [ "$side" = linux ]; then args+=("$batch_work/drop${a#@}"); else args+=("$drop_w$(echo "${a#@}" | tr '/' '\\')"); fi ;;
        *) args+=("$a") ;;
      esac
    done
    local cmd=("$linux_bin" "${args[@]}")
    [ "$side" = linux ] || cmd=("$wine" "$exe" "${args[@]}")
    set +e
    (cd "$batch_work" && timeout 120 "${cmd[@]}" </dev/null >"$batch_work/$side.out" 2>"$batch_work/$side.err")
    status=$?
    set -e
    echo "$status" >"$batch_work/$side.exit"
    mv "$batch_work/drop" "$batch_work/$side.tree"
  done
  sed -i "s|$fs_root|/|g" "$batch_work/wine.out" "$batch_work/wine.err"
  batch_checks=$((batch_checks + 1))
  if cmp -s "$batch_work/linux.out" "$batch_work/wine.out" && cmp -s "$batch_work/linux.err" "$batch_work/wine.err" &&
    cmp -s "$batch_work/linux.exit" "$batch_work/wine.exit" && diff -r "$batch_work/linux.tree" "$batch_work/wine.tree" >/dev/null; then
    echo "same: $label ($(tail -n 1 "$batch_work/linux.out"))"
  else
    batch_failures=$((batch_failures + 1))
    echo "DIFFERENT: $label"
    diff "$batch_work/linux.out" "$batch_work/wine.out" | head -n 10 || true
    diff "$batch_work/linux.err" "$batch_work/wine.err" | head -n 5 || true
  fi
}
several=()
for t in "${batch_tracks[@]}"; do several+=("@/$t"); done
run_batch_form "several track folders" --batch "${several[@]}"
run_batch_form "a folder of tracks" --batch "@"
run_batch_form "a folder of tracks, checked, one at a time" --batch --check -j 1 "@/"

step "where Windows must differ"
# A loose file whose name the code page cannot spell (Windows-1252, as Wine sets it up under a
# UTF-8 locale) stops the run with the listing message, rather than that file being left out of the
# new track without a word. The last reference track copied above serves.
own_checks=0
own_failures=0
printf 'data\n' >"$work/source/$track/日本.txt"
rm -rf "${work:?}/source/$reversed"
set +e
(cd "$work" && LC_ALL=C.UTF-8 timeout 60 "$wine" "$exe" "source/$track" </dev/null >"$work/own.out" 2>"$work/own.err")
own_exit=$?
set -e
own_checks=$((own_checks + 1))
if [ "$own_exit" -eq 1 ] && cmp -s "$work/own.err" <(printf "Can't read directory source/%s (error 42)\n" "$track") &&
  ! grep -q '^Done$' "$work/own.out"; then
  echo "as it must: a name the code page cannot spell: $(cat "$work/own.err")"
else
  own_failures=$((own_failures + 1))
  echo "WRONG: a name the code page cannot spell: exit $own_exit, stderr: $(cat "$work/own.err")"
fi

step "summary"
passed=$(( ran - wine_fail_count + agreed + batch_checks - batch_failures + own_checks - own_failures ))
failed=$(( wine_fail_count + disagreed + batch_failures + own_failures ))
echo "tests under Wine: $ran ran, $wine_fail_count failed (all of them on Linux too), $retried passed when run again; runs compared with Linux: $agreed same, $disagreed different; batch forms: $batch_checks, $batch_failures different; Windows-only checks: $own_checks, $own_failures wrong"
echo "windows: $passed passed, $failed failed"
[ "$disagreed" -eq 0 ] || die "the .exe and the Linux build disagree"
[ "$batch_failures" -eq 0 ] || die "the .exe's batches differ from the Linux build's"
[ "$own_failures" -eq 0 ] || die "the .exe does not follow Windows' rules"
