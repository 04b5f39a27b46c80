#!/usr/bin/python3
"""Start-up of two builds of biaobai-service, in turn (which goes first swapped
each round): from exec to listening (the faces loaded, the designs read and a
test picture of each drawn), and the processor time that took, then the first picture at scale 1, the first at
scale 2 and the first card, each on a service that drew none of that kind yet.

  bench/service_startup.py OLD_BINARY NEW_BINARY [ROUNDS]

Prints, per build and step, the median and range in milliseconds, and the
median (range) of each round's new/old.
"""
import http.client
import os
import re
import statistics
import subprocess
import sys
import time
import urllib.parse

STEPS = {"listening": None, "cpu to listening": None, "first picture": "", "first at scale 2": "&scale=2",
         "first card": "&card=1"}


def start_cpu_ms(binary):
    """The processor time, user and system, of a start stopped as soon as it
    listens (the stop itself is a few hundred microseconds of it)."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    process = subprocess.Popen([binary, "--listen", "127.0.0.1:0", "--threads", "2"], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in process.stderr:
        if "listening on" in line:
            break
    process.terminate()
    process.stderr.close()
    _, _, usage = os.wait4(process.pid, 0)
    process.returncode = 0
    return (usage.ru_utime + usage.ru_stime) * 1000


def get(port, extra):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    connection.request("GET", "/zb/hf/toutu.php?id=1&name=" + urllib.parse.quote("张三") + extra)
    response = connection.getresponse()
    response.read()
    connection.close()
    if response.status != 200:
        raise RuntimeError(f"status {response.status}")


def one_start(binary):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    start = time.monotonic()
    process = subprocess.Popen([binary, "--listen", "127.0.0.1:0", "--threads", "2"], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        times = {}
        for line in process.stderr:
            match = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
            if match:
                times["listening"] = (time.monotonic() - start) * 1000
                port = int(match.group(1))
                break
        else:
            raise RuntimeError("the service did not start")
        for step, extra in STEPS.items():
            if extra is None:
                continue
            before = time.monotonic()
            get(port, extra)
            times[step] = (time.monotonic() - before) * 1000
        return times
    finally:
        process.terminate()
        process.communicate(timeout=30)


def main():
    old, new = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 11
    results = {"old": [], "new": []}
    for r in range(rounds):
        order = [("old", old), ("new", new)] if r % 2 == 0 else [("new", new), ("old", old)]
        for which, binary in order:
            times = one_start(binary)
            times["cpu to listening"] = start_cpu_ms(binary)
            results[which].append(times)
    for step in STEPS:
        o = [t[step] for t in results["old"]]
        n = [t[step] for t in results["new"]]
        ratios = [b / a for a, b in zip(o, n)]
        print(f"{step:17} old {statistics.median(o):7.1f} ms ({min(o):.1f}-{max(o):.1f})  "
              f"new {statistics.median(n):7.1f} ms ({min(n):.1f}-{max(n):.1f})  "
              f"ratio {statistics.median(ratios):.3f} ({min(ratios):.3f}-{max(ratios):.3f})  n={rounds}")


if __name__ == "__main__":
    main()
