#!/usr/bin/env python3
"""Start-up of biaobai-service: from exec to ready (the first /healthz 200:
faces loaded, designs read, a test picture drawn), the processor time to
listening (a start of its own, stopped as soon as it listens, timed by the
kernel to the microsecond), the resident memory at ready, and then the first
picture, the first at scale 2, the first card and the slowest first picture of
the other designs, each on a service that drew none of that kind yet. With two
binaries (an older build beside a newer) they start in turn, the order swapped
each round, and the median (range) of each round's new/old is printed too: on
a busy machine the wall times scatter, the ratios much less.

  bench/service_startup.py BINARY [OLD_BINARY] [--rounds N]   (default 11)

Prints medians with their ranges, in milliseconds and MB.
"""
import argparse
import http.client
import os
import re
import statistics
import subprocess
import time
import urllib.parse

NAME = urllib.parse.quote("张三")
ENVIRONMENT = dict(os.environ, QT_QPA_PLATFORM="offscreen")


def started(binary):
    process = subprocess.Popen([binary, "--listen", "127.0.0.1:0", "--threads", "2"], env=ENVIRONMENT,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               text=True)
    for line in process.stderr:
        match = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
        if match:
            return process, int(match.group(1))
    raise RuntimeError(f"{binary} did not start")


def get(port, target):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    try:
        connection.request("GET", target)
        response = connection.getresponse()
        response.read()
        return response.status
    finally:
        connection.close()


def timed_picture(port, query):
    before = time.perf_counter()
    status = get(port, "/zb/hf/toutu.php?" + query)
    if status != 200:
        raise RuntimeError(f"{query}: status {status}")
    return (time.perf_counter() - before) * 1000


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def cpu_to_listening_ms(binary):
    process, _ = started(binary)
    process.terminate()
    process.stderr.close()
    _, _, usage = os.wait4(process.pid, 0)
    process.returncode = 0
    return (usage.ru_utime + usage.ru_stime) * 1000


def one_start(binary):
    begun = time.perf_counter()
    process, port = started(binary)
    try:
        while True:
            try:
                if get(port, "/healthz") == 200:
                    break
            except OSError:
                pass
            time.sleep(0.0005)
        figures = {"ready ms": (time.perf_counter() - begun) * 1000, "resident at ready MB": resident_mb(process.pid)}
        figures["first picture ms"] = timed_picture(port, f"id=1&name={NAME}")
        figures["first at scale 2 ms"] = timed_picture(port, f"id=1&name={NAME}&scale=2")
        figures["first card ms"] = timed_picture(port, f"id=1&name={NAME}&card=1")
        figures["slowest first of designs 2-4 ms"] = max(timed_picture(port, f"id={design}&name={NAME}")
                                                         for design in (2, 3, 4))
        figures["cpu to listening ms"] = cpu_to_listening_ms(binary)
        return figures
    finally:
        process.terminate()
        process.communicate(timeout=30)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("old", nargs="?")
    parser.add_argument("--rounds", type=int, default=11)
    arguments = parser.parse_args()
    builds = {"new": arguments.binary}
    if arguments.old:
        builds["old"] = arguments.old
    for binary in builds.values():  # once each, uncounted: the file caches start warm for both
        one_start(binary)
    results = {which: [] for which in builds}
    for round_number in range(arguments.rounds):
        order = list(builds) if round_number % 2 == 0 else list(reversed(builds))
        for which in order:
            results[which].append(one_start(builds[which]))
    for figure in results["new"][0]:
        line = f"{figure:34s}"
        for which in reversed(list(builds)):
            values = [run[figure] for run in results[which]]
            line += f" {which} {statistics.median(values):7.1f} ({min(values):.1f}-{max(values):.1f})"
        if "old" in builds:
            ratios = [n[figure] / o[figure] for n, o in zip(results["new"], results["old"])]
            line += f"  new/old {statistics.median(ratios):.3f} ({min(ratios):.3f}-{max(ratios):.3f})"
        print(line)
    print(f"{arguments.rounds} rounds")


if __name__ == "__main__":
    main()
