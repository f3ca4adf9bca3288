#!/usr/bin/env bash
# Measures what each scanning thread of `vorbask scan -j N` costs in memory:
# every thread holds its own module handle (library copy, matcher tables).
# Runs the tool over a folder of small files with N = 1, 2, 4 and 8 and prints
# the peak resident memory of each run and the cost per extra thread.
# Usage: bench/scan_memory.sh [BUILD_DIR] [LIBRARY]
#   BUILD_DIR defaults to build/release, else build/linux; LIBRARY to the
#   default library beside the module.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-}
if [ -z "$build" ]; then
  build=build/release
  [ -x "$build/bin/vorbask" ] || build=build/linux
fi
tool="$build/bin/vorbask"
[ -x "$tool" ] || { echo "no tool in $build (build it first)" >&2; exit 2; }
library=()
[ -n "${2:-}" ] && library=(-l "$2")

files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
for i in $(seq 1 64); do printf 'small file %d\n' "$i" >"$files/f$i"; done

# Peak resident set size of the child, in KiB (Linux reports ru_maxrss in KiB).
peak_kib() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
}

printf '%-8s %12s\n' threads "peak RSS"
declare -A peak
for j in 1 2 4 8; do
  peak[$j]=$(peak_kib "$tool" scan "${library[@]}" -j "$j" --no-progress "$files")
  awk -v j="$j" -v k="${peak[$j]}" 'BEGIN { printf "%-8s %9.1f MiB\n", j, k / 1024 }'
done
awk -v a="${peak[1]}" -v b="${peak[8]}" 'BEGIN { printf "per extra thread: %.1f MiB\n", (b - a) / 7 / 1024 }'
