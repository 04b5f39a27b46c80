"""biaobai-service as a program, over loopback, with real clients: Python's
http.client (HTTP/1.1, keep-alive), raw sockets (HTTP/1.0 as the window sends
it) and curl. Pictures are decoded with Pillow, which uses libjpeg."""
import email.utils
import http.client
import io
import math
import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support.ports import service_port  # noqa: E402
from support.service_runner import RunningService  # noqa: E402
from support import test_exit  # noqa: E402

BINARY = None
PATH = "/zb/hf/toutu.php"


def picture_target(template, name):
    return f"{PATH}?id={template}&name=" + urllib.parse.quote(name, safe="-.")


def raw_exchange(port, request_bytes):
    """Sends the bytes and reads until the server closes the connection."""
    with socket.create_connection(("127.0.0.1", port), timeout=20) as sock:
        sock.sendall(request_bytes)
        received = b""
        while True:
            try:
                chunk = sock.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            received += chunk
    return received


def split_answer(received):
    head, _, body = received.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        key, _, value = line.partition(":")
        headers[key.strip().lower()] = value.strip()
    return lines[0], headers, body


def psnr(first, second):
    """Peak signal-to-noise ratio of two RGB pictures of one size, in dB."""
    a = first.tobytes()
    b = second.tobytes()
    squares = sum((x - y) * (x - y) for x, y in zip(a, b))
    return 99.0 if squares == 0 else 10 * math.log10(255 * 255 * len(a) / squares)


def decode_jpeg(body):
    image = Image.open(io.BytesIO(body))
    image.load()
    return image


def lines_after(service, before, pattern, count):
    """The service's log lines from line `before` on that match, once there are
    `count` of them (a line follows its answer) or ten seconds have passed."""
    deadline = time.monotonic() + 10
    while True:
        lines = [line for line in service.log()[before:] if re.search(pattern, line)]
        if len(lines) >= count or time.monotonic() > deadline:
            return lines
        time.sleep(0.02)


class ServiceProgramTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = RunningService(BINARY)
        cls.port = cls.service.port

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def get(self, target, method="GET", headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        connection.request(method, target, headers=headers or {})
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response, body

    def test_pictures_decode_at_752_by_288_and_differ_by_template_and_name(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        bodies = {}
        first_socket = None
        for template in range(1, 5):
            for name in ["", "张三", "Tom Li", "欧阳娜娜 😀"]:
                connection.request("GET", picture_target(template, name))
                response = connection.getresponse()
                body = response.read()
                with self.subTest(template=template, name=name):
                    self.assertEqual(response.status, 200)
                    self.assertEqual(response.getheader("Content-Type"), "image/jpeg")
                    self.assertEqual(int(response.getheader("Content-Length")), len(body))
                    image = decode_jpeg(body)
                    self.assertEqual(image.format, "JPEG")
                    self.assertEqual(image.size, (752, 288))
                    self.assertEqual(image.mode, "RGB")
                    self.assertIn("progressive", image.info)
                bodies[(template, name)] = body
                # HTTP/1.1 keeps the one connection for every request.
                first_socket = first_socket or connection.sock
                self.assertIs(connection.sock, first_socket)
        connection.close()
        self.assertEqual(len(set(bodies.values())), len(bodies))

    def test_the_same_request_gives_the_same_bytes_and_entity_tag(self):
        target = picture_target(2, "李雷")
        first, first_body = self.get(target)
        second, second_body = self.get(target)
        self.assertEqual(first_body, second_body)
        self.assertEqual(first.getheader("ETag"), second.getheader("ETag"))
        self.assertIn("max-age=", first.getheader("Cache-Control"))
        revalidated, body = self.get(target, headers={"If-None-Match": first.getheader("ETag")})
        self.assertEqual(revalidated.status, 304)
        self.assertEqual(body, b"")
        # No date to compare against (see the man page's HTTP section): a date alone gets the whole picture.
        dated, body = self.get(target, headers={"If-Modified-Since": "Fri, 01 Jan 2100 00:00:00 GMT"})
        self.assertEqual((dated.status, dated.getheader("Last-Modified"), body), (200, None, first_body))

    def test_characters_that_are_never_drawn_share_the_picture_of_those_that_are(self):
        def drawn_so_far():
            _, body = self.get("/metrics")
            return int(re.search(rb"^biaobai_pictures_drawn_total (\d+)$", body, re.M).group(1))

        plain, plain_body = self.get(picture_target(3, "张三"))
        drawn = drawn_so_far()
        # U+0379 is unassigned; Syriac needs shaping tables that no face has.
        for prefix in ["\u0379" * 120, "\u0710\u0712" * 60 + " "]:
            with self.subTest(prefix=prefix[:2]):
                response, body = self.get(picture_target(3, prefix + "张三"))
                self.assertEqual(response.status, 200)
                self.assertEqual(response.getheader("ETag"), plain.getheader("ETag"))
                self.assertEqual(body, plain_body)
        self.assertEqual(drawn_so_far(), drawn)

    def test_a_restarted_service_draws_the_same_bytes_on_any_thread(self):
        # New pictures only: each instance draws every one, on both of its
        # drawing threads at once, in a different order the second time.
        targets = [picture_target(template, name) for template, name in [
            (1, "张三"), (2, "李雷 & 韩梅梅"), (3, "诸葛亮司马懿曹操刘备孙权"), (4, ""),
            (1, "王😀❤️👨‍👩‍👧🇨🇳"), (2, "张䶮𠀀𰻞"), (3, "Zoë Ωμέγα 김민수"), (4, "𠀀" * 120)]]

        def draw_all(port, order):
            bodies = {}

            def fetch(target):
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
                connection.request("GET", target)
                bodies[target] = connection.getresponse().read()
                connection.close()

            threads = [threading.Thread(target=fetch, args=(target,)) for target in order]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            return bodies

        runs = []
        for order in (targets, targets[::-1]):
            service = RunningService(BINARY, threads=2)
            try:
                runs.append(draw_all(service.port, order))
            finally:
                service.stop()
        self.assertEqual(runs[0], runs[1])
        self.assertEqual(len(set(runs[0].values())), len(targets))

    def test_answers_the_window_request_over_http_10_and_closes(self):
        target = "/zb/hf/toutu.php?id=3&name=%E5%BC%A0%E4%B8%89"
        request = (f"GET {target} HTTP/1.0\r\n"
                   "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
                   f"Host: 127.0.0.1:{self.port}\r\nAccept: */*\r\n\r\n").encode()
        status, headers, body = split_answer(raw_exchange(self.port, request))
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertEqual(int(headers["content-length"]), len(body))
        self.assertNotEqual(headers.get("connection", "").lower(), "keep-alive")
        self.assertEqual(decode_jpeg(body).size, (752, 288))
        _, http11_body = self.get(target)
        self.assertEqual(body, http11_body)

    def test_scale_2_is_the_same_picture_with_twice_the_pixels_each_way(self):
        def drawn_by_scale():
            _, body = self.get("/metrics")
            return {scale: int(re.search(rb'^biaobai_pictures_drawn_by_scale_total\{scale="%s"\} (\d+)$' % scale,
                                         body, re.M).group(1)) for scale in (b"1", b"2")}

        # One line, two balanced lines, and a name cut short with an ellipsis.
        for template, name in [(1, "张三"), (2, "欧阳娜娜 Anna-Maria Tom 😀"), (3, "诸葛亮" * 30), (4, "")]:
            with self.subTest(template=template, name=name):
                before = drawn_by_scale()
                plain, plain_body = self.get(picture_target(template, name))
                one, one_body = self.get(picture_target(template, name) + "&scale=1")
                two, two_body = self.get(picture_target(template, name) + "&scale=2")
                self.assertEqual(one_body, plain_body)
                self.assertEqual(one.getheader("ETag"), plain.getheader("ETag"))
                self.assertEqual(two.status, 200)
                self.assertNotEqual(two.getheader("ETag"), plain.getheader("ETag"))
                self.assertEqual(two.getheader("Cache-Control"), plain.getheader("Cache-Control"))
                revalidated, _ = self.get(picture_target(template, name) + "&scale=2",
                                          headers={"If-None-Match": two.getheader("ETag")})
                self.assertEqual(revalidated.status, 304)
                large = decode_jpeg(two_body)
                small = decode_jpeg(plain_body)
                self.assertEqual(large.size, (1504, 576))
                # Halved, it is the picture at scale 1: the same lines in the
                # same places, only finer.
                halved = large.resize((752, 288), Image.BOX)
                print(f"scale 2 halved against scale 1, design {template}: {psnr(halved, small):.1f} dB")
                self.assertGreater(psnr(halved, small), 27)
                after = drawn_by_scale()
                self.assertEqual(after[b"2"], before[b"2"] + 1)
                self.assertLessEqual(after[b"1"], before[b"1"] + 1)  # unless another test drew it before

    def test_a_card_is_1200_by_630_cached_and_tagged_apart_from_the_picture(self):
        def cards_drawn():
            _, body = self.get("/metrics")
            return int(re.search(rb"^biaobai_cards_drawn_total (\d+)$", body, re.M).group(1))

        target = picture_target(2, "欧阳娜娜 Anna")
        before = cards_drawn()
        card, card_body = self.get(target + "&card=1")
        picture, _ = self.get(target)
        self.assertEqual((card.status, card.getheader("Content-Type")), (200, "image/jpeg"))
        self.assertEqual(decode_jpeg(card_body).size, (1200, 630))
        self.assertNotEqual(card.getheader("ETag"), picture.getheader("ETag"))
        self.assertEqual(card.getheader("Cache-Control"), picture.getheader("Cache-Control"))
        revalidated, _ = self.get(target + "&card=1", headers={"If-None-Match": card.getheader("ETag")})
        self.assertEqual(revalidated.status, 304)
        # Drawn once, then taken from the cache, where the picture did not stand in for it.
        again, again_body = self.get(target + "&card=1")
        self.assertEqual((again_body, again.getheader("ETag")), (card_body, card.getheader("ETag")))
        self.assertEqual(cards_drawn(), before + 1)

    def test_the_window_request_still_gets_the_bytes_it_always_got(self):
        # Entity tags are hashes of the bytes, pinned from the service before
        # it drew at any other scale (and again when the backdrops became art
        # read from the designs' folders). Should the installed faces change,
        # they are drawn anew: run this test and take the tags it reports.
        pinned = {
            (3, "张三"): '"af0552daf5384999-7c73"',
            (1, "李雷 & 韩梅梅"): '"7696eea4b72f7722-a62e"',
            (2, "王😀𠀀䶮 Zoë"): '"f98d0611bb1df843-c110"',
            (4, ""): '"2f9e9acfa59328fb-7da6"',
        }
        for (template, name), tag in pinned.items():
            with self.subTest(template=template, name=name):
                response, _ = self.get(picture_target(template, name))
                self.assertEqual(response.getheader("ETag"), tag)

    def test_head_gives_the_head_of_get_without_a_body(self):
        target = picture_target(4, "韩梅梅")
        result = subprocess.run(["curl", "-sS", "-I", f"http://127.0.0.1:{self.port}{target}"],
                                capture_output=True, timeout=30, check=True)
        status, headers, body = split_answer(result.stdout)
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertEqual(body, b"")
        get, get_body = self.get(target)
        self.assertEqual(int(headers["content-length"]), len(get_body))
        self.assertEqual(headers["etag"], get.getheader("ETag"))

    def test_every_answer_carries_the_date_it_was_made(self):
        # IMF-fixdate, as the clock has it: a page, a picture, a 404, the
        # health check, and a request the server cannot read.
        answers = {target: self.get(target)[0].getheader("Date")
                   for target in ["/", picture_target(1, "李雷"), "/nothing", "/healthz"]}
        _, headers, _ = split_answer(raw_exchange(self.port, b"GET / HTTP/1.1\r\nHost\r\n\r\n"))
        answers["malformed"] = headers.get("date")
        for target, date in answers.items():
            with self.subTest(target=target):
                self.assertIsNotNone(date)
                # Formatted back the same way, weekday included, it is the same text.
                stamp = email.utils.parsedate_to_datetime(date)
                self.assertEqual(email.utils.format_datetime(stamp, usegmt=True), date)
                self.assertLess(abs(stamp.timestamp() - time.time()), 5)

    def test_bad_requests_get_their_status_and_a_small_page(self):
        cases = [
            ("unknown template", f"{PATH}?id=5&name=a", 400),
            ("template 0", f"{PATH}?id=0&name=", 400),
            ("missing id", f"{PATH}?name=a", 400),
            ("missing name", f"{PATH}?id=1", 400),
            ("malformed escape", f"{PATH}?id=1&name=%E5%BC%A", 400),
            ("not UTF-8", f"{PATH}?id=1&name=%D5%C5%C8%FD", 400),
            ("scale 3", f"{PATH}?id=1&name=a&scale=3", 400),
            ("scale 1.5", f"{PATH}?id=1&name=a&scale=1.5", 400),
            ("empty scale", f"{PATH}?id=1&name=a&scale=", 400),
            ("scale twice", f"{PATH}?id=1&name=a&scale=2&scale=2", 400),
            ("card 2", f"{PATH}?id=1&name=a&card=2", 400),
            ("card with a scale", f"{PATH}?id=1&name=a&card=1&scale=2", 400),
            ("unknown path", "/zb/hf/other.php?id=1&name=a", 404),
        ]
        for label, target, status in cases:
            with self.subTest(label):
                response, body = self.get(target)
                self.assertEqual(response.status, status)
                self.assertIn("text/html", response.getheader("Content-Type"))
                self.assertLess(len(body), 512)
                self.assertIn(str(status).encode(), body)
        for method in ["POST", "PUT", "DELETE", "OPTIONS", "PATCH"]:
            with self.subTest(method):
                response, _ = self.get(picture_target(1, "a"), method=method)
                self.assertEqual(response.status, 405)
                self.assertEqual(response.getheader("Allow"), "GET, HEAD")
        health, body = self.get("/healthz")
        self.assertEqual((health.status, body), (200, b"ok\n"))

    def test_oversized_requests_get_414_or_431(self):
        long_target = picture_target(1, "长" * 2000)
        too_many_fields = "".join(f"X-Filler-{i}: {'v' * 100}\r\n" for i in range(100))
        cases = [
            ("long target", f"GET {long_target} HTTP/1.1\r\nHost: x\r\n\r\n", "414"),
            ("huge request line", f"GET /{'a' * 20000} HTTP/1.1\r\nHost: x\r\n\r\n", "414"),
            ("large head", f"GET /healthz HTTP/1.1\r\nHost: x\r\n{too_many_fields}\r\n", "431"),
            ("garbage", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", "400"),
        ]
        for label, request, status in cases:
            with self.subTest(label):
                line, _, _ = split_answer(raw_exchange(self.port, request.encode("utf-8", "surrogateescape")))
                self.assertEqual(line.split(" ")[1], status)

    def test_many_clients_at_once_all_get_their_pictures(self):
        failures = []

        def client(worker):
            try:
                connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
                for i in range(12):
                    connection.request("GET", picture_target(1 + (i + worker) % 4, f"客人{worker}-{i % 3}"))
                    response = connection.getresponse()
                    body = response.read()
                    if response.status != 200 or decode_jpeg(body).size != (752, 288):
                        failures.append((worker, i, response.status))
                connection.close()
            except Exception as error:  # reported below
                failures.append((worker, repr(error)))

        threads = [threading.Thread(target=client, args=(w,)) for w in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(120)
        self.assertEqual(failures, [])

    def test_logs_one_line_per_request_without_the_name(self):
        self.get("/healthz?log-check")
        self.get(f"{PATH}?id=9&name=log-check")
        self.assertTrue(self.service.wait_for_log(r"^GET /healthz query=[0-9a-f]{16} 200 3 bytes \d+\.\d+ ms$"),
                        self.service.log()[-5:])
        self.assertTrue(self.service.wait_for_log(
            r"^GET /zb/hf/toutu\.php id=9 name=[0-9a-f]{16} 400 \d+ bytes \d+\.\d+ ms$"))

        # The same name twice, and another: told apart by their hashes, never written.
        before = len(self.service.log())
        for name in ("王小红", "王小红", "李小龙"):
            self.assertEqual(self.get(picture_target(4, name))[0].status, 200)
        lines = lines_after(self.service, before, r"^GET /zb/hf/toutu\.php id=4 ", 3)
        hashes = [re.search(r" name=([0-9a-f]{16}) 200 ", line).group(1) for line in lines]
        self.assertEqual(len(hashes), 3, lines)
        self.assertEqual(hashes[0], hashes[1])
        self.assertNotEqual(hashes[0], hashes[2])
        log = "\n".join(self.service.log())
        for written in ("log-check", "%E7%8E%8B", "王小红", "李小龙"):
            self.assertNotIn(written, log)

    def test_qt_messages_stay_out_of_the_request_log(self):
        # A combining mark of a script no face covers sets Qt's font fallback
        # warning about every face it tries.
        target = picture_target(1, "\u094d" + "张" * 60 + "log")
        before = len(self.service.log())
        response, _ = self.get(target)
        self.assertEqual(response.status, 200)
        self.assertTrue(lines_after(self.service, before, r"^GET /zb/hf/toutu\.php id=1 name=[0-9a-f]{16} 200 ", 1))
        request_line = re.compile(r"^(\S+ \S+( id=\S+ name=\S+| query=\S+)? \d{3} \d+ bytes \d+\.\d+ ms|biaobai-service .*)$")
        strays = [line for line in self.service.log() if not request_line.match(line)]
        self.assertEqual(strays, [])


def read_answers(sock, count):
    """The statuses of `count` answers that come one after another on the socket."""
    statuses = []
    with sock.makefile("rb") as reader:
        for _ in range(count):
            statuses.append(int(reader.readline().split()[1]))
            length = 0
            while (line := reader.readline()) not in (b"\r\n", b""):
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    length = int(value)
            reader.read(length)
    return statuses


class ServiceOnOneThreadTest(unittest.TestCase):
    PICTURES = 20
    # Drawing a picture takes far longer than answering a health check. Were the
    # pictures drawn on the thread that answers, about one would come for each.
    HEALTH_CHECKS_PER_PICTURE = 5

    def test_health_answers_while_pictures_are_drawn(self):
        """A cheap request is not held behind costly drawings: on one thread,
        while new pictures are drawn one after another, many health checks are
        answered before the last of them. The pictures are asked for first, all
        at once on one connection, so that the next is drawn as soon as one is
        answered; health checks follow in batches on another. The service's log
        gives the order it sent its answers in; the time they take is measured
        by bench/healthz_while_drawing.sh."""
        service = RunningService(BINARY, threads=1)
        try:
            before = len(service.log())
            # Names of a dozen emoji, each name new, in every design: among the
            # costliest pictures to draw.
            names = ["".join(chr(0x1F600 + (12 * i + k) % 80) for k in range(12)) for i in range(self.PICTURES)]
            pictures = socket.create_connection(("127.0.0.1", service.port), timeout=60)
            pictures.sendall("".join(f"GET {picture_target(1 + i % 4, name)} HTTP/1.1\r\nHost: x\r\n\r\n"
                                     for i, name in enumerate(names)).encode())
            statuses = []
            drawn = threading.Thread(target=lambda: statuses.extend(read_answers(pictures, self.PICTURES)))
            drawn.start()
            health = socket.create_connection(("127.0.0.1", service.port), timeout=20)
            batch = 50
            asked = 0
            while drawn.is_alive():
                health.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n" * batch)
                self.assertEqual(read_answers(health, batch), [200] * batch)
                asked += batch
            drawn.join()
            health.close()
            pictures.close()
            self.assertEqual(statuses, [200] * self.PICTURES)

            answered = r"^GET (/healthz|/zb/hf/toutu\.php) "
            lines = lines_after(service, before, answered, asked + self.PICTURES)
            order = [re.match(answered, line).group(1) for line in lines]
            last = len(order) - order[::-1].index("/zb/hf/toutu.php")
            while_drawn = order[:last].count("/healthz")
            self.assertGreaterEqual(while_drawn, self.HEALTH_CHECKS_PER_PICTURE * self.PICTURES,
                                    f"{while_drawn} of {asked} health checks answered before "
                                    f"the last of {self.PICTURES} pictures")
        finally:
            self.assertEqual(service.stop(), 0)

    @staticmethod
    def start_with_raw_log():
        """The service on one thread with standard error on a pipe that only the
        caller reads; returns the process and its port."""
        process = subprocess.Popen([BINARY, "--listen", "127.0.0.1:0", "--threads", "1"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        while True:
            line = process.stderr.readline().decode()
            if not line:
                process.kill()
                process.wait()
                raise RuntimeError("the service did not start")
            port = service_port(line)
            if port is not None:
                return process, port

    def stop_raw(self, process):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
        try:
            self.assertEqual(process.wait(20), 0)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

    def test_a_log_reader_that_goes_away_does_not_end_the_service(self):
        process, port = self.start_with_raw_log()
        try:
            process.stderr.close()  # whatever read standard error is gone
            for _ in range(3):
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
                connection.request("GET", "/healthz")
                self.assertEqual(connection.getresponse().read(), b"ok\n")
                connection.close()
            self.assertIsNone(process.poll())
        finally:
            self.stop_raw(process)

    def test_a_log_reader_that_stops_reading_does_not_stall_the_service(self):
        process, port = self.start_with_raw_log()
        try:
            # Far more request lines than a pipe holds, and nobody reads them.
            count = 5000
            with socket.create_connection(("127.0.0.1", port), timeout=20) as sock:
                sock.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n" * count)
                received = b""
                while received.count(b"HTTP/1.1 200") < count:
                    chunk = sock.recv(1 << 20)
                    if not chunk:
                        break
                    received += chunk
            self.assertEqual(received.count(b"HTTP/1.1 200"), count)
        finally:
            self.stop_raw(process)
            process.stderr.close()


def built_with_address_sanitizer(binary):
    linked = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    return "libasan" in linked


class ServiceMemoryTest(unittest.TestCase):
    def test_names_of_new_rare_characters_leave_memory_bounded(self):
        """Each name brings 120 extension ideographs the service has not drawn
        before: the glyph caches keep within their budget in what they really
        hold, and the service within a few hundred megabytes."""
        service = RunningService(BINARY, threads=2)
        try:
            connection = http.client.HTTPConnection("127.0.0.1", service.port, timeout=60)
            code = 0x20000
            for request in range(500):
                name = "".join(chr(code + i) for i in range(120))
                code += 120
                connection.request("GET", picture_target(1 + request % 4, name))
                response = connection.getresponse()
                response.read()
                self.assertEqual(response.status, 200)
            connection.close()
            with open(f"/proc/{service.process.pid}/status") as status:
                resident_kib = int(re.search(r"VmRSS:\s+(\d+) kB", status.read()).group(1))
            print(f"resident after 500 names of new rare characters: {resident_kib // 1024} MiB")
            self.assertLess(resident_kib, 300 * 1024)
        finally:
            self.assertEqual(service.stop(), 0)


class ConnectionLimitTest(unittest.TestCase):
    LIMIT = 1024  # the server's connection bound

    def test_a_connection_turned_away_at_the_limit_is_logged_and_counted(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard < self.LIMIT + 64:
            self.skipTest(f"needs {self.LIMIT + 64} open files, may have {hard}")
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, self.LIMIT + 64), hard))
        service = RunningService(BINARY, threads=1)
        held = []
        try:
            # Every slot holds a request under way, its head not complete yet;
            # the last one is ours to look through.
            lead = socket.create_connection(("127.0.0.1", service.port), timeout=20)
            held.append(lead)
            for _ in range(self.LIMIT - 1):
                held.append(socket.create_connection(("127.0.0.1", service.port), timeout=20))
                held[-1].sendall(b"GET /healthz HTTP/1.1\r\n")
            deadline = time.monotonic() + 60
            while self.metrics(lead)["biaobai_open_connections"] < self.LIMIT:
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.1)
            lead.sendall(b"GET /healthz HTTP/1.1\r\n")
            time.sleep(1)  # the partial heads have been read

            status_line, headers, _ = split_answer(raw_exchange(service.port, b""))
            self.assertEqual(status_line, "HTTP/1.1 503 Service Unavailable")
            self.assertEqual(headers["retry-after"], "1")
            self.assertRegex(headers["date"], r"^\w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d GMT$")

            self.assertEqual(self.exchange(lead, b"Host: x\r\n\r\n"), (200, b"ok\n"))
            after = self.metrics(lead)
            self.assertEqual(after['biaobai_http_requests_total{code="503"}'], 1)
            self.assertEqual(after['biaobai_http_requests_by_route_total{route="connection_limit"}'], 1)
            self.assertEqual(after["biaobai_connections_refused_total"], 1)
            self.assertTrue(service.wait_for_log(r"^- - 503 5 bytes \d+\.\d+ ms connection_limit$"),
                            service.log()[-5:])
        finally:
            for sock in held:
                sock.close()
            self.assertEqual(service.stop(), 0)

    @staticmethod
    def exchange(sock, request):
        sock.sendall(request)
        response = http.client.HTTPResponse(sock)
        response.begin()
        return response.status, response.read()

    def metrics(self, sock):
        status, body = self.exchange(sock, b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
        self.assertEqual(status, 200)
        samples = {}
        for line in body.decode().splitlines():
            if line and not line.startswith("#"):
                name, _, value = line.rpartition(" ")
                samples[name] = float(value)
        return samples


class FontsTest(unittest.TestCase):
    """The service with only some of its faces, or none, through a fontconfig
    configuration of the test's own."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.directory.cleanup()

    def fontconfig(self, *font_dirs):
        path = os.path.join(self.directory.name, "fonts.conf")
        dirs = "".join(f"<dir>{d}</dir>" for d in font_dirs)
        with open(path, "w") as f:
            f.write(f'<?xml version="1.0"?><fontconfig>{dirs}'
                    f'<cachedir>{self.directory.name}/cache</cachedir></fontconfig>')
        return {"FONTCONFIG_FILE": path}

    def test_without_its_faces_it_refuses_to_start_and_names_them(self):
        result = subprocess.run([BINARY, "--listen", "127.0.0.1:0"], env=dict(os.environ, **self.fontconfig()),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn("Noto Sans CJK SC", result.stderr)
        self.assertIn("Noto Serif CJK SC", result.stderr)
        self.assertNotIn("listening", result.stderr)

    def test_without_its_optional_faces_it_says_so_in_the_log_and_the_health_check(self):
        found = subprocess.run(["fc-match", "-f", "%{file}", "Noto Sans CJK SC:bold"], capture_output=True, text=True)
        if "NotoSansCJK" not in found.stdout:
            self.skipTest("Noto CJK is not installed (fonts-noto-cjk)")
        service = RunningService(BINARY, extra_env=self.fontconfig(os.path.dirname(found.stdout)))
        try:
            connection = http.client.HTTPConnection("127.0.0.1", service.port, timeout=60)
            connection.request("GET", "/healthz")
            response = connection.getresponse()
            body = response.read().decode()
            self.assertEqual(response.status, 200)
            self.assertTrue(body.startswith("ok\n"), body)
            for face in ("Noto Color Emoji", "HanaMinA", "BabelStone Han"):
                self.assertIn(face, body)
            self.assertTrue(any("optional faces not installed" in line and "Noto Color Emoji" in line
                                for line in service.log()), service.log())
            connection.request("GET", picture_target(2, "王小明"))
            self.assertEqual(connection.getresponse().status, 200)
        finally:
            service.stop()


class ServiceCommandLineTest(unittest.TestCase):
    def run_service(self, *arguments):
        return subprocess.run([BINARY, *arguments], capture_output=True, timeout=60, text=True)

    def test_version_and_help(self):
        version = self.run_service("--version")
        self.assertEqual((version.returncode, version.stdout), (0, "biaobai-service 1.0.0.0\n"))
        usage = self.run_service("--help")
        self.assertEqual(usage.returncode, 0)
        for option in ["--listen", "--threads", "--help", "--version", "127.0.0.1:8936"]:
            self.assertIn(option, usage.stdout)

    def test_bad_options_exit_with_2(self):
        for arguments in [["--listen", "nowhere"], ["--threads", "0"], ["--frobnicate"]]:
            with self.subTest(arguments=arguments):
                result = self.run_service(*arguments)
                self.assertEqual(result.returncode, 2)
                self.assertIn("biaobai-service:", result.stderr)

    def test_a_taken_port_exits_with_1(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            result = self.run_service("--listen", f"127.0.0.1:{port}")
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot listen", result.stderr)

    def test_threads_default_to_the_cpus_it_may_use(self):
        if not shutil.which("taskset"):
            self.skipTest("taskset is missing (Debian: util-linux)")
        service = RunningService(BINARY, threads=None, prefix=["taskset", "-c", "0"])
        self.addCleanup(service.stop)
        started = next(line for line in service.log() if "listening on" in line)
        self.assertRegex(started, r" with 1 thread \(CPUs this process may use\)$")
        # Told how many, it says so without a reason.
        told = RunningService(BINARY, threads=3, prefix=["taskset", "-c", "0"])
        self.addCleanup(told.stop)
        self.assertRegex(next(line for line in told.log() if "listening on" in line), r" with 3 threads$")

    def test_sigint_and_sigterm_stop_it_gracefully(self):
        for sig in [signal.SIGINT, signal.SIGTERM]:
            with self.subTest(signal=sig.name):
                service = RunningService(BINARY, threads=1)
                # A keep-alive connection that has had its answer: surely accepted, now idle.
                idle = http.client.HTTPConnection("127.0.0.1", service.port, timeout=20)
                idle.request("GET", "/healthz")
                self.assertEqual(idle.getresponse().read(), b"ok\n")
                code = service.stop(sig)
                self.assertEqual(code, 0)
                self.assertTrue(any(line.endswith("stopped") for line in service.log()))
                self.assertEqual(idle.sock.recv(100), b"")  # the idle connection was closed
                idle.close()

    def test_connections_waiting_to_be_taken_on_at_sigterm_are_answered(self):
        """Two hundred connections, each with its request sent, and SIGTERM at once:
        those the kernel holds for the service but it has not taken on yet are
        answered too, not reset as its listening socket closes (as without
        systemd, in a container, where the socket goes with the service)."""
        service = RunningService(BINARY, threads=1)
        clients = []
        for _ in range(200):
            client = socket.create_connection(("127.0.0.1", service.port), timeout=20)
            client.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")
            clients.append(client)
        service.process.send_signal(signal.SIGTERM)
        lost = 0
        for client in clients:
            try:
                if not client.recv(100).startswith(b"HTTP/1.1 200 OK"):
                    lost += 1
            except OSError:
                lost += 1
            client.close()
        self.assertEqual(service.stop(), 0)
        self.assertEqual(lost, 0)


def load_tests(loader, tests, pattern):
    """Under the address sanitizer its own bookkeeping dwarfs the service's memory:
    the memory bound is not a case of that build at all, rather than a skip that
    would mark the whole run as skipped."""
    if not built_with_address_sanitizer(BINARY):
        return tests
    print("the memory bound is not checked in a build with the address sanitizer")
    kept = unittest.TestSuite()
    for suite in tests:
        if not any(isinstance(case, ServiceMemoryTest) for case in suite):
            kept.addTest(suite)
    return kept


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    test_exit.main()
