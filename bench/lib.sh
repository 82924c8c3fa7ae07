# What the timing scripts of this folder share; sourced, not run. Each script parses its own
# options, then calls bench_setup with its build directory and the prefix of its work folder.

# Sets trackrev and trackgen from the build directory, and work to a fresh (or the given) folder
# that is removed at exit unless keep is 1; fails unless the programs and /usr/bin/time are there.
bench_setup() {
    local build=$1 prefix=$2
    trackrev=$(realpath "$build/trackrev")
    trackgen=$(realpath "$build/tools/trackgen/trackgen")
    [ -x "$trackrev" ] && [ -x "$trackgen" ] || { echo "build $build first (trackrev, trackgen)" >&2; exit 2; }
    [ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian package 'time')" >&2; exit 2; }
    if [ -z "$work" ]; then work=$(mktemp -d "${TMPDIR:-/tmp}/$prefix.XXXXXX"); fi
    mkdir -p "$work"
    work=$(realpath "$work")
    trap 'if [ "$keep" = 0 ]; then rm -rf "$work"; fi' EXIT
}

now_us() { local t=${EPOCHREALTIME/[.,]/}; echo "$t"; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
