#!/usr/bin/env bash
# Peak resident memory (VmHWM) of the service by its --threads, after 20 s of
# names as people have them (bench/common_names_memory.sh: wrk, 1 thread, 8
# connections, every picture new), three runs each: the median and the range,
# in MiB, against the template units' MemoryMax=1G.
#   bench/threads_memory.sh [BINARY] [THREADS...]   (default: this build's; 1 2 4)
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:-build/default/service/biaobai-service}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 2 4)
echo "threads  peak MiB (median, min-max of 3)  pictures/s (median)"
for threads in "${counts[@]}"; do
  peaks=() rates=()
  for _ in 1 2 3; do
    line=$(bench/common_names_memory.sh "$binary" 20 "$threads")
    echo "  $threads threads: $line" >&2
    peak_mb=$(sed -n 's/.*(peak \([0-9]*\) MB).*/\1/p' <<<"$line")
    peaks+=("$((peak_mb * 1000000 / 1048576))")
    rates+=("$(sed -n 's/.* at \([0-9.]*\) pictures.*/\1/p' <<<"$line")")
  done
  sorted=($(printf '%s\n' "${peaks[@]}" | sort -n))
  rate=$(printf '%s\n' "${rates[@]}" | sort -g | sed -n 2p)
  printf '%7d  %4d (%d-%d)                       %s\n' "$threads" "${sorted[1]}" "${sorted[0]}" "${sorted[2]}" "$rate"
done
