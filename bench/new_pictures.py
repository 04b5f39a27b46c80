#!/usr/bin/env python3
"""New pictures from a running biaobai-service on loopback, every name new.

  bench/new_pictures.py cold [SECONDS] [ROUNDS] [SCALE]
      wrk (bench/new_names.lua) against a two-thread service: pictures per
      second when every picture is drawn, as the median of ROUNDS runs; with
      SCALE 2, pictures at scale 2 (the same names at 1504x576).
  bench/new_pictures.py worst-case [ROUNDS]
      60 of the costliest names at once (120 colour emoji, 119 distinct
      emoji, then 120 extension B characters; each name new) on a two-thread
      service, then ordinary new names from 8 clients and /healthz from one
      more: their latencies (p50, p99) while the costly ones are queued, per
      round, and how the 60 were answered.

Builds nothing: run it after `cmake --build --preset default`. Run it under
`flock /work/.bench.lock` on a shared machine and note `uptime`."""
import os
import statistics
import subprocess
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
from support.service_runner import RunningService, timed_get  # noqa: E402
# Another build (an earlier one, to compare) through BIAOBAI_SERVICE.
SERVICE = os.environ.get("BIAOBAI_SERVICE",
                         os.path.join(HERE, "..", "build", "default", "service", "biaobai-service"))


def started_service(threads):
    # Its log goes to a file of the runner's: a line per request is part of the work.
    return RunningService(SERVICE, threads=threads)


def get(port, target):
    status, seconds = timed_get(port, target)
    return status, seconds * 1000


def cold(seconds, rounds, scale=1):
    figures = []
    for round_number in range(rounds):
        service = started_service(2)
        try:
            get(service.port, "/healthz")
            script = os.path.join(HERE, "new_names.lua")
            # A seed per round keeps names new across rounds.
            env = dict(os.environ, BIAOBAI_PICTURE_SCALE=str(scale))
            output = subprocess.run(
                ["wrk", "-t2", "-c16", f"-d{seconds}s", "-s", script, f"http://127.0.0.1:{service.port}/"],
                capture_output=True, text=True, env=env, check=True).stdout
        finally:
            service.stop()
        line = next(l for l in output.splitlines() if l.startswith("pictures/s"))
        print(f"round {round_number + 1}: {line}")
        figures.append(float(line.split()[1]))
    spread = f"{min(figures):.0f}..{max(figures):.0f}"
    print(f"cold pictures/s at scale {scale}: median {statistics.median(figures):.0f} (spread {spread}, {rounds} rounds)")


COSTLY_NAMES = {
    # Each estimated at about 5 ms: all 60 fit in the queue.
    "120 colour emoji": lambda round_number, i: "😀" * 119 + chr(0x4E00 + round_number * 100 + i),
    # Each estimated at about 65 ms, since every emoji may be new to the thread
    # that draws it: admitted a few at a time.
    "119 distinct colour emoji": lambda round_number, i: "".join(chr(0x1F300 + k) for k in range(119))
    + chr(0x4E00 + round_number * 100 + i),
    # Each about 3 ms: all 60 fit in the queue.
    "120 extension B, emboldened": lambda round_number, i: "𠀀" * 119 + chr(0x4E00 + round_number * 100 + i),
}


def worst_case(rounds):
    for label, costly_name in COSTLY_NAMES.items():
        print(f"60 names of {label}:")
        worst_case_of(costly_name, rounds)


def worst_case_of(costly_name, rounds):
    p99s = []
    health_worst = []
    for round_number in range(rounds):
        service = started_service(2)
        try:
            port = service.port
            get(port, "/healthz")
            costly = [None] * 60
            ordinary = []
            health = []
            lock = threading.Lock()

            def ask_costly(i):
                name = urllib.parse.quote(costly_name(round_number, i))
                costly[i] = get(port, f"/zb/hf/toutu.php?id={1 + i % 4}&name={name}")

            def ask_ordinary(client):
                for k in range(25):
                    name = urllib.parse.quote(f"张三{round_number}-{client}-{k}")
                    status, ms = get(port, f"/zb/hf/toutu.php?id={1 + k % 4}&name={name}")
                    with lock:
                        ordinary.append((status, ms))

            def probe_health(stop):
                while not stop.is_set():
                    health.append(get(port, "/healthz")[1])
                    time.sleep(0.01)

            heavy = [threading.Thread(target=ask_costly, args=(i,)) for i in range(60)]
            for thread in heavy:
                thread.start()
            time.sleep(0.3)
            stop = threading.Event()
            prober = threading.Thread(target=probe_health, args=(stop,))
            prober.start()
            clients = [threading.Thread(target=ask_ordinary, args=(c,)) for c in range(8)]
            for thread in clients:
                thread.start()
            for thread in clients:
                thread.join()
            stop.set()
            prober.join()
            for thread in heavy:
                thread.join()
        finally:
            service.stop()
        latencies = sorted(ms for status, ms in ordinary if status == 200)
        refused = sum(1 for status, _ in ordinary if status != 200)
        p99 = latencies[max(0, int(len(latencies) * 0.99) - 1)]
        costly_statuses = {s: sum(1 for status, _ in costly if status == s) for s in {s for s, _ in costly}}
        print(f"round {round_number + 1}: ordinary p50 {statistics.median(latencies):.1f} ms p99 {p99:.1f} ms "
              f"({len(latencies)} drawn, {refused} not 200); /healthz worst {max(health):.1f} ms; "
              f"costly names answered {costly_statuses}")
        p99s.append(p99)
        health_worst.append(max(health))
    print(f"ordinary p99: median {statistics.median(p99s):.1f} ms (spread {min(p99s):.1f}..{max(p99s):.1f}, "
          f"{rounds} rounds); /healthz worst: median {statistics.median(health_worst):.1f} ms")


if __name__ == "__main__":
    mode = sys.argv[1] if len(sys.argv) > 1 else "cold"
    if mode == "cold":
        cold(int(sys.argv[2]) if len(sys.argv) > 2 else 10, int(sys.argv[3]) if len(sys.argv) > 3 else 3,
             int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    elif mode == "worst-case":
        worst_case(int(sys.argv[2]) if len(sys.argv) > 2 else 3)
    else:
        sys.exit(__doc__)
