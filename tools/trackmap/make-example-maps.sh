#!/usr/bin/env bash
# Regenerates the README's example maps from the bundled track: the track as it is, and the track
# that trackrev makes from it (written to a scratch directory, never into examples/).
#   tools/trackmap/make-example-maps.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
track=examples/oval
images=docs/images

cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target trackrev trackmap >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
name=$(basename "$track")
reversed=$(printf '%s' "$name" | rev)
"$build/trackrev" "$track" "$scratch/$reversed" >/dev/null

mkdir -p "$images"
"$build/tools/trackmap/trackmap" --force "$track" "$images/example-map.svg"
"$build/tools/trackmap/trackmap" --force "$scratch/$reversed" "$images/example-map-reversed.svg"
