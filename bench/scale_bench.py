#!/usr/bin/python3
"""The scale benchmark: ours and Hyperscan from 20,000 to 1,000,000 signatures.

For each size it makes a set (bench/scale_sets.py: random literals and
substrings of the machine's binaries, a fixed seed, 70% caseless, some
flagged utf16) and, in turns, ours then the peer, one thread each:

- build: `vorbask build` of the rule source (one reportable rule per
  signature), and the peer's compile of the same literals; wall time and
  peak resident memory of the process;
- handle: the first handle made from the library file (VorbaskNewA), and
  the peer's database read back with its scratch; time, and the peak growth
  of the resident set across the call;
- search: one thread over a corpus of the machine's binaries, in MB/s (the
  fastest of RUNS scans);
- ours only: the matcher's share of the first handle's time and memory (its
  registration and index build measured on their own, scale_probe --matcher).

Usage:
    bench/scale_bench.py                    # 20k to 1M, 256 MiB corpus, 3 runs
    bench/scale_bench.py --quick            # 20k and 100k, 16 MiB corpus, 1 run
    bench/scale_bench.py --sizes 100000 --no-peer
    bench/scale_bench.py --plot docs/scale.png   # also draws the figures

Run it with Debian's interpreter (/usr/bin/python3, as the first line says),
which finds Debian's matplotlib.

Needs the `release` preset built (this script builds the programs it runs)
and, for the peer, libhyperscan-dev (scripts/install-deps --bench); without
it only ours runs. Sets, libraries and the corpus are kept in --data
(default /tmp/vorbask-scale) and made again only when missing. The machines
are shared: compare ratios taken in one run, and note the load printed at
the start.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FULL_SIZES = (20000, 50000, 100000, 200000, 500000, 1000000)
QUICK_SIZES = (20000, 100000)
SEED = 24


def timed_child(command, pin):
    """(seconds, peak resident MiB, output) of command, run on CPU pin."""
    if pin is not None and shutil.which("taskset"):
        command = ["taskset", "-c", str(pin)] + command
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    output = child.stdout.read()
    errors = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(command)} failed:\n{errors.decode(errors='replace')[-2000:]}")
    return seconds, usage.ru_maxrss / 1024.0, output.decode()


def fields(line):
    """key=value pairs of a probe's line, numbers as floats."""
    return {k: float(v) for k, v in (item.split("=") for item in line.split())}


def build_programs(preset):
    targets = ["vorbask_tool", "scale_probe"]
    subprocess.run(["cmake", "--preset", preset], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    cache = open(os.path.join(ROOT, "build", preset, "CMakeCache.txt")).read()
    peer = "HYPERSCAN_LIBRARY:FILEPATH=/" in cache
    if peer:
        targets.append("scale_hyperscan")
    subprocess.run(["cmake", "--build", "--preset", preset, "--parallel", "3", "--target"] + targets,
                   cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    return os.path.join(ROOT, "build", preset, "bin"), peer


def make_data(data, sizes, corpus_mib):
    """The corpus and the sets, each made by a process of its own: ru_maxrss
    of a child counts the parent's pages at the fork, so this process stays
    small."""
    sets = [sys.executable, os.path.join(ROOT, "bench", "scale_sets.py")]
    os.makedirs(data, exist_ok=True)
    corpus = os.path.join(data, f"corpus-{corpus_mib}m.bin")
    if not os.path.exists(corpus):
        print(f"writing the corpus ({corpus_mib} MiB)", file=sys.stderr)
        subprocess.run(sets + ["corpus", corpus + ".part", str(corpus_mib)], check=True)
        os.replace(corpus + ".part", corpus)
    for size in sizes:
        prefix = os.path.join(data, f"n{size}")
        if os.path.exists(prefix + ".done"):
            continue
        print(f"making the set of {size} signatures", file=sys.stderr)
        subprocess.run(sets + ["set", prefix, str(size), str(SEED)], check=True)
        open(prefix + ".done", "w").close()
    return corpus


def measure_ours(bin_dir, prefix, corpus, runs, pin):
    vorbask = os.path.join(bin_dir, "vorbask")
    probe = os.path.join(bin_dir, "scale_probe")
    seconds, peak, _ = timed_child([vorbask, "build", prefix + ".vrs", "-o", prefix + ".vlb"], pin)
    result = {"build_s": seconds, "build_peak_mib": peak}
    result.update(fields(timed_child([probe, prefix + ".vlb", corpus, str(runs)], pin)[2]))
    result.update(fields(timed_child([probe, "--matcher", prefix + ".vlb"], pin)[2]))
    return result


def measure_peer(bin_dir, prefix, corpus, runs, pin):
    harness = os.path.join(bin_dir, "scale_hyperscan")
    database = prefix + ".hsdb"
    seconds, peak, _ = timed_child([harness, "compile", prefix + ".lits", database], pin)
    result = {"build_s": seconds, "build_peak_mib": peak}
    result.update(fields(timed_child([harness, "scan", database, corpus, str(runs)], pin)[2]))
    os.remove(database)
    return result


def print_table(results, peer):
    head = ("signatures", "search MB/s", "build s", "build MiB", "handle s", "handle MiB",
            "matcher s", "matcher MiB")
    print("| " + " | ".join(head) + " |")
    print("|" + "---:|" * len(head))
    for size, row in results:
        ours, theirs = row["ours"], row.get("peer")

        def pair(key, form):
            text = form.format(ours[key])
            return text + (" / " + form.format(theirs[key]) if theirs else "")

        cells = (f"{size:,}", pair("search_mbs", "{:,.0f}"), pair("build_s", "{:.1f}"),
                 pair("build_peak_mib", "{:,.0f}"), pair("create_s", "{:.3f}"),
                 pair("first_peak_mib", "{:,.0f}"), f"{ours['matcher_s']:.3f}",
                 f"{ours['matcher_peak_mib']:,.0f}")
        print("| " + " | ".join(cells) + " |")
    if peer:
        print("\n(ours / Hyperscan; handle: the first handle's creation, its time and the peak "
              "growth of the resident set; matcher: ours, the matcher's part of it)")


def plot(results, path, title):
    try:
        import matplotlib
    except ImportError:
        raise SystemExit("--plot needs matplotlib: scripts/install-deps --bench, and Debian's "
                         "/usr/bin/python3")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    sizes = [size for size, _ in results]
    panels = (("search_mbs", "search (MB/s, one thread)"), ("build_s", "build from source (s)"),
              ("create_s", "first handle (s)"), ("first_peak_mib", "first handle, peak (MiB)"))
    figure, axes = plt.subplots(2, 2, figsize=(10, 7))
    for axis, (key, label) in zip(axes.flat, panels):
        axis.plot(sizes, [row["ours"][key] for _, row in results], "o-", label="vorbask")
        if all("peer" in row for _, row in results):
            axis.plot(sizes, [row["peer"][key] for _, row in results], "s--", label="Hyperscan")
        if key == "first_peak_mib":
            axis.plot(sizes, [row["ours"]["matcher_peak_mib"] for _, row in results], "^:",
                      label="vorbask, matcher's part")
        axis.set_xscale("log")
        axis.set_yscale("log")
        axis.set_xlabel("signatures")
        axis.set_title(label)
        axis.grid(True, which="both", alpha=0.3)
        axis.legend()
    figure.suptitle(title)
    figure.tight_layout()
    figure.savefig(path, dpi=90)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quick", action="store_true", help="20k and 100k, 16 MiB corpus, 1 run")
    parser.add_argument("--sizes", help="comma-separated set sizes")
    parser.add_argument("--corpus-mib", type=int)
    parser.add_argument("--runs", type=int)
    parser.add_argument("--data", default="/tmp/vorbask-scale")
    parser.add_argument("--preset", default="release")
    parser.add_argument("--cpu", type=int, default=2, help="the core every run is pinned to")
    parser.add_argument("--no-peer", action="store_true")
    parser.add_argument("--plot", help="write the figures to this PNG")
    parser.add_argument("--json", help="write the figures to this JSON file")
    args = parser.parse_args()
    sizes = ([int(s) for s in args.sizes.split(",")] if args.sizes
             else QUICK_SIZES if args.quick else FULL_SIZES)
    corpus_mib = args.corpus_mib or (16 if args.quick else 256)
    runs = args.runs or (1 if args.quick else 3)

    bin_dir, peer = build_programs(args.preset)
    peer = peer and not args.no_peer
    corpus = make_data(args.data, sizes, corpus_mib)
    with open("/proc/loadavg") as load:
        print(f"load: {load.read().strip()}; corpus {corpus_mib} MiB; {runs} run(s); "
              f"peer: {'Hyperscan' if peer else 'none'}", flush=True)
    results = []
    for size in sizes:
        prefix = os.path.join(args.data, f"n{size}")
        row = {"ours": measure_ours(bin_dir, prefix, corpus, runs, args.cpu)}
        if peer:
            row["peer"] = measure_peer(bin_dir, prefix, corpus, runs, args.cpu)
        results.append((size, row))
        print(f"{size}: {json.dumps(row)}", file=sys.stderr, flush=True)
    print_table(results, peer)
    if args.json:
        with open(args.json, "w") as out:
            json.dump({"sizes": sizes, "corpus_mib": corpus_mib, "results": results}, out, indent=1)
    if args.plot:
        plot(results, args.plot, f"{corpus_mib} MiB corpus of the machine's binaries, one thread")


if __name__ == "__main__":
    main()
