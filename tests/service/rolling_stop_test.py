"""Two biaobai-service instances behind a balancer played by this test, which
does what an endpoints controller does: it asks each instance for /healthz
every 100 ms and sends a client's request only to the instances healthy at its
last look. One instance is sent SIGTERM while clients keep asking; with
--stop-delay no client may see a refused connection or a failed request."""
import http.client
import os
import signal
import sys
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support.http_get import get  # noqa: E402
from support.service_runner import RunningService  # noqa: E402
from support.waiting import wait_for  # noqa: E402
from support import test_exit  # noqa: E402

BINARY = None
STOP_DELAY = 2.0
# From the end of the delay: the graceful stop of a service with nothing slow under way.
EXIT_BOUND = 5.0
POLL_INTERVAL = 0.1
CLIENTS = 3
TARGETS = ["/", "/zb/hf/toutu.php?id=1&name=" + urllib.parse.quote("王小明"),
           "/zb/hf/toutu.php?id=2&name=" + urllib.parse.quote("李四")]


def ask(port, target, timeout=10):
    return get(("127.0.0.1", port), target, timeout=timeout)


class Balancer:
    """Keeps the set of ports whose /healthz said 200 at the last poll."""

    def __init__(self, ports):
        self.ports = list(ports)
        self.healthy = list(ports)
        self.lock = threading.Lock()
        self.running = True
        self.polls = 0
        self.thread = threading.Thread(target=self._poll, daemon=True)
        self.thread.start()

    def _poll(self):
        while self.running:
            healthy = []
            for port in self.ports:
                try:
                    if ask(port, "/healthz", timeout=1)[0] == 200:
                        healthy.append(port)
                except (OSError, http.client.HTTPException):
                    pass
            with self.lock:
                self.healthy = healthy
                self.polls += 1
            time.sleep(POLL_INTERVAL)

    def pick(self, turn):
        with self.lock:
            return self.healthy[turn % len(self.healthy)] if self.healthy else None

    def close(self):
        self.running = False
        self.thread.join()


class RollingStopTest(unittest.TestCase):
    def start(self, *options):
        service = RunningService(BINARY, threads=2, options=options)
        self.addCleanup(service.stop)
        return service

    def test_a_stopping_instance_is_taken_out_before_it_refuses_anyone(self):
        leaving = self.start("--stop-delay", str(STOP_DELAY))
        staying = self.start("--stop-delay", str(STOP_DELAY))
        balancer = Balancer([leaving.port, staying.port])
        self.addCleanup(balancer.close)

        failures = []
        answered = {leaving.port: 0, staying.port: 0}
        signalled = threading.Event()
        answered_after_signal = {leaving.port: 0, staying.port: 0}
        lock = threading.Lock()
        running = True

        def client(number):
            turn = number
            while running:
                turn += 1
                port = balancer.pick(turn)
                if port is None:
                    with lock:
                        failures.append("no healthy instance")
                    continue
                target = TARGETS[turn % len(TARGETS)]
                after = signalled.is_set()
                try:
                    status, _ = ask(port, target)
                    if status != 200:
                        raise AssertionError(f"status {status}")
                except (OSError, http.client.HTTPException, AssertionError) as error:
                    with lock:
                        failures.append(f"{target} on {'the stopping' if port == leaving.port else 'the other'} "
                                        f"instance: {error!r}")
                    continue
                with lock:
                    answered[port] += 1
                    if after:
                        answered_after_signal[port] += 1

        clients = [threading.Thread(target=client, args=(n,)) for n in range(CLIENTS)]
        for thread in clients:
            thread.start()
        try:
            # Both instances answered clients before the stop.
            self.assertTrue(wait_for(lambda: min(answered.values()) >= 5, timeout=30, interval=0.02))
            signalled.set()
            stopped_at = time.monotonic()
            leaving.process.send_signal(signal.SIGTERM)
            code = leaving.process.wait(STOP_DELAY + EXIT_BOUND)
            exited_after = time.monotonic() - stopped_at
            # Clients go on a little after the exit: the balancer has to have let go of it.
            polls = balancer.polls
            wait_for(lambda: balancer.polls >= polls + 2, timeout=5, interval=0.02)
        finally:
            running = False
            for thread in clients:
                thread.join()

        self.assertEqual(failures[:5], [], f"{len(failures)} failed requests")
        self.assertEqual(code, 0)
        self.assertGreaterEqual(exited_after, STOP_DELAY * 0.9)
        # It went on answering until the balancer saw it stopping, and the other took over.
        self.assertGreater(answered_after_signal[leaving.port], 0)
        self.assertGreater(answered_after_signal[staying.port], 0)
        self.assertTrue(any("SIGTERM" in line for line in leaving.log()))

    def test_during_the_delay_health_says_stopping_and_a_second_signal_stops_at_once(self):
        for second in [signal.SIGTERM, signal.SIGINT]:
            with self.subTest(second=second.name):
                service = self.start("--stop-delay", "60")
                service.process.send_signal(signal.SIGTERM)
                self.assertTrue(wait_for(lambda: ask(service.port, "/healthz")[0] == 503, interval=0.02))
                status, body = ask(service.port, "/healthz")
                self.assertEqual((status, body), (503, b"stopping\n"))
                self.assertEqual(ask(service.port, "/")[0], 200)
                service.process.send_signal(second)
                self.assertEqual(service.process.wait(EXIT_BOUND), 0)

    def test_sigterm_without_a_delay_and_sigint_stop_at_once(self):
        for sig, options in [(signal.SIGTERM, ()), (signal.SIGINT, ("--stop-delay", "60"))]:
            with self.subTest(signal=sig.name, options=options):
                service = self.start(*options)
                service.process.send_signal(sig)
                self.assertEqual(service.process.wait(EXIT_BOUND), 0)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    test_exit.main()
