#!/usr/bin/env python3
"""Starts biaobai-service on loopback (a free port unless told one) and reads its
port from its log: the one way the tests and the benchmarks start the service.

The service's standard error goes straight into a file, read back on demand, so
that a busy service is not slowed by a reader of its log (a benchmark counts a
log line per request as part of the work).

As a command, for shell scripts: it starts the service, prints the port on a
line of its own, and stops the service when its standard input closes or it is
sent SIGTERM; it exits 1 when the service does not start.

  service_runner.py --log FILE [--threads N] [--port N] BINARY [SERVICE-OPTION...]
"""
import argparse
import contextlib
import http.client
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

# The tests/ folder, so that the script run as a command finds its package too.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support.ports import service_port  # noqa: E402


class RunningService:
    """threads=None leaves the number to the service; `prefix` goes before the
    binary (say, taskset -c 0); `address` is the one to listen on ("[::]" for
    every address)."""

    def __init__(self, binary, threads=2, port=0, extra_env=None, log_path=None, options=(), timeout=60, prefix=(),
                 address="127.0.0.1"):
        env = dict(os.environ)
        env.update(extra_env or {})
        # Without a path of the caller's, the log lives as long as this object.
        self._log_file = open(log_path, "wb") if log_path else tempfile.NamedTemporaryFile(prefix="biaobai-service-")
        self.log_path = self._log_file.name
        with self._log_file if log_path else contextlib.nullcontext():
            self.process = subprocess.Popen(
                [*prefix, binary, "--listen", f"{address}:{port}",
                 *(["--threads", str(threads)] if threads is not None else []), *options],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self._log_file, env=env)
        deadline = time.monotonic() + timeout
        self.port = next(filter(None, map(service_port, self.log())), None)
        while self.port is None:
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                with open(self.log_path, "rb") as f:
                    raise RuntimeError("the service did not start: " + f.read().decode("utf-8", "replace"))
            time.sleep(0.02)
            self.port = next(filter(None, map(service_port, self.log())), None)

    def log(self):
        """The whole lines the service has logged so far."""
        with open(self.log_path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        return text[:text.rfind("\n") + 1].splitlines()

    def wait_for_log(self, pattern, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(re.search(pattern, line) for line in self.log()):
                return True
            time.sleep(0.02)
        return False

    def stop(self, sig=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            code = self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = self.process.wait()
        return code


def timed_get(port, target, timeout=120):
    """One GET on a connection of its own: the status and the seconds it took."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    start = time.monotonic()
    connection.request("GET", target)
    response = connection.getresponse()
    response.read()
    connection.close()
    return response.status, time.monotonic() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--log", required=True)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("binary")
    parser.add_argument("options", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    try:
        service = RunningService(args.binary, threads=args.threads, port=args.port, log_path=args.log,
                                 options=args.options)
    except RuntimeError as error:
        print(error, file=sys.stderr)
        return 1
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        print(service.port, flush=True)
        sys.stdin.read()   # until the script closes our input or ends
    finally:
        service.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
