#!/usr/bin/env bash
# The web page in a real browser: builds it (Emscripten) and the Linux program and drives headless
# Chromium through tests/web/check_page.mjs, twice: the page served on 127.0.0.1, and the single
# file trackrev.html opened as a file:// URL. For each generated track (loose, with an archive,
# about 95 MB, one dropped on the page rather than picked, and two zipped: the folder inside, and
# the files at the top), a damaged one, a check and a name the archive refuses, the page's status,
# message and progress text are compared with the command line's run beside the same track
# (`trackrev TRACK NEW_NAME`, or `--check`), the zip's files, names and bytes, with the folder
# that run writes, and the page's file list (the archive's members too) with the run's blocks.
# Each kind of zip the page refuses (cut short, changed, encrypted, names climbing out or
# absolute, several tracks) and a dropped file that is neither must give its message, shown, and
# no run. No request may leave the page's origin; from file://, no request at all but the page.
# Saves the README's screenshot to docs/images/web-page.png when WEB_SCREENSHOT=1.
#
# Environment: TRACKREV_LINUX_BUILD (default build), TRACKREV_WEB_BUILD (default build-web).
# Every step is bounded in time; exits non-zero on any difference.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bound_whole_run TRACKREV_WEB_BOUNDED 1800 30 "$@"
cd "$(dirname "$0")/.."
root_dir=$PWD
linux_build=${TRACKREV_LINUX_BUILD:-build}
web_build=${TRACKREV_WEB_BUILD:-build-web}
ci_name=web

step "tools"
need_command cmake
need_command g++
need_command emcmake emscripten
need_command /usr/bin/chromium chromium
need_command npm
install_needed 1200
if [ ! -d tests/web/node_modules/playwright-core ]; then
  (cd tests/web && timeout 300 npm ci --no-audit --no-fund --loglevel=error)
fi
echo "$(emcc --version | head -n1); $(/usr/bin/chromium --version 2>/dev/null)"

step "builds"
build_linux trackrev trackgen
build_web all
trackrev=$root_dir/$linux_build/trackrev
trackgen=$root_dir/$linux_build/tools/trackgen/trackgen
for f in "$trackrev" "$trackgen" "$web_build/web/index.html" "$web_build/web/trackrev.wasm" "$web_build/web/trackrev.html"; do
  [ -e "$f" ] || die "$f is missing"
done

step "tracks"
scratch=$(mktemp -d /tmp/trackrev-web-XXXXXX)
server_pid=
cli_root=
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  rm -rf "$scratch" "${cli_root:-}"
}
trap cleanup EXIT
tracks=$scratch/tracks
mkdir -p "$tracks"
timeout 60 "$trackgen" "$tracks/loose/abcd" --scale 0.05 --loose >/dev/null
timeout 60 "$trackgen" "$tracks/archive/nurb" --seed 7 --scale 0.05 --archive >/dev/null
timeout 300 "$trackgen" "$tracks/large/oval" --scale 10 --archive >/dev/null
timeout 60 "$trackgen" "$tracks/damaged/abcd" --seed 3 --scale 0.05 --loose >/dev/null
# A model cut short: the run stops in the middle, at that file.
head -c 100 "$tracks/damaged/abcd/abcd.3do" >"$scratch/cut" && mv "$scratch/cut" "$tracks/damaged/abcd/abcd.3do"
echo "the large track: $(du -sm "$tracks/large/oval" | cut -f1) MB"
zips=$scratch/zips
python3 tests/web/make_zips.py "$zips" "$tracks/archive/nurb" "$tracks/loose/abcd" >"$scratch/refused.tsv"
echo "not a track" >"$scratch/notes.txt"

# name|track folder|what the page is given ("" for the folder)|new name ("" for the default)|check
# only|screenshot|dropped (1) or picked (0)
cases=(
  "loose|loose/abcd|||0|1|0"
  "archive|archive/nurb||circuit|0|0|0"
  "large|large/oval|||0|0|0"
  "damaged|damaged/abcd|||0|0|0"
  "check|archive/nurb|||1|0|0"
  "long-name|archive/nurb||muchtoolong|0|0|0"
  "same-name|archive/nurb||nurb|0|0|0"
  "dropped|archive/nurb|||0|0|1"
  "zip-folder|archive/nurb|$zips/folder/nurb.zip||0|0|0"
  "zip-top|loose/abcd|$zips/top/abcd.zip||0|0|0"
  "zip-dropped|archive/nurb|$zips/folder/nurb.zip||0|0|1"
)
# name|what the page is given|dropped|the message it must show
refused=("dropped-file|$scratch/notes.txt|1|Drop a track folder or a zipped track (.zip), not another kind of file.")
while IFS=$'\t' read -r name zip message; do refused+=("$name|$zip|0|$message"); done <"$scratch/refused.tsv"
json_string() { python3 -c 'import json, sys; print(json.dumps(sys.argv[1]))' "$1"; }
json="["
for c in "${cases[@]}"; do
  IFS='|' read -r name track given new check shot drop <<<"$c"
  shot_path=""
  [ "$shot" = 1 ] && [ "${WEB_SCREENSHOT:-0}" = 1 ] && shot_path=$root_dir/docs/images/web-page.png
  json+="{\"name\":\"$name\",\"track\":\"${given:-$tracks/$track}\",\"newName\":\"$new\",\"checkOnly\":$([ "$check" = 1 ] && echo true || echo false),\"screenshot\":\"$shot_path\",\"drop\":$([ "$drop" = 1 ] && echo true || echo false)},"
done
for r in "${refused[@]}"; do
  IFS='|' read -r name given drop message <<<"$r"
  json+="{\"name\":\"$name\",\"track\":$(json_string "$given"),\"refused\":true,\"drop\":$([ "$drop" = 1 ] && echo true || echo false),\"screenshot\":\"\"},"
done
echo "${json%,}]" >"$scratch/cases.json"

step "the command line"
# The page writes the picked files into its file system in name order and the run lists them in that
# order. tmpfs lists the newest entry first, so the command line's copy of each track is made there
# in reverse name order; where a file system lists otherwise, only the order of the loose files'
# blocks may differ (said below).
cli_root=$(mktemp -d /dev/shm/trackrev-web-XXXXXX 2>/dev/null || mktemp -d "$scratch/cli-XXXXXX")
ln -s "$cli_root" "$scratch/cli"
listed_in_order=1
for c in "${cases[@]}"; do
  IFS="|" read -r name track given new check shot drop <<<"$c"
  dir=$scratch/cli/$name
  mkdir -p "$dir"
  base=$(basename "$track")
  mkdir "$dir/$base"
  while IFS= read -r entry; do
    cp -R "$tracks/$track/$entry" "$dir/$base/$entry"
  done < <(ls -A "$tracks/$track" | LC_ALL=C sort -r)
  [ "$(ls -f -A "$dir/$base")" = "$(ls -A "$tracks/$track" | LC_ALL=C sort)" ] || listed_in_order=0
  [ -n "$new" ] || new=$(echo "$base" | rev)
  args=("$base" "$new")
  [ "$check" = 0 ] || args=(--check "${args[@]}")
  start=$(date +%s.%N)
  set +e
  (cd "$dir" && timeout 120 "$trackrev" "${args[@]}" </dev/null >"$scratch/cli/$name.out" 2>"$scratch/cli/$name.err")
  echo $? >"$scratch/cli/$name.exit"
  set -e
  end=$(date +%s.%N)
  echo "$new" >"$scratch/cli/$name.new"
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }' >"$scratch/cli/$name.seconds"
  echo "$name: trackrev ${args[*]}: exit $(cat "$scratch/cli/$name.exit"), $(cat "$scratch/cli/$name.seconds") s"
done

step "the page in Chromium"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$web_build/web" "$port" >"$scratch/server.log" 2>&1 &
server_pid=$!
python3 - "$port" <<'PY'
import sys, time, urllib.request
for _ in range(100):
    try:
        urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/", timeout=1)
        break
    except OSError:
        time.sleep(0.1)
PY
# The two forms of the page: served, and the single file opened from the disk.
forms=(served file)
declare -A form_url=([served]="http://127.0.0.1:$port/" [file]="file://$root_dir/$web_build/web/trackrev.html")
declare -A driver
for form in "${forms[@]}"; do
  set +e
  timeout 900 node tests/web/check_page.mjs "${form_url[$form]}" "$scratch/cases.json" "$scratch/page-$form"
  driver[$form]=$?
  set -e
done

step "comparison"
passed=0
failed=0
[ "$listed_in_order" = 1 ] || echo "note: this file system lists files in its own order, so only the progress blocks are compared"
check() {  # check NAME DESCRIPTION COMMAND...
  local name=$1 what=$2
  shift 2
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "DIFFERENT: $name: $what"
  fi
}
# The engine's changes to the in-memory file system, in node on the built module: files written
# in pieces or at once into the last run's arrays read back whole, and gaps read as zeros.
check "engine.js" "its file system (node --test tests/web/engine_files_test.mjs)" \
  env TRACKREV_WEB_DIR="$web_build/web" timeout 120 node --test tests/web/engine_files_test.mjs >/dev/null 2>&1
for form in "${forms[@]}"; do
for c in "${cases[@]}"; do
  IFS="|" read -r name track given new check shot drop <<<"$c"
  page=$scratch/page-$form/$name
  cli=$scratch/cli/$name
  label="$form: $name"
  new=$(cat "$cli.new")
  [ -d "$page" ] || { failed=$((failed + 1)); echo "DIFFERENT: $label: the page gave nothing"; continue; }
  if [ "$(cat "$cli.exit")" = 0 ]; then want=done; else want=failed; fi
  check "$label" "status $(cat "$page/status" 2>/dev/null) (the command line exited $(cat "$cli.exit"))" \
    test "$(cat "$page/status" 2>/dev/null)" = "$want"
  check "$label" "#message against standard error" cmp -s "$page/message" "$cli.err"
  # The two names a run refuses are said under the field before it; no other name is.
  case $name in
    long-name) note="$new: new track name too long for the archive (at most 8 characters)" ;;
    same-name) note="$new: already exists (it is the track's own name: give the new track another)" ;;
    *) note="" ;;
  esac
  check "$label" "#name-note $(cat "$page/name-note" 2>/dev/null)" test "$(cat "$page/name-note" 2>/dev/null)" = "$note"
  if [ "$listed_in_order" = 1 ]; then
    check "$label" "#log against standard output" cmp -s "$page/log" "$cli.out"
  else
    check "$label" "#log against standard output, blocks in any order" cmp -s <(blocks "$page/log") <(blocks "$cli.out")
  fi
  check "$label" "requests beyond the origin: $(head -c 300 "$page/requests")" test ! -s "$page/requests"
  # The worker's own requests are seen too, or the check above would miss them; the single file
  # makes none.
  if [ "$form" = served ]; then
    check "$label" "the worker's requests were not seen" grep -q '/trackrev\.wasm$' "$page/all-requests"
  fi
  check "$label" "errors on the page: $(head -c 300 "$page/page-errors")" test ! -s "$page/page-errors"
  if [ "$want" = done ] && [ "$check" = 0 ]; then
    check "$label" "no zip offered" test -f "$page/download"
    check "$label" "zip name $(cat "$page/download-name" 2>/dev/null)" test "$(cat "$page/download-name" 2>/dev/null)" = "$new.zip"
    mkdir -p "$page/unzipped"
    timeout 120 python3 -m zipfile -e "$page/download" "$page/unzipped" 2>/dev/null || true
    check "$label" "the zip's files against the command line's" diff -r "$page/unzipped/$new" "$scratch/cli/$name/$new"
    check "$label" "the zip holds only the new folder" test "$(ls "$page/unzipped")" = "$new"
    check "$label" "the file list against the run's blocks" python3 tests/web/file_list_matches.py "$page/files" "$cli.out" \
      "$tracks/$track" "$scratch/cli/$name/$new"
  else
    check "$label" "a download was offered" test ! -e "$page/download"
  fi
  if ! cmp -s "$page/log" "$cli.out"; then diff "$cli.out" "$page/log" | head -n 10 || true; fi
  if ! cmp -s "$page/message" "$cli.err"; then diff "$cli.err" "$page/message" | head -n 5 || true; fi
done
for r in "${refused[@]}"; do
  IFS='|' read -r name given drop message <<<"$r"
  page=$scratch/page-$form/$name
  label="$form: $name"
  check "$label" "status $(cat "$page/status" 2>/dev/null), not failed" test "$(cat "$page/status" 2>/dev/null)" = failed
  check "$label" "#message $(cat "$page/message" 2>/dev/null)" test "$(cat "$page/message" 2>/dev/null)" = "$message"
  check "$label" "the message is not shown" test "$(cat "$page/message-shown" 2>/dev/null)" = true
  check "$label" "a track is still shown" test "$(cat "$page/track-shown" 2>/dev/null)" = false
  check "$label" "requests beyond the origin: $(head -c 300 "$page/requests")" test ! -s "$page/requests"
  check "$label" "errors on the page: $(head -c 300 "$page/page-errors")" test ! -s "$page/page-errors"
done
echo "$form: the large track: the page $(cat "$scratch/page-$form/large/page-ms" 2>/dev/null) ms from the click to the download" \
  "($(cat "$scratch/page-$form/large/seconds" 2>/dev/null) s as the driver sees it), the command line $(cat "$scratch/cli/large.seconds") s"
[ "${driver[$form]}" = 0 ] || { failed=$((failed + 1)); echo "DIFFERENT: $form: the browser driver failed (exit ${driver[$form]})"; }
done
echo "web: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
