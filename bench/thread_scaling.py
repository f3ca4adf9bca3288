#!/usr/bin/env python3
"""Threads on a warm tree of real files: `vorbask scan -j 8` against `-j 1`
(or any thread counts), in one run.

Builds our library from a set of the shared workload (see tool_bench.py),
reads the tree once to warm the file cache, then lets the thread counts take
turns; every figure is the median of its turns and the ratios are taken
within the run. The machine is shared: the load average is printed before
and after, and a ratio measured while other work holds the cores says
little about scaling. The processor time (user and system) of each thread
count is printed too: it shows what more threads cost in work, which a
loaded machine distorts less than wall time.

With --against DIR, the vorbask of another build (an older commit's, say)
takes its turns beside ours on the same library, so that the two are
compared within one run.

Usage: bench/thread_scaling.py [--runs N] [--threads 1,8] [--build DIR]
                               [--against DIR] [--work DIR] [--set NAME] [TREE]
       (default: n5000, /usr/lib/x86_64-linux-gnu)
Environment: DATA, the workload folder made by gen.py (default /tmp/bench-data).
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_bench  # noqa: E402


def tree_size(tree):
    """(files, bytes) of the regular files below tree, links not followed."""
    files = size = 0
    for folder, _, names in os.walk(tree):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                files += 1
                size += os.path.getsize(path)
    return files, size


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--threads", default="1,8")
    parser.add_argument("--build", default=os.path.join(tool_bench.ROOT, "build", "release"))
    parser.add_argument("--against", help="another build folder whose vorbask takes turns")
    parser.add_argument("--work", default="/tmp/vorbask-thread-scaling")
    parser.add_argument("--set", default="n5000")
    parser.add_argument("tree", nargs="?", default="/usr/lib/x86_64-linux-gnu")
    args = parser.parse_args()
    data = os.environ.get("DATA", "/tmp/bench-data")
    threads = [int(n) for n in args.threads.split(",")]

    (tool,) = tool_bench.ensure_built(args.build, ["vorbask"])
    os.makedirs(args.work, exist_ok=True)
    library = tool_bench.build_library(data, args.set, tool, args.work)
    files, size = tree_size(args.tree)
    warm = [tool, "scan", "-l", library, "-j", str(max(threads)), "--no-progress",
            "--no-summary", args.tree]
    tool_bench.timed(warm)  # reads every file once: the cache is warm
    print(f"tree: {args.tree}, {files} files, {size} bytes; set {args.set}; "
          f"load average {tool_bench.load_average()}")
    tools = [("this", tool)]
    if args.against:
        tools.append(("against", os.path.join(args.against, "bin", "vorbask")))
    times = {(label, n): [] for label, _ in tools for n in threads}
    cpus = {(label, n): [] for label, _ in tools for n in threads}
    for _ in range(args.runs):
        for n in threads:
            for label, program in tools:
                command = [program, "scan", "-l", library, "-j", str(n), "--no-progress",
                           "--no-summary", args.tree]
                wall, cpu = tool_bench.timed_with_cpu(command)
                times[(label, n)].append(wall)
                cpus[(label, n)].append(cpu)
    print(f"| build | threads | seconds | MB/s | against -j {threads[0]} | processor seconds | "
          f"against -j {threads[0]} |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for label, _ in tools:
        base = tool_bench.median(times[(label, threads[0])])
        base_cpu = tool_bench.median(cpus[(label, threads[0])])
        for n in threads:
            seconds = tool_bench.median(times[(label, n)])
            cpu = tool_bench.median(cpus[(label, n)])
            print(f"| {label} | {n} | {seconds:.2f} | {size / seconds / 1e6:,.0f} | "
                  f"{base / seconds:.2f}x | {cpu:.2f} | {cpu / base_cpu:.2f}x |")
    print(f"load average after: {tool_bench.load_average()}")


if __name__ == "__main__":
    main()
