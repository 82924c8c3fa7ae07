#!/usr/bin/env bash
# Package check: builds the two downloadable packages with cpack (trackrev-VERSION-linux-ARCH.tar.gz
# from the Linux build, trackrev-VERSION-win64.zip from the MinGW build, each with the web build's
# trackrev.html beside the programs), checks what each holds, unpacks each into an empty folder
# and reverses the example track with the unpacked program (the Windows one under Wine, as
# .ci/windows.sh runs it). The new track must be the one the Linux build writes, file for file,
# the unpacked trackmap must draw the example's map byte for byte as the build's does, and the
# page must be the web build's. A release is this one command: with TRACKREV_PACKAGE_OUT set, the
# two packages checked are left in that folder.
#
# Environment: TRACKREV_LINUX_BUILD (default build), TRACKREV_MINGW_BUILD (default build-mingw),
# TRACKREV_WEB_BUILD (default build-web), WINEPREFIX (default <mingw build>/wine-prefix, made on
# first use), TRACKREV_PACKAGE_OUT (where to leave the packages; unset: nowhere). Exits non-zero
# on any failure.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bound_whole_run TRACKREV_PACKAGE_BOUNDED 1800 60 "$@"
cd "$(dirname "$0")/.."
root_dir=$PWD
linux_build=${TRACKREV_LINUX_BUILD:-build}
mingw_build=${TRACKREV_MINGW_BUILD:-build-mingw}
web_build=${TRACKREV_WEB_BUILD:-build-web}
ci_name=packages

step "tools"
need_command cmake
need_command g++
need_command x86_64-w64-mingw32-g++ g++-mingw-w64-x86-64
need_command emcmake emscripten
need_command node nodejs
need_wine
install_needed 900 --no-install-recommends
locate_wine

version=$(sed -n 's/.*trackrev_version = "\([^"]*\)".*/\1/p' src/cli/version.h)
[ -n "$version" ] || die "no version in src/cli/version.h"
linux_name=trackrev-$version-linux-$(uname -m)
windows_name=trackrev-$version-win64

step "builds and packages"
scratch=$(mktemp -d /tmp/trackrev-package-XXXXXX)
cleanup() {
  rm -rf "$scratch"
  timeout 60 "$wineserver" -k 2>/dev/null || true
}
trap cleanup EXIT
build_web trackrev_single_page
page=$root_dir/$web_build/web/trackrev.html
[ -f "$page" ] || die "$page is missing"
# Each package takes the page from where the cache says; both builds are pointed at this one.
timeout 300 cmake -S . -B "$linux_build" -DTRACKREV_WEB_PAGE="$page" >/dev/null
timeout 300 cmake -S . -B "$mingw_build" -DCMAKE_TOOLCHAIN_FILE="$root_dir/cmake/mingw-w64.cmake" -DTRACKREV_TESTS=OFF \
  -DTRACKREV_WEB_PAGE="$page" >/dev/null
build_linux trackrev trackmap
build_mingw trackrev trackmap
(cd "$linux_build" && timeout 300 cpack -B "$scratch/packages" >/dev/null)
(cd "$mingw_build" && timeout 300 cpack -B "$scratch/packages" >/dev/null)
linux_package=$scratch/packages/$linux_name.tar.gz
windows_package=$scratch/packages/$windows_name.zip
[ -f "$linux_package" ] && [ -f "$windows_package" ] || die "a package is missing: $(ls "$scratch/packages")"
ls -l "$linux_package" "$windows_package"

# unpack PACKAGE: into a new empty folder, with CMake's own unpacker (zip and tar alike).
unpack() {
  local into
  into=$(mktemp -d "$scratch/unpacked-XXXXXX")
  (cd "$into" && cmake -E tar xf "$1")
  echo "$into"
}
# listing DIR: every file under DIR, relative to it, in byte order.
listing() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

step "what each package holds"
linux_dir=$(unpack "$linux_package")/$linux_name
windows_dir=$(unpack "$windows_package")/$windows_name
expected_linux=$(printf '%s\n' bin/trackmap bin/trackrev bin/trackrev.html share/doc/trackrev/README.md \
  share/man/man1/trackmap.1 share/man/man1/trackrev.1 | LC_ALL=C sort)
[ "$(listing "$linux_dir")" = "$expected_linux" ] || die "the Linux package holds: $(listing "$linux_dir" | tr '\n' ' ')"
expected_windows=$( (printf '%s\n' README.txt trackmap.exe trackrev.exe trackrev.html windows.txt; listing examples/oval | sed 's|^|examples/oval/|') |
  LC_ALL=C sort)
[ "$(listing "$windows_dir")" = "$expected_windows" ] || die "the Windows package holds: $(listing "$windows_dir" | tr '\n' ' ')"
cmp -s "$windows_dir/README.txt" docs/README-windows.txt && cmp -s "$windows_dir/windows.txt" docs/windows.md || die "the Windows texts differ from the docs"
diff -r examples/oval "$windows_dir/examples/oval" >/dev/null || die "the Windows package's example track differs from examples/oval"
cmp -s "$page" "$linux_dir/bin/trackrev.html" && cmp -s "$page" "$windows_dir/trackrev.html" || die "a package's trackrev.html is not the web build's"
echo "Linux: $(listing "$linux_dir" | wc -l) files; Windows: $(listing "$windows_dir" | wc -l) files"

step "the reference: the Linux build on the example track"
mkdir -p "$scratch/reference"
cp -R examples/oval "$scratch/reference/oval"
(cd "$scratch/reference" && "$root_dir/$linux_build/trackrev" oval lavo >/dev/null &&
  "$root_dir/$linux_build/tools/trackmap/trackmap" oval oval-map.svg >/dev/null)

# check_run LABEL DIR: DIR holds the new track lavo and the map oval-map.svg, made by a run that
# printed OUT; both must match the reference.
check_run() {
  local label=$1 dir=$2 out=$3
  [ "$(tail -c 6 "$out")" = "$(printf '\nDone')" ] || die "$label: the run did not end with Done"
  diff -r "$scratch/reference/lavo" "$dir/lavo" >/dev/null || die "$label: the new track differs from the Linux build's"
  cmp -s "$scratch/reference/oval-map.svg" "$dir/oval-map.svg" || die "$label: the map differs from the Linux build's"
  echo "$label: the example track reversed ($(listing "$dir/lavo" | wc -l) files) and mapped as by the Linux build"
}

step "the unpacked Linux programs"
mkdir -p "$scratch/linux-run"
cp -R examples/oval "$scratch/linux-run/oval"
(cd "$scratch/linux-run" && timeout 60 "$linux_dir/bin/trackrev" oval lavo >out &&
  timeout 60 "$linux_dir/bin/trackmap" oval oval-map.svg >/dev/null)
check_run "Linux package" "$scratch/linux-run" "$scratch/linux-run/out"

step "the unpacked Windows programs under Wine"
use_wine_prefix
# The example as a modder runs it: from the unpacked folder, on the track that came with it.
(cd "$windows_dir" && timeout 120 "$wine" trackrev.exe examples\\oval lavo </dev/null >"$scratch/windows.out" &&
  timeout 120 "$wine" trackmap.exe examples\\oval oval-map.svg </dev/null >/dev/null) || die "the .exe failed under Wine"
check_run "Windows package" "$windows_dir" "$scratch/windows.out"
step "summary"
echo "packages: $linux_name.tar.gz and $windows_name.zip built, unpacked and run"
if [ -n "${TRACKREV_PACKAGE_OUT:-}" ]; then
  mkdir -p "$TRACKREV_PACKAGE_OUT"
  cp "$linux_package" "$windows_package" "$TRACKREV_PACKAGE_OUT/"
  echo "left in $TRACKREV_PACKAGE_OUT: $linux_name.tar.gz $windows_name.zip"
fi
