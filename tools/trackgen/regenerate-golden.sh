#!/usr/bin/env bash
# Writes the golden cases' expected outputs (tests/golden/*/expected) again from the current build.
# Run it on purpose only, after a change of output that is meant, and read the diff before
# committing it: the tests never run this script, they compare against what it wrote.
#
#   tools/trackgen/regenerate-golden.sh [--sources] [--example] [BUILD_DIR]
#
#   --sources  first make every case's source track again with trackgen, from the options in the
#              case's `trackgen-args` (needed after a change of the generator)
#   --example  also make the bundled example track examples/oval again
#   BUILD_DIR  the build to use (default: build); trackrev and trackgen are built in it first
#
# A case is a directory tests/golden/NAME with
#   trackgen-args    the generator's options (seed, scale, packing) for source/<track>
#   args             the reverser's arguments, one a line, run from the case's working directory
#   source/<track>/  the generated track
#   expected/        stdout, stderr, exit and out/ of the run, and files.txt: the size and the
#                    SHA-256 of every output file, one a line, so a change shows as a readable diff
set -euo pipefail

root_dir=$(cd "$(dirname "$0")/../.." && pwd)
sources=0
example=0
build_dir=build
for arg in "$@"; do
  case $arg in
    --sources) sources=1 ;;
    --example) example=1 ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    -*) echo "regenerate-golden: unknown option $arg" >&2; exit 2 ;;
    *) build_dir=$arg ;;
  esac
done
case $build_dir in /*) ;; *) build_dir=$root_dir/$build_dir ;; esac

cmake --build "$build_dir" --target trackrev trackgen >/dev/null
trackrev=$build_dir/trackrev
trackgen=$build_dir/tools/trackgen/trackgen

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for case_dir in "$root_dir"/tests/golden/*/; do
  case_dir=${case_dir%/}
  label=$(basename "$case_dir")
  mapfile -t args < <(grep -v '^$' "$case_dir/args")
  track_path=${args[0]}  # source/<track>

  if [ "$sources" = 1 ]; then
    read -r -a options < "$case_dir/trackgen-args"
    rm -rf "${case_dir:?}/source"
    "$trackgen" "$case_dir/$track_path" "${options[@]}" >/dev/null
  fi

  # The run, as the conformance runner makes it: the source linked in, an empty out/ beside it.
  rm -rf "${work:?}"/*
  ln -s "$case_dir/source" "$work/source"
  mkdir "$work/out"
  status=0
  (cd "$work" && "$trackrev" "${args[@]}" >"$work/stdout" 2>"$work/stderr") || status=$?

  rm -rf "${case_dir:?}/expected"
  mkdir -p "$case_dir/expected"
  mv "$work/stdout" "$work/stderr" "$case_dir/expected/"
  echo "$status" >"$case_dir/expected/exit"
  cp -R "$work/out" "$case_dir/expected/out"
  (cd "$case_dir/expected/out" && find . -type f | LC_ALL=C sort | while read -r f; do
     printf '%s %s %s\n' "$(wc -c <"$f" | tr -d ' ')" "$(sha256sum "$f" | cut -c1-16)" "${f#./}"
   done) >"$case_dir/expected/files.txt"
  echo "$label: exit $status, $(wc -l <"$case_dir/expected/files.txt") files"
done

if [ "$example" = 1 ]; then
  rm -rf "$root_dir/examples/oval"
  "$trackgen" "$root_dir/examples/oval" --seed 2024 --scale 0.03 --archive
fi
