#!/usr/bin/env bash
# Compares two HTTP libraries for `vorbask serve` (docs/serve.md, "The HTTP
# library"): a trivial POST handler of each on a Unix socket, 4 worker
# threads, measured within one run:
#   requests/s and p99 of 4 KiB keep-alive POSTs from 16 connections;
#   resident memory added by 1,000 idle connections;
#   whether 32 slow-drip bodies (a byte a second) starve the others.
# Usage: bench/http_choice/run.sh   (needs libmicrohttpd-dev, libcpp-httplib-dev)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(-std=c++20 -O2 -pthread)
g++ "${flags[@]}" "$here/mhd_trivial.cc" -o "$work/mhd" -lmicrohttpd
g++ "${flags[@]}" "$here/httplib_trivial.cc" -o "$work/httplib" -lcpp-httplib
g++ "${flags[@]}" "$here/http_client.cc" -o "$work/client"
echo "load: $(cat /proc/loadavg)"
rss() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
for server in mhd httplib; do
  socket="$work/$server.sock"
  "$work/$server" "$socket" 4 &
  pid=$!
  for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
  echo "== $server"
  "$work/client" load "$socket" 16 5 4096
  before=$(rss $pid)
  "$work/client" idle "$socket" 1000 3 >/dev/null &
  holder=$!
  sleep 2
  echo "idle connections: $(( ($(rss $pid) - before) * 1024 / 1000 )) bytes each"
  wait $holder
  "$work/client" drip "$socket" 32 14 &
  dripper=$!
  sleep 2
  echo -n "beside 32 slow drips: "
  "$work/client" load "$socket" 4 3 4096
  wait $dripper
  kill $pid; wait $pid || true
done
