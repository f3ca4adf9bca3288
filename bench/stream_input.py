#!/usr/bin/env python3
"""Streams: `cat FILE | vorbask scan -` and Python's RecordScanner.scan_stream
against one VorbaskMemoryA call on the same bytes in memory, with the
resident memory of each, in one run.

Uses the 512 MiB file of shared libraries of bench/large_file.py and our
library built from a set of the shared workload (tool_bench.py). In each
turn: the command on the file through a pipe and on a one-byte input (its
peak resident memory, from the kernel's accounting of that process alone),
RecordScanner.scan_stream on the file opened for reading in a Python
process of its own, with archives looked inside and without (its peak
resident memory above that of the same process after opening its scanner),
and bench/memory_scan (one call). Every figure is the median of its turns;
ratios are taken within the run, and the load average is printed before
and after (the machine is shared).

Usage: bench/stream_input.py [--runs N] [--size MIB] [--build DIR] [--work DIR]
                             [SET]   (default: n5000)
Environment: DATA, the workload folder made by gen.py (default /tmp/bench-data);
PYTHON, the interpreter for the Python figures (default /usr/bin/python3).
"""

import argparse
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import large_file  # noqa: E402
import tool_bench  # noqa: E402

# Run in a process of its own: prints "SECONDS RSS_BEFORE_KIB PEAK_RSS_KIB".
PYTHON_SCAN = r"""
import resource, sys, time
sys.path.insert(0, sys.argv[1])
import vorbask
scanner = vorbask.RecordScanner(sys.argv[2], archives=sys.argv[4] == "1")
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.monotonic()
with open(sys.argv[3], "rb") as stream:
    record = scanner.scan_stream(stream)
seconds = time.monotonic() - start
assert record["size"] > 0, record
print(seconds, before, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


def _fork():
    """Makes subprocess fork instead of vfork: a child made by vfork takes
    the parent's peak resident memory into its own on exec, and this script's
    peak (making the file) would hide the command's."""


def piped_scan(command, path):
    """(wall seconds, peak resident KiB) of `cat path | command`, the memory
    that of the command's process alone."""
    start = time.monotonic()
    cat = subprocess.Popen(["cat", path], stdout=subprocess.PIPE)
    scan = subprocess.Popen(command, stdin=cat.stdout, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, preexec_fn=_fork)
    cat.stdout.close()
    _, _, usage = os.wait4(scan.pid, 0)
    scan.returncode = 0  # reaped above
    cat.wait()
    return time.monotonic() - start, usage.ru_maxrss


def python_scan(python, library, path, archives):
    package = os.path.join(tool_bench.ROOT, "python")
    done = subprocess.run([python, "-c", PYTHON_SCAN, package, library, path,
                           "1" if archives else "0"], capture_output=True, text=True, check=True,
                          preexec_fn=_fork)
    seconds, before, peak = done.stdout.split()
    return float(seconds), int(peak) - int(before)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--size", type=int, default=512, help="MiB")
    parser.add_argument("--build", default=os.path.join(tool_bench.ROOT, "build", "release"))
    parser.add_argument("--work", default="/tmp/vorbask-large-file")
    parser.add_argument("set", nargs="?", default="n5000")
    args = parser.parse_args()
    data = os.environ.get("DATA", "/tmp/bench-data")
    python = os.environ.get("PYTHON", "/usr/bin/python3")
    tool, memory_scan = tool_bench.ensure_built(args.build, ["vorbask", "memory_scan"])
    os.environ["VORBASK_MODULE"] = os.path.join(args.build, "bin", "libvorbask.so")
    os.makedirs(args.work, exist_ok=True)
    path = os.path.join(args.work, f"libraries-{args.size}m.bin")
    size = args.size << 20
    large_file.make_file(path, size)
    library = tool_bench.build_library(data, args.set, tool, args.work)
    tiny = os.path.join(args.work, "one-byte.bin")
    with open(tiny, "wb") as out:
        out.write(b"\0")
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)  # warm the cache
    print(f"file: {size} bytes of shared libraries; set {args.set}; "
          f"load average {tool_bench.load_average()}")
    scan = [tool, "scan", "-l", library, "-j", "1", "--no-progress", "--no-summary", "-"]
    figures = {key: [] for key in ("piped", "piped_rss", "tiny_rss", "memory", "py_archives",
                                   "py_archives_rss", "py_plain", "py_plain_rss")}
    for _ in range(args.runs):
        wall, rss = piped_scan(scan, path)
        figures["piped"].append(wall)
        figures["piped_rss"].append(rss)
        figures["tiny_rss"].append(piped_scan(scan, tiny)[1])
        for archives, key in ((True, "py_archives"), (False, "py_plain")):
            seconds, grown = python_scan(python, library, path, archives)
            figures[key].append(seconds)
            figures[key + "_rss"].append(grown)
        run = subprocess.run([memory_scan, library, path, "1"], capture_output=True, text=True,
                             check=True)
        figures["memory"].append(float(re.search(r"median ([0-9.]+) s", run.stdout).group(1)))
    median = {key: tool_bench.median(values) for key, values in figures.items()}
    rate_memory = size / median["memory"] / 1e6

    def row(label, seconds):
        rate = size / seconds / 1e6
        return f"| {label} | {rate:,.0f} | {rate / rate_memory:.2f} |"

    print("| measure | MB/s | against one VorbaskMemoryA call |")
    print("|---|---:|---:|")
    print(row("cat FILE \\| vorbask scan -j 1 -, whole command", median["piped"]))
    print(row("RecordScanner.scan_stream(file), archives looked inside", median["py_archives"]))
    print(row("RecordScanner.scan_stream(file, archives=False)", median["py_plain"]))
    print(row("one VorbaskMemoryA call, bytes in memory", median["memory"]))
    mib = 1024
    print(f"peak resident memory of `vorbask scan -`: {median['tiny_rss'] / mib:.0f} MiB with a "
          f"one-byte input, {median['piped_rss'] / mib:.0f} MiB with the file "
          f"({(median['piped_rss'] - median['tiny_rss']) / mib:.0f} MiB more)")
    print(f"growth of a Python process's peak resident memory during scan_stream: "
          f"{median['py_archives_rss'] / mib:.0f} MiB looking inside archives, "
          f"{median['py_plain_rss'] / mib:.0f} MiB without")
    print(f"load average after: {tool_bench.load_average()}")


if __name__ == "__main__":
    main()
