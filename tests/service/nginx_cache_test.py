"""deploy/nginx/biaobai-service.conf on loopback: nginx in front of two service
instances spreads the requests, answers repeated ones from its cache and passes
over an instance that is gone. nginx runs Debian's own configuration with the
file in its conf.d, as deploy/README.md says (support/nginx_front.py). The README's command that removes one person's
pictures from the cache runs here as it is written, on this cache."""
import gzip
import http.client
import json
import os
import re
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support.nginx_front import ServicesBehindNginx, has_ipv6_loopback, nginx_is_installed, replace_once  # noqa: E402
from support.readme_blocks import shell_blocks  # noqa: E402
from support.service_runner import RunningService  # noqa: E402
from support import test_exit  # noqa: E402

BINARY = None
DEPLOY = None


class NginxCacheTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = ServicesBehindNginx([BINARY, BINARY], DEPLOY)
        cls.services, cls.front = cls.site.services, cls.site.front
        cls.directory, cls.port = cls.front.directory, cls.front.port

    @classmethod
    def tearDownClass(cls):
        cls.site.stop()

    def get(self, target, port=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", port or self.port, timeout=20)
        connection.request("GET", target, headers=headers or {})
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response, body

    def setUp(self):
        self.log_marks = [len(service.log()) for service in self.services]

    def instance_lines(self, index, target):
        """What instance `index` logged for the target since the test began. Its
        log has the path and template number of a picture, and a hash for the
        name, so requests for one template are told apart by the test's order;
        for other paths, a hash of the query."""
        path, _, query = target.partition("?")
        template = urllib.parse.parse_qs(query).get("id", ["-"])[0]
        after = (f" id={template} " if path == "/zb/hf/toutu.php" else " query=") if query else " "
        line = re.compile("^GET " + re.escape(path) + after)
        return [entry for entry in self.services[index].log()[self.log_marks[index]:] if line.match(entry)]

    def upstream_hits(self, target):
        """How often the instances were asked for the target, from their logs."""
        time.sleep(0.2)  # the log line follows the answer
        return sum(len(self.instance_lines(index, target)) for index in range(len(self.services)))

    @staticmethod
    def picture(template, name):
        return f"/zb/hf/toutu.php?id={template}&name=" + urllib.parse.quote(name, safe="-.")

    def test_every_request_comes_here_beside_the_stock_default_site(self):
        # Debian's site answers /healthz with 404 and logs the whole request line.
        ok_for = {}
        for host in [f"127.0.0.1:{self.port}", "localhost", "greetings.example"]:
            response, body = self.get("/healthz", headers={"Host": host})
            ok_for[host] = (response.status, body)
        with socket.create_connection(("127.0.0.1", self.port), timeout=20) as sock:
            sock.sendall(b"GET /healthz HTTP/1.0\r\n\r\n")  # no Host at all
            received = b""
            while chunk := sock.recv(65536):
                received += chunk
        ok_for["no Host"] = (int(received.split(b" ", 2)[1]), received.partition(b"\r\n\r\n")[2])
        if has_ipv6_loopback():
            connection = http.client.HTTPConnection("::1", self.port, timeout=20)
            connection.request("GET", "/healthz")
            response = connection.getresponse()
            ok_for["[::1]"] = (response.status, response.read())
            connection.close()
        self.assertEqual(ok_for, {host: (200, b"ok\n") for host in ok_for})

        self.assertEqual(self.get(self.picture(1, "默认站点"))[0].status, 200)
        time.sleep(0.2)  # nginx writes the line after the answer
        stock_log = os.path.join(self.directory, "access.log")
        if os.path.exists(stock_log):
            with open(stock_log, encoding="utf-8") as f:
                self.assertEqual(f.read(), "")
        with open(os.path.join(self.directory, "error.log"), encoding="utf-8") as f:
            self.assertNotIn("conflicting server name", f.read())

    def test_repeated_requests_come_from_the_cache(self):
        target = self.picture(1, "缓存测试")
        first, first_body = self.get(target)
        self.assertEqual(first.status, 200)
        self.assertEqual(first.getheader("X-Cache-Status"), "MISS")
        second, second_body = self.get(target)
        self.assertEqual(second.getheader("X-Cache-Status"), "HIT")
        self.assertEqual(second_body, first_body)
        self.assertEqual(second.getheader("ETag"), first.getheader("ETag"))
        self.assertEqual(self.upstream_hits(target), 1)
        _, direct = self.get(target, port=self.services[0].port)
        self.assertEqual(direct, first_body)

    def test_the_window_http_10_request_gets_the_cached_picture(self):
        target = self.picture(3, "张三")
        _, body = self.get(target)
        request = (f"GET {target} HTTP/1.0\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
                   f"Host: 127.0.0.1:{self.port}\r\nAccept: */*\r\n\r\n").encode()
        with socket.create_connection(("127.0.0.1", self.port), timeout=20) as sock:
            sock.sendall(request)
            received = b""
            while chunk := sock.recv(65536):
                received += chunk
        head, _, answer_body = received.partition(b"\r\n\r\n")
        self.assertTrue(head.startswith(b"HTTP/1.1 200"), head)
        self.assertIn(b"X-Cache-Status: HIT", head)
        self.assertEqual(answer_body, body)
        self.assertEqual(self.upstream_hits(target), 1)

    def test_the_access_log_has_the_template_but_no_name(self):
        for target in (self.picture(2, "日志里没有"), "/zb/hf/toutu.php?id=%E5%BC%A0&name=x", "/healthz?name=x"):
            self.get(target)
        time.sleep(0.2)  # nginx writes the line after the answer
        with open(os.path.join(self.directory, "biaobai-service.access.log"), encoding="utf-8") as f:
            log = f.read()
        self.assertRegex(log, r'"GET /zb/hf/toutu\.php HTTP/1\.1" id=2 200 \d+ ')
        self.assertRegex(log, r'"GET /zb/hf/toutu\.php HTTP/1\.1" id=\? 400 ')
        self.assertRegex(log, r'"GET /healthz HTTP/1\.1" id=- 200 ')
        for written in ("name=", "%E6%97%A5", "日志", "%E5%BC%A0"):
            self.assertNotIn(written, log)

    def test_the_page_and_its_files_are_cached_and_other_paths_stay_404(self):
        page, html = self.get("/")
        self.assertEqual(page.status, 200)
        files = re.findall(r'href="(/(?:manifest|icon-192)-[0-9a-f]{12}\.(?:webmanifest|png))"', html.decode())
        self.assertEqual(len(files), 2)
        for target in ["/", *files]:
            with self.subTest(target=target):
                first, first_body = self.get(target)
                second, second_body = self.get(target)
                self.assertEqual(first.status, 200)
                self.assertEqual(second.getheader("X-Cache-Status"), "HIT")
                self.assertEqual(second_body, first_body)
                self.assertIn("default-src 'none'", second.getheader("Content-Security-Policy") or "")
                revalidated, _ = self.get(target, headers={"If-None-Match": first.getheader("ETag")})
                self.assertEqual(revalidated.status, 304)
        for target in ["/index.html", "/page-000000000000.css", "/metrics"]:
            with self.subTest(target=target):
                self.assertEqual(self.get(target)[0].status, 404)

    def test_certbot_s_challenge_answers_from_its_webroot_and_nothing_else_there_does(self):
        # What certbot certonly --webroot writes, and Let's Encrypt then asks for on port 80.
        webroot = os.path.join(self.directory, "letsencrypt")
        challenge = os.path.join(webroot, ".well-known", "acme-challenge")
        os.makedirs(challenge, exist_ok=True)
        token = "Xy3_-token"
        for path, text in ((os.path.join(challenge, token), "Xy3_-token.thumbprint"),
                           (os.path.join(webroot, ".well-known", "other"), "not for clients")):
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        for folder, _, _ in os.walk(webroot):
            os.chmod(folder, 0o755)
        response, body = self.get("/.well-known/acme-challenge/" + token)
        self.assertEqual((response.status, body), (200, b"Xy3_-token.thumbprint"))
        self.assertIsNone(response.getheader("X-Cache-Status"))  # from the folder, not an instance
        for target in ["/.well-known/acme-challenge/unknown", "/.well-known/other"]:
            with self.subTest(target=target):
                self.assertEqual(self.get(target)[0].status, 404)
        self.assertEqual(self.upstream_hits("/.well-known/acme-challenge/" + token), 0)

    def test_the_page_goes_compressed_to_clients_that_take_it_and_says_so(self):
        # Its style and script are in it; the page for a name comes past the cache.
        for target in ("/", "/?id=3&name=%E5%8E%8B%E7%BC%A9"):
            for accepted, encoding in (("gzip", "gzip"), ("identity", None)):
                with self.subTest(target=target, accepted=accepted):
                    response, body = self.get(target, headers={"Accept-Encoding": accepted})
                    self.assertEqual(response.status, 200)
                    self.assertEqual(response.getheader("Content-Encoding"), encoding)
                    self.assertIn("Accept-Encoding", response.getheader("Vary") or "")
                    page = gzip.decompress(body) if encoding else body
                    self.assertIn(b"<!DOCTYPE html>", page[:100])

    def cache_keys(self):
        """The KEY line of every file in nginx's cache, by file."""
        time.sleep(0.2)  # nginx moves a file into the cache after the answer
        keys = {}
        for folder, _, names in os.walk(os.path.join(self.directory, "cache")):
            for name in names:
                with open(os.path.join(folder, name), "rb") as f:
                    found = re.search(rb"\nKEY: ([^\n]*)\n", f.read(4096))
                keys[os.path.join(folder, name)] = found and found.group(1).decode()
        return keys

    def test_the_page_for_a_name_is_never_stored(self):
        # Its HTML holds the name.
        target = "/?name=%E9%A1%B5%E9%9D%A2&id=3"
        for _ in range(2):
            response, html = self.get(target)
            self.assertEqual(response.status, 200)
            self.assertIn("页面", html.decode())
            self.assertEqual(response.getheader("X-Cache-Status"), "BYPASS")
        self.assertEqual(self.upstream_hits(target), 2)
        self.assertNotIn(target, self.cache_keys().values())
        self.assertEqual(self.get("/?id=3")[0].getheader("X-Cache-Status"), "BYPASS")

    def forget(self, name):
        """The README's removal of one name's pictures, on this test's cache."""
        [block] = shell_blocks(os.path.join(DEPLOY, "README.md"), "forget-name")
        block = replace_once(block, r"(?m)^name='[^'\n]*'$", lambda _: "name='" + name + "'")
        block = replace_once(block, r"/var/cache/nginx/biaobai", os.path.join(self.directory, "cache"))
        subprocess.run(["sh", "-e", "-c", block], check=True, timeout=60)

    def test_the_readme_removes_the_pictures_of_one_name(self):
        # As the window and the page encode, as a browser's form does, and in
        # small hex digits; a longer name that begins with it stays.
        encoded = {
            "张三": ["%E5%BC%A0%E4%B8%89", "%e5%bc%a0%e4%b8%89"],
            "张三丰": ["%E5%BC%A0%E4%B8%89%E4%B8%B0"],
            "Zoë Å": ["Zo%C3%AB%20%C3%85", "Zo%C3%AB+%C3%85", "%5Ao%C3%AB%20%C3%85"],
            "Zoë": ["Zo%C3%AB"],
        }
        targets = {name: [f"/zb/hf/toutu.php?id={1 + i % 4}&name={form}" for i, form in enumerate(forms)]
                   + [f"/zb/hf/toutu.php?name={forms[0]}&id=4"] for name, forms in encoded.items()}
        for name, asked in targets.items():
            for target in asked:
                self.assertEqual(self.get(target)[0].status, 200, target)
        kept = set(self.cache_keys().values())
        for asked in targets.values():
            self.assertEqual(set(asked) - kept, set())

        self.forget("张三")
        self.forget("Zoë Å")
        left = set(self.cache_keys().values())
        self.assertEqual(left & {t for name in ("张三", "Zoë Å") for t in targets[name]}, set())
        self.assertEqual(set(targets["张三丰"] + targets["Zoë"]) - left, set())
        removed_names = {urllib.parse.parse_qs(key.partition("?")[2]).get("name", [None])[0] for key in kept - left}
        self.assertEqual(removed_names, {"张三", "Zoë Å"})
        # Asked again, a removed picture is drawn anew.
        response, _ = self.get(targets["张三"][0])
        self.assertEqual((response.status, response.getheader("X-Cache-Status")), (200, "MISS"))

    def test_nginx_keeps_a_picture_a_day_and_passes_a_year_on_to_browsers(self):
        # A picture never changes for its URL within a release; a new release
        # may draw it anew, and nginx's copy follows within a day.
        target = self.picture(3, "一年")
        response, _ = self.get(target)
        self.assertEqual(response.getheader("Cache-Control"), "public, max-age=31536000, s-maxage=86400, immutable")
        [path] = [path for path, key in self.cache_keys().items() if key == target]
        with open(path, "rb") as f:
            version, valid_until = struct.unpack("<Qq", f.read(16))
        # nginx's cache file begins with its header version and the time its copy stays fresh.
        self.assertEqual(version, 5, "nginx's cache file header is not the one this test reads")
        self.assertAlmostEqual(valid_until - time.time(), 86400, delta=60)

    def test_errors_are_not_cached(self):
        target = "/zb/hf/toutu.php?id=9&name=uncached"
        for _ in range(2):
            response, _ = self.get(target)
            self.assertEqual(response.status, 400)
            self.assertNotEqual(response.getheader("X-Cache-Status"), "HIT")
        self.assertEqual(self.upstream_hits(target), 2)

    def test_requests_are_spread_and_survive_a_stopped_instance(self):
        names = [f"分担{i}" for i in range(6)]
        for name in names:
            self.assertEqual(self.get(self.picture(2, name))[0].status, 200)
        # Log lines follow the answers: wait a moment for them.
        deadline = time.monotonic() + 5
        while not all(self.instance_lines(index, self.picture(2, names[0])) for index in range(len(self.services))):
            self.assertLess(time.monotonic(), deadline, [service.log()[-6:] for service in self.services])
            time.sleep(0.05)

        stopped = self.services[1]
        stopped.stop()
        try:
            for name in [f"余下{i}" for i in range(4)]:
                response, body = self.get(self.picture(4, name))
                self.assertEqual(response.status, 200)
                self.assertGreater(len(body), 1000)
        finally:
            # Back on its port for the other tests; nginx takes it up again.
            self.services[1] = RunningService(BINARY, threads=1, port=stopped.port)

    def test_one_client_address_cannot_hold_every_connection(self):
        # Requests whose bodies never finish stay in progress at nginx.
        held = []
        try:
            for _ in range(16):
                sock = socket.create_connection(("127.0.0.1", self.port), timeout=20)
                sock.sendall(b"POST /zb/hf/toutu.php HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nid=")
                held.append(sock)
            time.sleep(0.3)
            response, _ = self.get("/healthz")
            self.assertEqual(response.status, 503)
        finally:
            for sock in held:
                sock.close()
        time.sleep(0.3)
        response, _ = self.get("/healthz")
        self.assertEqual(response.status, 200)

    # Names of 120 distinct extension B ideographs, every one new and widened,
    # are costly pictures (about 9.5 ms of estimated work). The drawing queue of
    # a one-thread instance holds 150 ms of estimated work, fifteen of them, and
    # one more is drawn: the two instances' bound is about this.
    QUEUE_BOUND = 32

    @staticmethod
    def costly_name(number):
        start = 0x20000 + (number * 131) % 40000
        return "".join(chr(start + k) for k in range(120))

    def burst(self, count, first_name):
        """count picture requests at once from 40 client addresses (within
        limit_conn); their statuses and Retry-After headers. Every client
        connects first and all send together: how fast threads start on a busy
        machine must not spread the burst out."""
        answers = [None] * count
        together = threading.Barrier(count)

        def ask(i):
            address = f"127.0.0.{2 + i % 40}"
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60,
                                                    source_address=(address, 0))
            try:
                try:
                    connection.connect()
                finally:
                    try:
                        together.wait(timeout=60)
                    except threading.BrokenBarrierError:
                        pass  # a client that could not connect: the others go on
                connection.request("GET", self.picture(1 + i % 4, self.costly_name(first_name + i)))
                response = connection.getresponse()
                response.read()
                answers[i] = (response.status, response.getheader("Retry-After"))
            except OSError as error:
                answers[i] = (str(error), None)
            finally:
                connection.close()

        threads = [threading.Thread(target=ask, args=(i,)) for i in range(count)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        return answers

    def test_a_burst_of_new_pictures_never_takes_an_instance_for_dead(self):
        first_name = 0
        for multiple in (1, 3, 10):
            with self.subTest(burst=multiple):
                health = []
                bursting = threading.Event()
                bursting.set()

                def probe():
                    while bursting.is_set():
                        try:
                            health.append(self.get("/healthz")[0].status)
                        except OSError as error:
                            health.append(str(error))
                        time.sleep(0.02)

                prober = threading.Thread(target=probe)
                prober.start()
                count = multiple * self.QUEUE_BOUND
                answers = self.burst(count, first_name)
                first_name += count
                bursting.clear()
                prober.join()

                statuses = [status for status, _ in answers]
                self.assertTrue(set(statuses) <= {200, 503}, statuses)
                self.assertIn(200, statuses)
                for status, retry_after in answers:
                    if status == 503:
                        self.assertEqual(retry_after, "1")
                self.assertTrue(health and set(health) == {200}, health)
                if multiple == 10:
                    self.assertIn(503, statuses)  # the service's own back-pressure, passed on

                # Neither instance was taken for dead: nginx, which takes turns
                # between the instances it holds alive, brings new pictures to
                # both at once. Every answer to the burst has come, so the
                # instances' own counts of drawn pictures move for these alone.
                drawn_before = self.pictures_drawn()
                for turn in range(4):
                    response, _ = self.get(self.picture(2, f"之后{multiple}-{turn}"))
                    self.assertEqual(response.status, 200)
                drawn = [after - before for before, after in zip(drawn_before, self.pictures_drawn())]
                self.assertEqual(sum(drawn), 4)
                self.assertNotIn(0, drawn)
                health_after, _ = self.get("/healthz")
                self.assertEqual(health_after.status, 200)

    def pictures_drawn(self):
        """Each instance's count of pictures drawn, from its own metrics page."""
        counts = []
        for service in self.services:
            _, metrics = self.get("/metrics", port=service.port)
            counts.append(int(re.search(rb"^biaobai_pictures_drawn_total (\d+)$", metrics, re.M).group(1)))
        return counts

    def test_scale_2_pictures_are_cached_apart_from_scale_1(self):
        target = self.picture(2, "两倍大") + "&scale=2"
        first, first_body = self.get(target)
        self.assertEqual((first.status, first.getheader("X-Cache-Status")), (200, "MISS"))
        second, second_body = self.get(target)
        self.assertEqual(second.getheader("X-Cache-Status"), "HIT")
        self.assertEqual(second_body, first_body)
        self.assertEqual(self.upstream_hits(target), 1)
        smaller, smaller_body = self.get(self.picture(2, "两倍大"))
        self.assertEqual(smaller.getheader("X-Cache-Status"), "MISS")
        self.assertLess(len(smaller_body), len(first_body))

    def test_the_home_screen_manifest_and_its_icons_come_through_and_are_cached(self):
        _, html = self.get("/")
        manifest = re.search(r'<link rel="manifest" href="([^"]+)"', html.decode()).group(1)
        _, body = self.get(manifest)
        for target in [manifest, *(icon["src"] for icon in json.loads(body)["icons"])]:
            with self.subTest(target=target):
                self.get(target)
                again, _ = self.get(target)
                self.assertEqual((again.status, again.getheader("X-Cache-Status")), (200, "HIT"))


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    DEPLOY = sys.argv.pop(1)
    if not nginx_is_installed():
        print("nginx is not installed; skipping")
        sys.exit(77)
    test_exit.main()
