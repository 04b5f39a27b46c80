#!/usr/bin/env bash
# Resident memory of the service after SECONDS of names as people have them
# (bench/common_names.lua: every picture new), with its default caches and
# THREADS threads, and the rate it drew them at.
#   bench/common_names_memory.sh [BINARY] [SECONDS] [THREADS]
#   (default: this build's, 60 s, 2 threads)
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:-build/default/service/biaobai-service}
seconds=${2:-60}
threads=${3:-2}
log=$(mktemp)
QT_QPA_PLATFORM=offscreen "$binary" --listen 127.0.0.1:0 --threads "$threads" >/dev/null 2>"$log" &
pid=$!
trap 'kill $pid 2>/dev/null; rm -f "$log"' EXIT
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log" | head -1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { cat "$log" >&2; exit 1; }
summary=$(wrk -t1 -c8 -d"${seconds}s" -s bench/common_names.lua "http://127.0.0.1:$port/" 2>/dev/null)
rate=$(sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' <<<"$summary")
refused=$(sed -n 's/.*non-2xx \([0-9]*\).*/\1/p' <<<"$summary")
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
peak=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
echo "after ${seconds} s at ${rate} pictures/s (${refused:-?} not 2xx): resident $((rss * 1024 / 1000000)) MB (peak $((peak * 1024 / 1000000)) MB)"
