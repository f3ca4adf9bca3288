#!/usr/bin/env python3
"""One large file: `vorbask scan -j 1` against one VorbaskMemoryA call on the
same bytes already in memory (bench/memory_scan), in one run.

Makes a file of 512 MiB from the shared libraries of this machine
(/usr/lib/x86_64-linux-gnu, in name order, whole files until the size is
reached), builds our library from a set of the shared workload (see
tool_bench.py), warms the file into the system's cache, and lets the two
take turns; every figure is the median of its turns, and the ratio is taken
within the run (the machine is shared; the load average is printed before
and after). The tool's time is its whole run as a user sees it: start,
loading the library, reading and scanning the file, printing. The tool's
fixed cost (the same command on a file of one byte) is measured in the same
turns, and the rate per byte is also given apart from it:
size / (whole run - fixed cost). The command's processor time (its
page-touching helpers included) is printed beside its wall time. The floor
(bench/file_floor) is only getting the file's bytes into a process, as the
command does but with no search: map it, touch every page with the same
helpers, unmap it; the gap between the command and the memory call that the
floor does not explain is ours. Last, the same file through standard input
(cat FILE | vorbask scan -), whole command.

Usage: bench/large_file.py [--runs N] [--size MIB] [--build DIR] [--work DIR]
                           [SET]   (default: n5000)
Environment: DATA, the workload folder made by gen.py (default /tmp/bench-data).
"""

import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_bench  # noqa: E402

SOURCE = "/usr/lib/x86_64-linux-gnu"


def make_file(path, size):
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    written = 0
    with open(path, "wb") as out:
        for name in sorted(os.listdir(SOURCE)):
            source = os.path.join(SOURCE, name)
            if os.path.islink(source) or not os.path.isfile(source) or ".so" not in name:
                continue
            with open(source, "rb") as f:
                data = f.read(size - written)
            out.write(data)
            written += len(data)
            if written == size:
                return
    sys.exit(f"only {written} bytes of shared libraries in {SOURCE}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--size", type=int, default=512, help="MiB")
    parser.add_argument("--build", default=os.path.join(tool_bench.ROOT, "build", "release"))
    parser.add_argument("--work", default="/tmp/vorbask-large-file")
    parser.add_argument("set", nargs="?", default="n5000")
    args = parser.parse_args()
    data = os.environ.get("DATA", "/tmp/bench-data")
    tool, memory_scan, file_floor = tool_bench.ensure_built(
        args.build, ["vorbask", "memory_scan", "file_floor"])
    os.makedirs(args.work, exist_ok=True)
    path = os.path.join(args.work, f"libraries-{args.size}m.bin")
    size = args.size << 20
    make_file(path, size)
    library = tool_bench.build_library(data, args.set, tool, args.work)
    tiny = os.path.join(args.work, "one-byte.bin")
    with open(tiny, "wb") as out:
        out.write(b"\0")
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)  # warm the cache
    print(f"file: {size} bytes of shared libraries; set {args.set}; "
          f"load average {tool_bench.load_average()}")
    ours, cpu, fixed, piped, memory, floor, floor_steps = [], [], [], [], [], [], []
    scan = [tool, "scan", "-l", library, "-j", "1", "--no-progress", "--no-summary"]
    for _ in range(args.runs):
        wall, processor = tool_bench.timed_with_cpu(scan + [path])
        ours.append(wall)
        cpu.append(processor)
        fixed.append(tool_bench.timed(scan + [tiny]))
        piped.append(tool_bench.timed(["sh", "-c", 'cat "$0" | "$@" -', path] + scan))
        run = subprocess.run([memory_scan, library, path, "1"], capture_output=True, text=True,
                             check=True)
        memory.append(float(re.search(r"median ([0-9.]+) s", run.stdout).group(1)))
        floor.append(tool_bench.timed([file_floor, path]))
        steps = subprocess.run([file_floor, path], capture_output=True, text=True, check=True)
        floor_steps.append(steps.stdout.strip())
    whole, start = tool_bench.median(ours), tool_bench.median(fixed)
    rate_ours = size / whole / 1e6
    rate_bytes = size / max(whole - start, 1e-9) / 1e6
    rate_memory = size / tool_bench.median(memory) / 1e6
    print(f"fixed cost of the command (a file of one byte): {start * 1000:.0f} ms")
    print(f"vorbask scan -j 1 on the file: {whole:.3f} s, processor time (user and system, "
          f"helper threads included) {tool_bench.median(cpu):.3f} s")
    print("| measure | MB/s | against one VorbaskMemoryA call |")
    print("|---|---:|---:|")
    print(f"| vorbask scan -j 1, whole command | {rate_ours:,.0f} | {rate_ours / rate_memory:.2f} |")
    print(f"| vorbask scan -j 1, per byte (fixed cost apart) | {rate_bytes:,.0f} | "
          f"{rate_bytes / rate_memory:.2f} |")
    print(f"| one VorbaskMemoryA call, bytes in memory | {rate_memory:,.0f} | 1.00 |")
    rate_floor = size / tool_bench.median(floor) / 1e6
    print(f"| only getting the bytes in (map, touch, unmap; no search), whole process | "
          f"{rate_floor:,.0f} | {rate_floor / rate_memory:.2f} |")
    rate_piped = size / tool_bench.median(piped) / 1e6
    print(f"| cat FILE \\| vorbask scan -, whole command | {rate_piped:,.0f} | "
          f"{rate_piped / rate_memory:.2f} |")
    print(f"the floor and the memory call together: "
          f"{tool_bench.median(floor) + tool_bench.median(memory):.3f} s against the command's "
          f"{whole:.3f} s")
    print("file_floor's steps, by turn:")
    for line in floor_steps:
        print(f"  {line}")
    print(f"load average after: {tool_bench.load_average()}")


if __name__ == "__main__":
    main()
