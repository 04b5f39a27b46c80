"""Where biaobai-service listens with --listen [::]:PORT, the address of a
container image or a pod that must serve IPv4 and IPv6 clients: on this host,
in a network namespace whose net.ipv6.bindv6only would keep IPv6 sockets to
IPv6, and in one with IPv6 switched off, one socket takes clients on 127.0.0.1
and [::1] alike (where the namespace has [::1]); on a kernel without IPv6
(support/no_ipv6.c preloaded) the service listens on 0.0.0.0 and says so,
while a [::1] it was given fails rather than move to another address.

Clients stay on loopback. The namespaces need root (unshare) and are skipped
without it.

Usage: listen_address_test.py BINARY NO-IPV6-LIBRARY
       listen_address_test.py --inside SYSCTL=VALUE... BINARY   (in a new network namespace)
"""
import fcntl
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support.http_get import get  # noqa: E402
from support.nginx_front import has_ipv6_loopback  # noqa: E402
from support.service_runner import RunningService  # noqa: E402
from support import test_exit  # noqa: E402

BINARY = None
NO_IPV6 = None
LOOPBACKS = ("127.0.0.1", "::1")


def serve_and_ask(binary, address="[::]", extra_env=None):
    """The service's "listening on" line and what a GET /healthz on each
    loopback address got: a status, or the error's name."""
    service = RunningService(binary, threads=1, address=address, extra_env=extra_env)
    try:
        started = next(line for line in service.log() if " listening on " in line)
        answers = {}
        for host in LOOPBACKS:
            try:
                answers[host] = get((host, service.port), "/healthz", timeout=10)[0]
            except OSError as error:
                answers[host] = type(error).__name__
        return started, answers
    finally:
        service.stop()


def loopback_up():
    """`ip link set lo up`, without needing iproute2."""
    get_flags, set_flags, up = 0x8913, 0x8914, 0x1  # SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as control:
        flags = struct.unpack("16sh", fcntl.ioctl(control, get_flags, struct.pack("16sh", b"lo", 0)))[1]
        fcntl.ioctl(control, set_flags, struct.pack("16sh", b"lo", flags | up))


def inside(settings, binary):
    """Run in a new network namespace: its sysctls set, its loopback up."""
    for setting in settings:
        key, value = setting.split("=")
        with open("/proc/sys/" + key.replace(".", "/"), "w") as f:
            f.write(value)
    loopback_up()
    print(json.dumps(serve_and_ask(binary)))


class ListenAddress(unittest.TestCase):
    def in_namespace(self, *settings):
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("a network namespace of the test's own needs root and unshare (util-linux)")
        result = subprocess.run(["unshare", "--net", sys.executable, os.path.abspath(__file__), "--inside",
                                 *settings, BINARY], capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        return tuple(json.loads(result.stdout))

    def test_every_address_takes_ipv4_and_ipv6_clients_on_one_socket(self):
        ipv6 = 200 if has_ipv6_loopback() else "ConnectionRefusedError"
        both = {"127.0.0.1": 200, "::1": 200}
        cases = [
            ("this host", lambda: serve_and_ask(BINARY), {"127.0.0.1": 200, "::1": ipv6}),
            # Where IPv6 sockets are IPv6 only unless told otherwise.
            ("bindv6only", lambda: self.in_namespace("net.ipv6.bindv6only=1"), both),
            # No IPv6 address at all, not even ::1: IPv4 clients still come in.
            ("IPv6 switched off", lambda: self.in_namespace(
                "net.ipv6.conf.all.disable_ipv6=1", "net.ipv6.conf.default.disable_ipv6=1",
                "net.ipv6.conf.lo.disable_ipv6=1"), {"127.0.0.1": 200}),
        ]
        for name, run, expected in cases:
            with self.subTest(name):
                started, answers = run()
                self.assertRegex(started, r" listening on \[::\]:\d+ with 1 thread$")
                self.assertEqual({host: answers[host] for host in expected}, expected)

    def test_a_kernel_without_ipv6_listens_on_every_ipv4_address(self):
        started, answers = serve_and_ask(BINARY, extra_env={"LD_PRELOAD": NO_IPV6})
        self.assertRegex(started, r" listening on 0\.0\.0\.0:\d+ \(IPv4 only: this kernel has no IPv6\) with 1 thread$")
        self.assertEqual(answers["127.0.0.1"], 200)
        self.assertNotEqual(answers["::1"], 200)

    def test_a_given_ipv6_address_is_not_exchanged_for_another(self):
        result = subprocess.run([BINARY, "--listen", "[::1]:0", "--threads", "1"], capture_output=True, text=True,
                                timeout=120, env=dict(os.environ, LD_PRELOAD=NO_IPV6, QT_QPA_PLATFORM="offscreen"))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("cannot listen on [::1]:0: Address family not supported", result.stderr)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--inside"]:
        inside(sys.argv[2:-1], sys.argv[-1])
    else:
        NO_IPV6 = sys.argv.pop(2)
        BINARY = sys.argv.pop(1)
        test_exit.main()
