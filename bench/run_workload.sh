#!/usr/bin/env bash
# Runs the matcher benchmark on the shared workload and, with --peers, the
# peer programs of the shared benchmark folder on the same sets in the same
# run, and prints the figures side by side with their ratios.
#
# Usage: bench/run_workload.sh [--peers] [--paths] [--runs N] [SET...]
#   (sets: n500 n5000 n50000 s5000; --paths: also our search on each search
#   path the processor runs, in the same turns, as a second table)
# Environment:
#   DATA       workload folder made by gen.py (default /tmp/bench-data)
#   PEERBENCH  the shared benchmark folder (default: ../shared/bench beside the repository)
#   BIN        where the peer programs are built (default /tmp/bench-bin)
#   CPU        core to pin every run to (default 2)
# The machines are shared and noisy: compare the ratios, measured in one run.
# Within a run the tools take turns (one search each per turn, N turns, 5 by
# default), so that a slow spell of the machine falls on all of them alike;
# every figure is the median over the turns.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DATA=${DATA:-/tmp/bench-data}
PEERBENCH=${PEERBENCH:-$ROOT/../shared/bench}
BIN=${BIN:-/tmp/bench-bin}
CPU=${CPU:-2}
RUNS=5
PEERS=0
PATHS=0
SETS=()
while [ $# -gt 0 ]; do
  case $1 in
    --peers) PEERS=1 ;;
    --paths) PATHS=1 ;;
    --runs) RUNS=$2; shift ;;
    *) SETS+=("$1") ;;
  esac
  shift
done
[ ${#SETS[@]} -gt 0 ] || SETS=(n500 n5000 n50000 s5000)
[ -f "$DATA/corpus.bin" ] || { echo "no $DATA/corpus.bin: run gen.py (see bench/README.md)" >&2; exit 2; }

cmake --preset release > /dev/null
cmake --build --preset release --target matcher_bench > /dev/null
BENCH=$ROOT/build/release/bin/matcher_bench
if [ $PEERS = 1 ] && { [ ! -x "$BIN/hsbench" ] || [ ! -x "$BIN/yrbench" ]; }; then
  make -C "$PEERBENCH" BIN="$BIN" > /dev/null
fi

OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
for set in "${SETS[@]}"; do
  echo "== $set" >&2
  VORBASK_BENCH_DATA=$DATA taskset -c "$CPU" "$BENCH" --benchmark_filter="^Build/$set\$" \
    --benchmark_format=json > "$OUT/$set.build.json"
  for turn in $(seq "$RUNS"); do
    VORBASK_BENCH_DATA=$DATA taskset -c "$CPU" "$BENCH" --benchmark_filter="^Search/$set/" \
      --benchmark_format=json > "$OUT/$set.search.$turn.json"
    if [ $PATHS = 1 ]; then
      VORBASK_BENCH_DATA=$DATA taskset -c "$CPU" "$BENCH" --benchmark_filter="^SearchPath/$set/" \
        --benchmark_format=json > "$OUT/$set.paths.$turn.json"
    fi
    if [ $PEERS = 1 ]; then
      taskset -c "$CPU" "$BIN/hsbench" -r 1 "$DATA/$set.lits.tsv" "$DATA/corpus.bin" \
        > "$OUT/$set.hs.$turn"
      taskset -c "$CPU" "$BIN/yrbench" -r 1 "$DATA/$set.yar" "$DATA/corpus.bin" > "$OUT/$set.yr.$turn"
    fi
  done
done

python3 - "$OUT" "$RUNS" "${SETS[@]}" <<'PYTHON'
import collections, glob, json, os, re, statistics, sys
out, runs, sets = sys.argv[1], int(sys.argv[2]), sys.argv[3:]

def peer(s, tool):
    figures = []
    for path in glob.glob(os.path.join(out, "%s.%s.*" % (s, tool))):
        fields = dict(re.findall(r"(\w+)=(\S+)", open(path).read()))
        if "mbps" in fields:
            figures.append((float(fields["mbps"]), int(fields["matches"])))
    if not figures:
        return None
    return statistics.median(f[0] for f in figures), figures[0][1]

print("| set | vorbask MB/s | Hyperscan MB/s | ratio | YARA MB/s | ratio | hits (ours / Hyperscan) "
      "| build ms | index MiB (budget) |")
print("|---|---:|---:|---:|---:|---:|---|---:|---:|")
for s in sets:
    searches, hits = [], None
    for turn in range(1, runs + 1):
        for b in json.load(open(os.path.join(out, "%s.search.%d.json" % (s, turn))))["benchmarks"]:
            if b.get("error_occurred"):
                sys.exit("%s: %s" % (s, b.get("error_message")))
            searches.append(b["bytes_per_second"] / 1e6)
            hits = int(b["hits"])
    build = json.load(open(os.path.join(out, s + ".build.json")))["benchmarks"][0]
    ours = statistics.median(searches)
    hs, yr = peer(s, "hs"), peer(s, "yr")
    hs_cells = ("%.0f" % hs[0], "%.2fx" % (ours / hs[0])) if hs else ("-", "-")
    yr_cells = ("%.0f" % yr[0], "%.1fx" % (ours / yr[0])) if yr else ("-", "-")
    hit_cell = "%d / %d%s" % (hits, hs[1], "" if hits == hs[1] else " MISMATCH") if hs else str(hits)
    print("| %s | %.0f | %s | %s | %s | %s | %s | %.1f | %.2f (%.2f) |" %
          (s, ours, hs_cells[0], hs_cells[1], yr_cells[0], yr_cells[1], hit_cell,
           build["real_time"], build["index_bytes"] / 2**20, build["budget_bytes"] / 2**20))

# Per search path (--paths): MB/s medians, and each against the baseline.
rows = []
for s in sets:
    figures = collections.defaultdict(list)
    for path in glob.glob(os.path.join(out, "%s.paths.*.json" % s)):
        for b in json.load(open(path))["benchmarks"]:
            figures[b["name"].split("/")[2]].append(b["bytes_per_second"] / 1e6)
    if figures:
        rows.append((s, {p: statistics.median(v) for p, v in figures.items()}))
if rows:
    paths = [p for p in ("baseline", "sse2", "avx2") if any(p in r for _, r in rows)]
    print()
    print("| set | " + " | ".join("%s MB/s" % p for p in paths) + " | " +
          " | ".join("%s / baseline" % p for p in paths[1:]) + " |")
    print("|---|" + "---:|" * (2 * len(paths) - 1))
    for s, r in rows:
        cells = ["%.0f" % r[p] if p in r else "-" for p in paths]
        cells += ["%.2fx" % (r[p] / r["baseline"]) if p in r else "-" for p in paths[1:]]
        print("| %s | %s |" % (s, " | ".join(cells)))
PYTHON
