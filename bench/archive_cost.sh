#!/usr/bin/env bash
# What looking inside archives costs: the same files scanned unpacked, packed
# into zip (deflate) and tar.gz archives, and unpacked with --no-archives
# (what probing every file for an archive costs when none is one). Prints
# the median CPU time, wall time and peak memory of `vorbask scan -j 1` on
# each tree, with the ratios to the unpacked tree, all measured in one run:
# the trees take turns, so that a slow spell of the machine falls on all.
# With --baseline, a second build (the one before a change) scans every tree
# too, taking turns with the first, and the ratios of the first to it are
# printed for each tree.
#
# Usage: bench/archive_cost.sh [--runs N] [--mib M] [--instructions]
#                              [--baseline BASE_BUILD_DIR] [BUILD_DIR]
#   The files are cut from the shared workload's corpus along its manifest
#   (real system files: programs, libraries, headers, scripts), the first M
#   MiB of it (default 64), in groups of 50 per archive. --instructions also
#   counts each scan's instructions once under valgrind (callgrind): user
#   space only, but the same from run to run, however loaded the machine.
# Environment: DATA, the workload folder (default /tmp/bench-data).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
mib=64
instructions=0
build=""
baseline=""
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift ;;
    --mib) mib=$2; shift ;;
    --instructions) instructions=1 ;;
    --baseline) baseline=$2; shift ;;
    *) build=$1 ;;
  esac
  shift
done
if [ -z "$build" ]; then
  build=build/release
  [ -x "$build/bin/vorbask" ] || build=build/linux
fi
tool="$build/bin/vorbask"
[ -x "$tool" ] || { echo "no tool in $build (build it first)" >&2; exit 2; }
base_tool=""
if [ -n "$baseline" ]; then
  base_tool="$baseline/bin/vorbask"
  [ -x "$base_tool" ] || { echo "no tool in $baseline (build it first)" >&2; exit 2; }
fi
data=${DATA:-/tmp/bench-data}
[ -f "$data/corpus.manifest.tsv" ] || { echo "no workload in $data (see bench/README.md)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$tool" "$data" "$work" "$runs" "$mib" "$instructions" "$base_tool" <<'PY'
import io, os, re, resource, statistics, subprocess, sys, tarfile, time, zipfile

tool, data, work, runs, mib = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
count_instructions = sys.argv[6] == "1"
base_tool = sys.argv[7]
GROUP = 50

# The files: consecutive pieces of the corpus, named after their origin.
pieces = []
with open(os.path.join(data, "corpus.manifest.tsv")) as manifest, \
        open(os.path.join(data, "corpus.bin"), "rb") as corpus:
    total = 0
    for line in manifest:
        if line.startswith("#"):
            continue
        offset, length, origin = line.rstrip("\n").split("\t", 2)
        corpus.seek(int(offset))
        pieces.append(("%05d-%s" % (len(pieces), os.path.basename(origin)), corpus.read(int(length))))
        total += int(length)
        if total >= mib << 20:
            break
groups = [pieces[i:i + GROUP] for i in range(0, len(pieces), GROUP)]

def make_plain(root):
    for g, group in enumerate(groups):
        folder = os.path.join(root, "group-%03d" % g)
        os.makedirs(folder)
        for name, content in group:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(content)

def make_zip(root):
    os.makedirs(root)
    for g, group in enumerate(groups):
        with zipfile.ZipFile(os.path.join(root, "group-%03d.zip" % g), "w", zipfile.ZIP_DEFLATED) as z:
            for name, content in group:
                z.writestr(name, content)

def make_tgz(root):
    os.makedirs(root)
    for g, group in enumerate(groups):
        with tarfile.open(os.path.join(root, "group-%03d.tar.gz" % g), "w:gz") as t:
            for name, content in group:
                info = tarfile.TarInfo(name)
                info.size = len(content)
                t.addfile(info, io.BytesIO(content))

trees = [("unpacked, --no-archives", "plain", make_plain, ["--no-archives"]),
         ("unpacked", "plain", None, []),
         ("zip (deflate)", "zip", make_zip, []),
         ("tar.gz", "tgz", make_tgz, [])]
for _, folder, make, _ in trees:
    if make:
        make(os.path.join(work, folder))

def tree_bytes(root):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(root) for f in fs)

def scan(folder, extra, program=tool):
    """CPU seconds, wall seconds and peak RSS (MiB) of one scan."""
    start = time.monotonic()
    child = subprocess.Popen([program, "scan", "-j", "1", "--no-progress", "--no-summary", *extra,
                              os.path.join(work, folder)], stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    # 2 is fine: real trees hold damaged archives (the corpus cuts some files).
    if os.waitstatus_to_exitcode(status) not in (0, 1, 2):
        sys.exit("scan of %s failed" % folder)
    cpu = usage.ru_utime + usage.ru_stime
    return cpu, wall, usage.ru_maxrss / 1024

def instructions(folder, extra):
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", tool,
                          "scan", "-j", "1", "--no-progress", "--no-summary", *extra,
                          os.path.join(work, folder)],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(re.search(r"Collected : (\d+)", run.stderr).group(1))

samples = {label: [] for label, *_ in trees}
base_samples = {label: [] for label, *_ in trees}
for _ in range(runs):
    for label, folder, _, extra in trees:
        samples[label].append(scan(folder, extra))
        if base_tool:
            base_samples[label].append(scan(folder, extra, base_tool))

unpacked = sum(len(c) for _, c in pieces)
print("%d files, %.1f MiB unpacked, in %d groups; median of %d turns, -j 1" %
      (len(pieces), unpacked / 2**20, len(groups), runs))
print("%-24s %9s %8s %8s %10s %9s %8s%s" %
      ("tree", "on disk", "cpu s", "wall s", "MiB/s cpu", "peak RSS", "cpu x",
       "   instructions  instr x" if count_instructions else ""))
base = statistics.median(c for c, _, _ in samples["unpacked"])
counts = {label: instructions(folder, extra) for label, folder, _, extra in trees} \
    if count_instructions else {}
for label, folder, _, _ in trees:
    cpu = statistics.median(c for c, _, _ in samples[label])
    wall = statistics.median(w for _, w, _ in samples[label])
    peak = max(p for _, _, p in samples[label])
    line = "%-24s %7.1fM %8.2f %8.2f %10.0f %8.0fM %8.2f" % (
        label, tree_bytes(os.path.join(work, folder)) / 2**20, cpu, wall,
        unpacked / 2**20 / cpu, peak, cpu / base)
    if counts:
        line += " %14d %8.2f" % (counts[label], counts[label] / counts["unpacked"])
    print(line)
if base_tool:
    print()
    print("against the baseline %s (same turns): median cpu and wall, this build / baseline" % base_tool)
    print("%-24s %9s %9s %8s %8s %10s" % ("tree", "cpu s", "base cpu", "cpu x", "wall x", "peak x"))
    for label, *_ in trees:
        cpu = statistics.median(c for c, _, _ in samples[label])
        base_cpu = statistics.median(c for c, _, _ in base_samples[label])
        wall = statistics.median(w for _, w, _ in samples[label])
        base_wall = statistics.median(w for _, w, _ in base_samples[label])
        peak = max(p for _, _, p in samples[label])
        base_peak = max(p for _, _, p in base_samples[label])
        print("%-24s %9.2f %9.2f %8.3f %8.3f %10.2f" % (label, cpu, base_cpu, cpu / base_cpu,
                                                         wall / base_wall, peak / base_peak))
PY
