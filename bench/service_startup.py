#!/usr/bin/env python3
"""Start-up of biaobai-service: from exec to the first /healthz 200, then the
first picture of each design after it, and the resident memory at ready. With
two binaries (an older build beside a newer), they start in turn, the order
swapped each round, and the median of each round's ratio new/old is printed
too: on a busy machine the wall times scatter, the ratios much less.

  bench/service_startup.py BINARY [OLD_BINARY] [--rounds N] [-- SERVICE_OPTIONS...]

Prints medians with their interquartile ranges, in milliseconds and MB.
"""
import argparse
import http.client
import os
import socket
import statistics
import subprocess
import time

NAME = "%E7%8E%8B%E5%B0%8F%E6%98%8E"  # 王小明


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def get(port, target):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        connection.request("GET", target)
        response = connection.getresponse()
        response.read()
        return response.status
    finally:
        connection.close()


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def one_start(binary, options):
    port = free_port()
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    started = time.perf_counter()
    process = subprocess.Popen([binary, "--listen", f"127.0.0.1:{port}", *options], env=environment,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while True:
            if process.poll() is not None:
                raise RuntimeError(f"{binary} exited with {process.returncode} before it was ready")
            try:
                if get(port, "/healthz") == 200:
                    break
            except OSError:
                time.sleep(0.0005)
        ready = time.perf_counter()
        memory = resident_mb(process.pid)
        firsts = []
        for design in (1, 2, 3, 4):
            before = time.perf_counter()
            status = get(port, f"/zb/hf/toutu.php?id={design}&name={NAME}")
            if status != 200:
                raise RuntimeError(f"{binary} answered {status} for design {design}")
            firsts.append(time.perf_counter() - before)
        return {"ready ms": (ready - started) * 1000, "first picture ms": firsts[0] * 1000,
                "slowest first picture of a design ms": max(firsts) * 1000, "resident at ready MB": memory}
    finally:
        process.terminate()
        process.wait()


def spread(values):
    quartiles = statistics.quantiles(values, n=4) if len(values) > 1 else [values[0]] * 3
    return f"{statistics.median(values):8.1f} (IQR {quartiles[0]:.1f}-{quartiles[2]:.1f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("old", nargs="?")
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("options", nargs="*")
    arguments = parser.parse_args()
    builds = {"new": arguments.binary}
    if arguments.old:
        builds["old"] = arguments.old
    for binary in builds.values():  # once each, uncounted: the file caches start warm for both
        one_start(binary, arguments.options)
    results = {which: [] for which in builds}
    for round_number in range(arguments.rounds):
        order = list(builds) if round_number % 2 == 0 else list(reversed(builds))
        for which in order:
            results[which].append(one_start(builds[which], arguments.options))
    for figure in results["new"][0]:
        line = f"{figure:38s}"
        for which in builds:
            line += f" {which} {spread([run[figure] for run in results[which]])}"
        if "old" in builds:
            ratios = [n[figure] / o[figure] for n, o in zip(results["new"], results["old"])]
            line += f"  new/old {statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f})"
        print(line)
    print(f"{arguments.rounds} rounds")


if __name__ == "__main__":
    main()
