#!/usr/bin/env python3
"""The Python front ends against the tool on many small files, in one run:
RecordScanner.scan_file (and Scanner.scan_file) called once per file against
`vorbask scan -j 1`, and vorbask.distributed.scan on a LocalCluster of 4
worker processes against `vorbask scan -j 4`.

Uses the tree of 10,000 files of 4 KiB of bench/many_small_files.py and our
library built from a set of the shared workload (tool_bench.py). Each turn
times, on the warm tree: the tool with one thread; a Python process that
opens a scanner and calls scan_file on every file in the tool's order
(the list of files is made before the clock starts; the process's start
and the library's load are counted, as they are in the tool's time); the
tool with four threads; and the Dask scan of the tree on a cluster started
once beforehand (a cluster lives across scans), its records all gathered.
Every figure is the median of its turns, the ratios are taken within the
run, and the load average is printed before and after.

Usage: bench/python_front_ends.py [--runs N] [--build DIR] [--work DIR] [SET]
                                  (default: n5000)
Environment: DATA, the workload folder made by gen.py (default /tmp/bench-data).
Run it with an interpreter that has Dask's distributed (Debian's python3 with
python3-distributed: scripts/install-deps --bench).
"""

import argparse
import logging
import os
import subprocess
import sys
import time
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import many_small_files  # noqa: E402
import tool_bench  # noqa: E402

PACKAGE = os.path.join(tool_bench.ROOT, "python")

# Run in a process of its own, timed whole: scans every file listed.
PER_FILE = r"""
import sys
sys.path.insert(0, sys.argv[1])
import vorbask
kind, library, listing = sys.argv[2:5]
with open(listing) as f:
    paths = f.read().splitlines()
with getattr(vorbask, kind)(library) as scanner:
    for path in paths:
        scanner.scan_file(path)
"""


def listed_files(tree, work):
    """The tree's files in the tool's order (names sorted, depth first: the
    tree has one level of folders), written one a line to a file."""
    paths = sorted(os.path.join(folder, name) for folder, _, names in os.walk(tree)
                   for name in names if not name.startswith("."))
    listing = os.path.join(work, "files.txt")
    with open(listing, "w") as f:
        f.write("\n".join(paths) + "\n")
    return listing


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--build", default=os.path.join(tool_bench.ROOT, "build", "release"))
    parser.add_argument("--work", default="/tmp/vorbask-python-front-ends")
    parser.add_argument("set", nargs="?", default="n5000")
    args = parser.parse_args()
    data = os.environ.get("DATA", "/tmp/bench-data")
    (tool,) = tool_bench.ensure_built(args.build, ["vorbask"])
    os.environ["VORBASK_MODULE"] = os.path.join(args.build, "bin", "libvorbask.so")
    os.makedirs(args.work, exist_ok=True)
    tree = os.path.join(args.work, "tree")
    many_small_files.make_tree(tree)
    library = tool_bench.build_library(data, args.set, tool, args.work)
    listing = listed_files(tree, args.work)
    subprocess.run([tool, "scan", "-l", library, "--no-progress", "--no-summary", tree],
                   stdout=subprocess.DEVNULL)  # warm the tree

    sys.path.insert(0, PACKAGE)
    warnings.filterwarnings("ignore", category=DeprecationWarning)
    from dask.distributed import Client, LocalCluster
    import vorbask.distributed
    cluster = LocalCluster(n_workers=4, threads_per_worker=1, processes=True, host="127.0.0.1",
                           dashboard_address=None, silence_logs=logging.ERROR)
    client = Client(cluster)
    list(vorbask.distributed.scan(tree, client=client, library=library))  # workers' scanners

    print(f"tree: {many_small_files.FILES} files of 4 KiB; set {args.set}; "
          f"load average {tool_bench.load_average()}")
    tool_scan = [tool, "scan", "-l", library, "--json", "--no-progress", "--no-summary"]
    figures = {key: [] for key in ("tool1", "records", "scanner", "tool4", "dask")}
    for _ in range(args.runs):
        figures["tool1"].append(tool_bench.timed(tool_scan + ["-j", "1", tree]))
        for kind, key in (("RecordScanner", "records"), ("Scanner", "scanner")):
            figures[key].append(tool_bench.timed(
                [sys.executable, "-c", PER_FILE, PACKAGE, kind, library, listing]))
        figures["tool4"].append(tool_bench.timed(tool_scan + ["-j", "4", tree]))
        start = time.monotonic()
        records = list(vorbask.distributed.scan(tree, client=client, library=library))
        figures["dask"].append(time.monotonic() - start)
        assert len(records) >= many_small_files.FILES, len(records)  # and the tree's marker
    client.close()
    cluster.close()
    median = {key: tool_bench.median(values) for key, values in figures.items()}
    print("| measure | seconds | against the tool |")
    print("|---|---:|---:|")
    for label, key, against in (
            ("vorbask scan -j 1", "tool1", "tool1"),
            ("RecordScanner.scan_file, once per file", "records", "tool1"),
            ("Scanner.scan_file, once per file", "scanner", "tool1"),
            ("vorbask scan -j 4", "tool4", "tool4"),
            ("vorbask.distributed.scan, LocalCluster of 4 workers", "dask", "tool4")):
        print(f"| {label} | {median[key]:.2f} | {median[key] / median[against]:.2f} |")
    print(f"load average after: {tool_bench.load_average()}")


if __name__ == "__main__":
    main()
