"""biaobai-service under a service manager, played by this test: a listening
socket handed over as descriptor 3 with LISTEN_PID/LISTEN_FDS, state reports
on a NOTIFY_SOCKET of the test's own, SIGTERM, and GET /metrics read with the
Prometheus client's own parser."""
import http.client
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

from prometheus_client.parser import text_string_to_metric_families

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support import test_exit  # noqa: E402

BINARY = None


def start_with_handover(handed_over, notify_path, listen_pid="$$"):
    """Starts the service with `handed_over` as descriptor 3; LISTEN_PID is the
    service's own process id unless told otherwise."""
    env = dict(os.environ, LISTEN_FDS="1", NOTIFY_SOCKET=notify_path, QT_QPA_PLATFORM="offscreen")
    script = f'LISTEN_PID={listen_pid}; export LISTEN_PID; exec "$@"'
    return subprocess.Popen(
        ["/bin/sh", "-c", script, "sh", BINARY, "--listen", "127.0.0.1:0", "--threads", "2"],
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
        pass_fds=(3,), preexec_fn=lambda: os.dup2(handed_over, 3))


class ServiceManager(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.notify_path = os.path.join(self.directory.name, "notify")
        self.notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.notify.bind(self.notify_path)
        self.notify.settimeout(60)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]

    def tearDown(self):
        self.notify.close()
        self.listener.close()
        self.directory.cleanup()

    def get(self, connection, target):
        connection.request("GET", target)
        response = connection.getresponse()
        return response.status, response.getheader("Content-Type"), response.read()

    def test_serves_the_handed_over_socket_reports_its_state_and_counts(self):
        service = start_with_handover(self.listener.fileno(), self.notify_path)
        try:
            self.assertEqual(self.notify.recv(4096), b"READY=1")
            # Ready means answering: the first request needs no retry.
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
            self.assertEqual(self.get(connection, "/healthz")[0], 200)
            before = self.metrics(connection)
            picture = "/zb/hf/toutu.php?id=3&name=" + urllib.parse.quote("王小明")
            self.assertEqual(self.get(connection, picture)[0], 200)
            self.assertEqual(self.get(connection, picture)[0], 200)
            self.assertEqual(self.get(connection, "/nothing")[0], 404)
            after = self.metrics(connection)

            self.assertEqual(after["biaobai_pictures_drawn_total"] - before["biaobai_pictures_drawn_total"], 1)
            self.assertEqual(after["biaobai_cache_hits_total"] - before["biaobai_cache_hits_total"], 1)
            self.assertGreater(after["biaobai_cache_bytes"], before["biaobai_cache_bytes"])
            self.assertEqual(after["biaobai_open_connections"], 1)
            self.assertEqual(after['biaobai_http_requests_total{code="404"}'], 1)
            # healthz, metrics, two pictures: each counted once its answer was written
            self.assertEqual(after['biaobai_http_requests_total{code="200"}'], 4)
            self.assertEqual(after["biaobai_http_request_duration_seconds_count"], 5)
            self.assertEqual(after['biaobai_http_request_duration_seconds_bucket{le="+Inf"}'], 5)
            self.assertGreater(after["biaobai_http_request_duration_seconds_sum"], 0)
            connection.close()

            service.send_signal(signal.SIGTERM)
            self.assertEqual(self.notify.recv(4096), b"STOPPING=1")
            self.assertEqual(service.wait(30), 0)
            log = service.stderr.read().decode()
            self.assertIn("socket from the service manager", log)
            self.assertIn("stopped", log)
        finally:
            if service.poll() is None:
                service.kill()
                service.wait()
            service.stderr.close()

    def metrics(self, connection):
        status, content_type, body = self.get(connection, "/metrics")
        self.assertEqual(status, 200)
        self.assertEqual(content_type, "text/plain; version=0.0.4; charset=utf-8")
        samples = {}
        for family in text_string_to_metric_families(body.decode()):
            for sample in family.samples:
                labels = ",".join(f'{key}="{value}"' for key, value in sorted(sample.labels.items()))
                samples[sample.name + ("{" + labels + "}" if labels else "")] = sample.value
        for family in ("biaobai_pictures_drawn_total", "biaobai_cache_hits_total", "biaobai_cache_bytes",
                       "biaobai_open_connections", "biaobai_http_request_duration_seconds_count"):
            self.assertIn(family, samples)
        return samples

    def test_serves_every_socket_a_socket_unit_hands_over(self):
        # As systemd does for a socket unit with two ListenStream= lines, for
        # instance an address added by a drop-in to the packaged one.
        tool = shutil.which("systemd-socket-activate")
        if tool is None:
            self.skipTest("systemd-socket-activate is missing (tools/install-deps.sh installs systemd)")
        probes = [socket.create_server(("127.0.0.1", 0)) for _ in range(2)]
        ports = [probe.getsockname()[1] for probe in probes]
        for probe in probes:
            probe.close()
        service = subprocess.Popen(
            [tool, *(f"--listen=127.0.0.1:{port}" for port in ports), BINARY, "--threads", "2"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            for port in ports:
                self.assertIn(f"Listening on 127.0.0.1:{port}", service.stderr.readline().decode())
            # The first connection starts the service; then each address answers.
            for port, timeout in ((ports[0], 60), (ports[1], 10), (ports[0], 10)):
                with self.subTest(port=port):
                    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
                    self.assertEqual(self.get(connection, "/healthz")[:1], (200,))
                    connection.close()
            service.send_signal(signal.SIGTERM)
            self.assertEqual(service.wait(30), 0)
            log = service.stderr.read().decode()
            self.assertIn(f"listening on 127.0.0.1:{ports[0]} and 127.0.0.1:{ports[1]} "
                          "(sockets from the service manager)", log)
        finally:
            if service.poll() is None:
                service.kill()
                service.wait()
            service.stderr.close()

    def test_a_handover_meant_for_another_process_is_left_alone(self):
        # LISTEN_PID names the shell's parent: the service binds --listen itself.
        service = start_with_handover(self.listener.fileno(), self.notify_path, listen_pid=str(os.getpid()))
        try:
            self.assertEqual(self.notify.recv(4096), b"READY=1")
            service.send_signal(signal.SIGTERM)
            self.assertEqual(service.wait(30), 0)
            log = service.stderr.read().decode()
            self.assertNotIn("socket from the service manager", log)
            self.assertNotIn(f":{self.port} ", log)
        finally:
            if service.poll() is None:
                service.kill()
                service.wait()
            service.stderr.close()

    def test_a_handed_over_descriptor_that_does_not_listen_is_refused(self):
        unbound = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        datagram = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        with open(os.devnull) as not_a_socket, unbound, datagram:
            for descriptor, problem in ((not_a_socket.fileno(), "not a stream socket"),
                                        (datagram.fileno(), "not a stream socket"),
                                        (unbound.fileno(), "does not listen")):
                with self.subTest(problem=problem):
                    service = start_with_handover(descriptor, self.notify_path)
                    _, log = service.communicate(timeout=60)
                    self.assertEqual(service.returncode, 1)
                    self.assertIn(problem, log.decode())


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    test_exit.main()
