#!/usr/bin/env python3
"""Two builds' bench_service in turn, pair by pair: the benchmarks FILTER
selects, ROUNDS times, the order swapped each round so that neither build always
runs right after the other. For each benchmark, the median real time of each
build and the median (range) of the rounds' new/old ratios: on a busy machine
single times scatter, the ratio of a pair run back to back much less.

  bench/pair_builds.py OLD_BENCH NEW_BENCH FILTER [ROUNDS]   (default 7 rounds)

Example: bench/pair_builds.py ../old/build/default/bench/bench_service \
             build/default/bench/bench_service 'BM_DrawAndEncodePicture/|BM_DrawNewEmoji/' 9
"""
import collections
import json
import os
import statistics
import subprocess
import sys


def run(binary, pattern):
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    output = subprocess.run([binary, f"--benchmark_filter={pattern}", "--benchmark_format=json"],
                            capture_output=True, text=True, env=environment, check=True).stdout
    return {benchmark["name"]: benchmark["real_time"] for benchmark in json.loads(output)["benchmarks"]}


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    old, new, pattern = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) == 5 else 7
    times = {"old": collections.defaultdict(list), "new": collections.defaultdict(list)}
    for round_number in range(rounds):
        order = [("old", old), ("new", new)] if round_number % 2 == 0 else [("new", new), ("old", old)]
        for which, binary in order:
            for name, time in run(binary, pattern).items():
                times[which][name].append(time)
    for name, old_times in times["old"].items():
        new_times = times["new"].get(name)
        if not new_times:
            continue
        ratios = [n / o for o, n in zip(old_times, new_times)]
        print(f"{name:55s} old {statistics.median(old_times):10.3f} new {statistics.median(new_times):10.3f}"
              f"  new/old {statistics.median(ratios):.3f} ({min(ratios):.3f}-{max(ratios):.3f})  n={len(ratios)}")


if __name__ == "__main__":
    main()
