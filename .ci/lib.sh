# shellcheck shell=bash disable=SC2154
# What the CI scripts share, sourced by them (never run on its own). The script sets what these
# read: ci_name (the word its step and failure lines start with), root_dir, and linux_build,
# mingw_build and web_build for the builds and Wine.

step() { printf '\n== %s: %s\n' "$ci_name" "$*"; }
die() { printf '%s: %s\n' "$ci_name" "$*" >&2; exit 1; }

# bound_whole_run FLAG SECONDS GRACE "$@": runs the calling script again under timeout, so that a
# hang anywhere ends the whole check; FLAG, set in the environment, marks the bounded run.
bound_whole_run() {
  local flag=$1 seconds=$2 grace=$3
  shift 3
  [ -z "${!flag:-}" ] || return 0
  export "$flag=1"
  exec timeout -k "$grace" "$seconds" bash "$0" "$@"
}

# need_command COMMAND [PACKAGE] and need_file FILE PACKAGE note the package (default: the command's
# name) as missing unless the command or file is there; install_needed SECONDS [OPTION...] then
# installs what was noted, if anything, with apt-get's install bounded to SECONDS.
ci_needed=()
need_command() { command -v "$1" >/dev/null || ci_needed+=("${2:-$1}"); }
need_file() { [ -f "$1" ] || ci_needed+=("$2"); }
install_needed() {
  local seconds=$1
  shift
  [ ${#ci_needed[@]} -gt 0 ] || return 0
  echo "installing ${ci_needed[*]}"
  timeout 300 apt-get update -qq
  DEBIAN_FRONTEND=noninteractive timeout "$seconds" apt-get install -y -qq "$@" "${ci_needed[@]}" >/dev/null
}

# The Wine loader: wine64 where there is one, Debian's own path to it, else wine; nothing if none.
find_wine() {
  local w
  for w in "$(command -v wine64 || true)" /usr/lib/wine/wine64 "$(command -v wine || true)"; do
    if [ -n "$w" ] && [ -x "$w" ]; then echo "$w"; return; fi
  done
}
need_wine() { [ -n "$(find_wine)" ] || ci_needed+=(wine64); }

# Sets wine and wineserver, or fails the script.
locate_wine() {
  wine=$(find_wine)
  [ -n "$wine" ] || die "no Wine loader found"
  wineserver=$(command -v wineserver || true)
  [ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
}

# Quiet Wine without a display, in WINEPREFIX (default: inside the MinGW build), made on first use.
use_wine_prefix() {
  export WINEPREFIX=${WINEPREFIX:-$root_dir/$mingw_build/wine-prefix}
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "making $WINEPREFIX"
    timeout 300 "$wine" wineboot --init </dev/null >/dev/null 2>&1 || die "wineboot --init failed"
    timeout 300 "$wineserver" -w || true
  fi
}

# build_linux TARGET... and build_mingw TARGET...: the native build in linux_build and the
# MinGW-w64 cross build (without the tests) in mingw_build, each step bounded.
build_linux() {
  timeout 300 cmake -S . -B "$linux_build" >/dev/null
  timeout 1200 cmake --build "$linux_build" -j"$(nproc)" --target "$@"
}
build_mingw() {
  timeout 300 cmake -S . -B "$mingw_build" -DCMAKE_TOOLCHAIN_FILE="$root_dir/cmake/mingw-w64.cmake" -DTRACKREV_TESTS=OFF >/dev/null
  timeout 1200 cmake --build "$mingw_build" -j"$(nproc)" --target "$@"
}

# build_web TARGET...: the Emscripten build of the page in web_build, each step bounded.
build_web() {
  timeout 300 emcmake cmake -S . -B "$web_build" >/dev/null
  timeout 1200 cmake --build "$web_build" -j"$(nproc)" --target "$@"
}

# blocks FILE: the file's blank-line-separated blocks, one a line, sorted: progress text compared
# where only the order of its blocks may differ.
blocks() { awk 'BEGIN { RS = "" } { gsub(/\n/, "\001"); print }' "$1" | LC_ALL=C sort; }
