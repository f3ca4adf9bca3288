#!/usr/bin/env bash
# Runs the matcher benchmark on the shared workload and, with --peers, the
# peer programs of the shared benchmark folder on the same sets in the same
# run, and prints the figures side by side with their ratios.
#
# Usage: bench/run_workload.sh [--peers] [--runs N] [SET...]   (sets: n500 n5000 n50000 s5000)
# Environment:
#   DATA       workload folder made by gen.py (default /tmp/bench-data)
#   PEERBENCH  the shared benchmark folder (default: ../shared/bench beside the repository)
#   BIN        where the peer programs are built (default /tmp/bench-bin)
#   CPU        core to pin every run to (default 2)
# The machines are shared and noisy: compare the ratios, measured in one run.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DATA=${DATA:-/tmp/bench-data}
PEERBENCH=${PEERBENCH:-$ROOT/../shared/bench}
BIN=${BIN:-/tmp/bench-bin}
CPU=${CPU:-2}
RUNS=5
PEERS=0
SETS=()
while [ $# -gt 0 ]; do
  case $1 in
    --peers) PEERS=1 ;;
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
  VORBASK_BENCH_DATA=$DATA taskset -c "$CPU" "$BENCH" \
    --benchmark_filter="^(Build|Search)/$set(/|\$)" --benchmark_repetitions="$RUNS" \
    --benchmark_report_aggregates_only=true --benchmark_format=json > "$OUT/$set.json"
  if [ $PEERS = 1 ]; then
    taskset -c "$CPU" "$BIN/hsbench" -r "$RUNS" "$DATA/$set.lits.tsv" "$DATA/corpus.bin" \
      > "$OUT/$set.hs"
    taskset -c "$CPU" "$BIN/yrbench" -r "$RUNS" "$DATA/$set.yar" "$DATA/corpus.bin" > "$OUT/$set.yr"
  fi
done

python3 - "$OUT" "${SETS[@]}" <<'EOF'
import json, os, re, sys
out, sets = sys.argv[1], sys.argv[2:]

def peer(path):
    if not os.path.exists(path):
        return None
    fields = dict(re.findall(r"(\w+)=(\S+)", open(path).read()))
    return float(fields["mbps"]), int(fields["matches"])

rows = []
for s in sets:
    runs = json.load(open(os.path.join(out, s + ".json")))["benchmarks"]
    med = {b["run_name"].split("/")[0]: b for b in runs if b.get("aggregate_name") == "median"}
    search, build = med["Search"], med["Build"]
    ours = search["bytes_per_second"] / 1e6
    hs, yr = peer(os.path.join(out, s + ".hs")), peer(os.path.join(out, s + ".yr"))
    rows.append((s, ours, int(search["hits"]), hs, yr, build["real_time"],
                 build["index_bytes"] / 2**20, build["budget_bytes"] / 2**20))

print("| set | vorbask MB/s | Hyperscan MB/s | ratio | YARA MB/s | ratio | hits (ours / Hyperscan) "
      "| build ms | index MiB (budget) |")
print("|---|---:|---:|---:|---:|---:|---|---:|---:|")
for s, ours, hits, hs, yr, build, index, budget in rows:
    hs_cells = ("%.0f" % hs[0], "%.2fx" % (ours / hs[0])) if hs else ("-", "-")
    yr_cells = ("%.0f" % yr[0], "%.1fx" % (ours / yr[0])) if yr else ("-", "-")
    hit_cell = "%d / %d%s" % (hits, hs[1], "" if hits == hs[1] else " MISMATCH") if hs else str(hits)
    print("| %s | %.0f | %s | %s | %s | %s | %s | %.1f | %.2f (%.2f) |" %
          (s, ours, hs_cells[0], hs_cells[1], yr_cells[0], yr_cells[1], hit_cell, build, index, budget))
EOF
