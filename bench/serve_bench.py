#!/usr/bin/env python3
"""Requests per second and p99 latency of `vorbask serve` on 4 KiB bodies.

    bench/serve_bench.py [--build DIR] [--connections N] [--seconds S] [SET]
    bench/serve_bench.py --library FILE ...   (a quick look: any library, and
                                               4 KiB of /usr/bin/bash as body)

Scans 4 KiB pieces of the shared workload's corpus (DATA, default
/tmp/bench-data; bench/README.md) with the library of SET (default n50000),
sent over the service's Unix socket by the keep-alive client of
bench/http_choice/ from N connections (default 64) for S seconds; then, at
half the rate reached, the p99 latency (a second run with as many
connections as give about half the rate: 8). Prints the load average, which
the figures move with on a shared machine.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_bench  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def client(work):
    binary = os.path.join(work, "http_client")
    subprocess.run(["g++", "-std=c++20", "-O2", "-pthread",
                    os.path.join(HERE, "http_choice", "http_client.cc"), "-o", binary], check=True)
    return binary


def body(source, work):
    """4 KiB from the middle of source."""
    path = os.path.join(work, "body.bin")
    with open(source, "rb") as corpus:
        corpus.seek(os.path.getsize(corpus.name) // 2)
        piece = corpus.read(4096)
    with open(path, "wb") as out:
        out.write(piece)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(tool_bench.ROOT, "build", "release"))
    parser.add_argument("--connections", type=int, default=64)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--library")
    parser.add_argument("set", nargs="?", default="n50000")
    args = parser.parse_args()
    data = os.environ.get("DATA", "/tmp/bench-data")
    (tool,) = tool_bench.ensure_built(args.build, ["vorbask"])
    with tempfile.TemporaryDirectory(prefix="vorbask-serve-bench-") as work:
        if args.library:
            library, sample = args.library, body("/usr/bin/bash", work)
        else:
            library = tool_bench.build_library(data, args.set, tool, work)
            sample = body(os.path.join(data, "corpus.bin"), work)
        load = client(work)
        socket_path = os.path.join(work, "serve.sock")
        server = subprocess.Popen([tool, "serve", "-l", library, "--socket", socket_path],
                                  stderr=subprocess.DEVNULL)
        try:
            while not os.path.exists(socket_path):
                time.sleep(0.05)
            print(f"library {args.library or args.set}, 4 KiB bodies; "
                  f"load average {tool_bench.load_average()}")
            for connections in (args.connections, 8):
                done = subprocess.run([load, "load", socket_path, str(connections),
                                       str(args.seconds), "@" + sample],
                                      capture_output=True, text=True, check=True)
                print(f"{connections} connections: {done.stdout.strip()}")
            print(f"load average after: {tool_bench.load_average()}")
        finally:
            server.terminate()
            server.wait()


if __name__ == "__main__":
    main()
