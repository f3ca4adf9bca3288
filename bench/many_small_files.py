#!/usr/bin/env python3
"""Many small files: `vorbask scan` against `yara` on one tree, in one run.

Makes a tree of 10,000 files of 4 KiB cut from the ELF binaries of this
machine (/usr/lib/x86_64-linux-gnu, /usr/bin: pieces spread through each
file, the files in name order), builds our library and compiled YARA rules
from sets of the shared workload (one rule per signature, see
tool_bench.py), and times `vorbask scan -j N` against `yara -p N` on the
warm tree. The tools take turns, every figure is the median of its turns,
and the ratio is taken within the run: the machine is shared and absolute
figures move from run to run. The load average is printed before and after.

Usage: bench/many_small_files.py [--runs N] [--threads 1,8] [--build DIR]
                                 [--work DIR] [SET...]   (default: n5000 n50000)
Environment: DATA, the workload folder made by gen.py (default /tmp/bench-data).
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_bench  # noqa: E402

PIECE = 4096
FILES = 10000
PER_DIRECTORY = 100
SOURCES = ["/usr/lib/x86_64-linux-gnu", "/usr/bin"]


def elf_files():
    found = []
    for top in SOURCES:
        for folder, _, names in os.walk(top):
            for name in names:
                path = os.path.join(folder, name)
                try:
                    if os.path.islink(path) or os.path.getsize(path) < 4 * PIECE:
                        continue
                    with open(path, "rb") as f:
                        if f.read(4) == b"\x7fELF":
                            found.append(path)
                except OSError:
                    continue
    return sorted(found)


def make_tree(tree):
    """10,000 pieces of 4 KiB, up to 16 from each binary, spread through it."""
    marker = os.path.join(tree, ".complete")
    if os.path.exists(marker):
        return
    sources = elf_files()
    per_file = max(1, min(16, -(-FILES // max(1, len(sources)))))
    written = 0
    for path in sources:
        size = os.path.getsize(path)
        with open(path, "rb") as f:
            for k in range(per_file):
                if written == FILES:
                    break
                f.seek((size - PIECE) * k // per_file // PIECE * PIECE)
                piece = f.read(PIECE)
                if len(piece) != PIECE:
                    continue
                folder = os.path.join(tree, f"d{written // PER_DIRECTORY:03d}")
                os.makedirs(folder, exist_ok=True)
                with open(os.path.join(folder, f"f{written:05d}.bin"), "wb") as out:
                    out.write(piece)
                written += 1
    if written < FILES:
        sys.exit(f"only {written} pieces of 4 KiB found in {SOURCES}")
    open(marker, "w").close()


def count_lines(path, needle):
    with open(path, "rb") as f:
        return sum(1 for line in f if needle in line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--threads", default="1,8")
    parser.add_argument("--build", default=os.path.join(tool_bench.ROOT, "build", "release"))
    parser.add_argument("--work", default="/tmp/vorbask-many-small-files")
    parser.add_argument("sets", nargs="*", default=["n5000", "n50000"])
    args = parser.parse_args()
    data = os.environ.get("DATA", "/tmp/bench-data")
    threads = [int(n) for n in args.threads.split(",")]

    tool_bench.ensure_yara()
    (tool,) = tool_bench.ensure_built(args.build, ["vorbask"])
    os.makedirs(args.work, exist_ok=True)
    tree = os.path.join(args.work, "tree")
    make_tree(tree)
    subprocess.run(["cat"] + [os.path.join(d, f) for d, _, fs in os.walk(tree) for f in fs],
                   stdout=subprocess.DEVNULL, check=True)  # warm the cache
    print(f"tree: {FILES} files of {PIECE} bytes in {tree}; load average {tool_bench.load_average()}")
    print("| set | threads | vorbask files/s | yara files/s | ratio | detections (ours / yara) |")
    print("|---|---:|---:|---:|---:|---|")
    for name in args.sets:
        library = tool_bench.build_library(data, name, tool, args.work)
        compiled = tool_bench.build_yara_rules(data, name, args.work)
        for n in threads:
            ours = [tool, "scan", "-l", library, "-j", str(n), "--no-progress", "--no-summary",
                    tree]
            peer = ["yara", "-C", "-r", "-p", str(n), compiled, tree]
            times = {"ours": [], "peer": []}
            for _ in range(args.runs):
                times["ours"].append(tool_bench.timed(ours, os.path.join(args.work, "ours.out")))
                times["peer"].append(tool_bench.timed(peer, os.path.join(args.work, "peer.out")))
            found_ours = count_lines(os.path.join(args.work, "ours.out"), b" (level ")
            found_peer = count_lines(os.path.join(args.work, "peer.out"), b"")
            rate_ours = FILES / tool_bench.median(times["ours"])
            rate_peer = FILES / tool_bench.median(times["peer"])
            print(f"| {name} | {n} | {rate_ours:,.0f} | {rate_peer:,.0f} | "
                  f"{rate_ours / rate_peer:.2f}x | {found_ours} / {found_peer} |", flush=True)
    print(f"load average after: {tool_bench.load_average()}")


if __name__ == "__main__":
    main()
