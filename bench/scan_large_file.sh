#!/usr/bin/env bash
# Scans the largest file that `vorbask scan` takes whole (2 GiB - 1 bytes,
# the longest block the memory export accepts), sparse, with the test file's
# text in its very last bytes, and prints the time, throughput and peak memory.
# The detection must be reported: it shows the whole file was searched.
# Usage: bench/scan_large_file.sh [BUILD_DIR]   (default: build/release, else
#        build/linux; uses the default library beside the module)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-}
if [ -z "$build" ]; then
  build=build/release
  [ -x "$build/bin/vorbask" ] || build=build/linux
fi
tool="$build/bin/vorbask"
[ -x "$tool" ] || { echo "no tool in $build (build it first)" >&2; exit 2; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
file="$dir/largest.bin"
size=2147483647
marker='VORBASK-TEST-FILE/7Q2 SAFE-TO-DETECT!'
truncate -s "$size" "$file"
printf '%s' "$marker" | dd of="$file" bs=1 seek=$((size - ${#marker})) conv=notrunc status=none

python3 - "$tool" "$file" <<'PY'
import resource, subprocess, sys, time
tool, path = sys.argv[1], sys.argv[2]
start = time.monotonic()
run = subprocess.run([tool, "scan", "--no-progress", "--no-summary", path],
                     capture_output=True, text=True)
seconds = time.monotonic() - start
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
print(run.stdout, end="")
print(run.stderr, end="", file=sys.stderr)
print(f"2147483647 bytes in {seconds:.2f} s: {2147483647 / seconds / 2**20:.0f} MiB/s, "
      f"peak RSS {peak:.0f} MiB, exit status {run.returncode}")
if "Vorbask.Test.File (level 1)" not in run.stdout:
    sys.exit("the marker in the last bytes was not found")
PY
