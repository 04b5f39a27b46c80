"""The web page's headers as curl sees them: types with charset, entity tags and
304, cache lives, the strict headers, HEAD, the form's picture, and 404 for
everything else, the page's files under old or plain names included. The
page's style and script are in the page itself, allowed by their hashes."""
import base64
import hashlib
import html.parser
import json
import os
import re
import subprocess
import sys
import time
import urllib.parse
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support.service_runner import RunningService  # noqa: E402
from support import test_exit  # noqa: E402

BINARY = None


class PageParts(html.parser.HTMLParser):
    """The page's inline style and script blocks, and what its link and
    script elements load."""

    def __init__(self, text):
        super().__init__(convert_charrefs=False)
        self.styles, self.scripts, self.loads = [], [], []
        self._open = None
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if tag == "script" and "src" in attributes:
            self.loads.append(("script", attributes["src"]))
        elif tag == "link" and "stylesheet" in (attributes.get("rel") or "").split():
            self.loads.append(("stylesheet", attributes.get("href")))
        if tag in ("style", "script"):
            self._open = (self.styles if tag == "style" else self.scripts)
            self._open.append("")

    def handle_data(self, data):
        if self._open is not None:
            self._open[-1] += data

    def handle_endtag(self, tag):
        if tag in ("style", "script"):
            self._open = None


def directive(policy, name):
    """The sources of one Content-Security-Policy directive."""
    for part in policy.split(";"):
        words = part.split()
        if words and words[0] == name:
            return words[1:]
    return None


def hash_source(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


def curl(port, target, *options):
    """Status, headers (lower-case names) and body of one exchange."""
    dump = [] if "-I" in options else ["-D", "-"]  # -I writes the head itself
    result = subprocess.run(["curl", "-sS", *dump, *options, f"http://127.0.0.1:{port}{target}"],
                            capture_output=True, timeout=30, check=True)
    head, _, body = result.stdout.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        key, _, value = line.partition(":")
        headers[key.strip().lower()] = value.strip()
    return int(lines[0].split()[1]), headers, body


class WebPageHeaders(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = RunningService(BINARY, threads=1)
        cls.port = cls.service.port
        _, _, page = curl(cls.port, "/")
        cls.manifest = re.search(r'<link rel="manifest" href="(/manifest-[0-9a-f]{12}\.webmanifest)">',
                                 page.decode()).group(1)

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def test_page_and_files_carry_type_charset_and_strict_headers(self):
        expected = {"/": ("text/html; charset=utf-8", "no-cache"),
                    self.manifest: ("application/manifest+json", "public, max-age=31536000, immutable")}
        total = 0
        for target, (content_type, cache) in expected.items():
            with self.subTest(target=target):
                status, headers, body = curl(self.port, target)
                self.assertEqual(status, 200)
                self.assertEqual(headers["content-type"], content_type)
                self.assertEqual(headers["cache-control"], cache)
                self.assertEqual(headers["x-content-type-options"], "nosniff")
                self.assertEqual(headers["referrer-policy"], "no-referrer")
                policy = headers["content-security-policy"]
                self.assertIn("default-src 'none'", policy)
                self.assertNotIn("'self'", directive(policy, "script-src"))
                self.assertNotIn("unsafe-inline", policy)
                self.assertRegex(headers["etag"], r'^"[0-9a-f]{16}"$')
                self.assertEqual(int(headers["content-length"]), len(body))
                total += len(body)

                revalidated, again, empty = curl(self.port, target, "-H", f"If-None-Match: {headers['etag']}")
                self.assertEqual((revalidated, empty), (304, b""))
                self.assertEqual(again["etag"], headers["etag"])
                head_status, head, head_body = curl(self.port, target, "-I")
                self.assertEqual((head_status, head_body), (200, b""))
                self.assertEqual(head["content-length"], headers["content-length"])
        self.assertLess(total, 20 * 1024)

    def test_the_page_needs_no_other_file_and_its_policy_allows_exactly_its_style_and_script(self):
        # With two versions behind one balancer, the page from one must not
        # ask the other for a file of its own version.
        for target in ["/", "/?name=%E5%BC%A0&id=2"]:
            with self.subTest(target=target):
                _, headers, page = curl(self.port, target)
                parts = PageParts(page.decode())
                self.assertEqual(parts.loads, [])
                self.assertEqual((len(parts.styles), len(parts.scripts)), (1, 1))
                self.assertIn("'use strict'", parts.scripts[0])
                self.assertIn("font", parts.styles[0])
                policy = headers["content-security-policy"]
                self.assertEqual(directive(policy, "script-src"), [hash_source(parts.scripts[0])])
                self.assertEqual(directive(policy, "style-src"), [hash_source(parts.styles[0])])
                self.assertEqual(directive(policy, "default-src"), ["'none'"])

    def test_the_manifest_and_its_icons_are_typed_and_kept_like_the_other_files(self):
        _, _, page = curl(self.port, "/")
        manifest_path = re.search(r'<link rel="manifest" href="(/manifest-[0-9a-f]{12}\.webmanifest)">',
                                  page.decode()).group(1)
        status, headers, body = curl(self.port, manifest_path)
        self.assertEqual((status, headers["content-type"]), (200, "application/manifest+json"))
        icons = [icon["src"] for icon in json.loads(body)["icons"]]
        self.assertEqual(len(icons), 2)
        for target, content_type in [(manifest_path, "application/manifest+json"), *((i, "image/png") for i in icons)]:
            with self.subTest(target=target):
                self.assertRegex(target, r"^/[a-z0-9-]+-[0-9a-f]{12}\.[a-z]+$")
                status, headers, _ = curl(self.port, target)
                self.assertEqual((status, headers["content-type"]), (200, content_type))
                self.assertEqual(headers["cache-control"], "public, max-age=31536000, immutable")
                self.assertIn("manifest-src 'self'", headers["content-security-policy"])

    def test_a_page_with_a_name_and_its_previews_keeps_to_the_budget(self):
        service = RunningService(BINARY, threads=1, options=["--public-url", "https://biaobai.example"])
        try:
            # A long name of the usual kind. (A name of 120 emoji, twelve
            # escaped characters each in every address, makes the page 11 KB.)
            name = urllib.parse.quote("欧阳娜娜·Anna-Maria 😀")
            _, _, page = curl(service.port, f"/?name={name}&id=1")
            self.assertIn(b'property="og:image"', page)
            print(f"page with previews, style and script: {len(page)} bytes")
            self.assertLess(len(page), 20 * 1024)
        finally:
            service.stop()

    def test_the_page_has_no_script_but_its_own_and_no_outside_resources(self):
        _, _, page = curl(self.port, "/")
        text = page.decode()
        self.assertIn('<html lang="zh-CN">', text)
        self.assertEqual(len(re.findall(r"<script\b", text)), 1)
        self.assertNotRegex(text, r"\son[a-z]+=")
        self.assertNotRegex(text, r"(?:https?:)?//[a-z0-9.-]+\.[a-z]{2,}/")

    def test_the_form_sent_without_script_shows_the_window_url(self):
        status, headers, body = curl(self.port, "/?name=%E5%BC%A0+%E4%B8%89%21&id=3")
        self.assertEqual(status, 200)
        html = body.decode()
        self.assertIn('src="/zb/hf/toutu.php?id=3&amp;name=%E5%BC%A0%20%E4%B8%89%21"', html)
        self.assertIn('value="张 三!"', html)
        self.assertIn('value="3" checked', html)
        self.assertIn("no-cache", headers["cache-control"])
        # Markup in a name stays text.
        _, _, escaped = curl(self.port, "/?name=%22%3E%3Cscript%3E&id=1")
        self.assertNotIn(b'"><script>', escaped)
        self.assertEqual(escaped.count(b"<script"), 1)  # the page's own
        self.assertIn(b"&quot;&gt;&lt;script&gt;", escaped)
        # What cannot be read gives the empty form, not an error.
        for query in ["name=%E5%BC&id=1", "name=%ZZ", "id=7"]:
            with self.subTest(query=query):
                status, _, body = curl(self.port, "/?" + query)
                self.assertEqual(status, 200)
                self.assertNotIn(b'id="picture"', body)

    def test_other_paths_stay_404(self):
        for target in ["/index.html", "/page.css", "/page.js", "/page-000000000000.css", "/zb", "/favicon.ico",
                       "//", "/metrics/x"]:
            with self.subTest(target=target):
                self.assertEqual(curl(self.port, target)[0], 404)

    def test_error_pages_carry_a_strict_policy_of_their_own(self):
        cases = [(400, "/zb/hf/toutu.php?id=5&name=a", []),
                 (404, "/nothing", []),
                 (405, "/", ["-X", "POST"])]
        for expected, target, options in cases:
            with self.subTest(status=expected):
                status, headers, body = curl(self.port, target, *options)
                self.assertEqual(status, expected)
                self.assertIn(b"<h1>", body)
                self.assertEqual(headers["content-type"], "text/html; charset=utf-8")
                self.assertEqual(headers["x-content-type-options"], "nosniff")
                self.assertEqual(headers["referrer-policy"], "no-referrer")
                policy = headers["content-security-policy"]
                for name in ["default-src", "frame-ancestors", "base-uri", "form-action"]:
                    self.assertEqual(directive(policy, name), ["'none'"], name)
                self.assertIsNone(directive(policy, "script-src"))
                self.assertIsNone(directive(policy, "style-src"))

    def test_metrics_count_the_page_apart_from_pictures(self):
        def counts():
            _, _, body = curl(self.port, "/metrics")
            return {m.group(1): int(m.group(2)) for m in
                    re.finditer(r'biaobai_http_requests_by_route_total\{route="(\w+)"\} (\d+)', body.decode())}
        before = counts()
        curl(self.port, "/")
        curl(self.port, self.manifest)
        curl(self.port, "/zb/hf/toutu.php?id=1&name=a")
        curl(self.port, "/nothing")
        # (The metrics route counts these reads themselves.)
        expected = {"page": 1, "page_file": 1, "picture": 1, "health": 0, "other": 1}
        # A request is counted just after its answer is written: give the last one a moment.
        deadline = time.monotonic() + 10
        while True:
            after = counts()
            counted = {route: after[route] - before[route] for route in expected}
            if counted == expected or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertEqual(counted, expected)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    test_exit.main()
