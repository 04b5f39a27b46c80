"""Two releases of the service behind deploy/nginx/biaobai-service.conf, as
during an upgrade that restarts the instances one after another: this build,
and the same program built with the web page of another release, one line
apart in its style and one in its manifest (page_variant.cmake). nginx sends
the requests to each in turn, so a page from one release is followed by
requests for its files that the other one gets.

Twenty page loads, nginx's cache emptied before each, every other one the page
for a name: every file the page names by a path of this site (the manifest,
the icon, the picture, and the icons the manifest names) answers 200 through
nginx, and both releases' pages are among those loaded.

Usage: two_versions_test.py BINARY OTHER-RELEASE-BINARY DEPLOY-DIRECTORY
"""
import html.parser
import json
import os
import re
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support.nginx_front import ServicesBehindNginx, nginx_is_installed  # noqa: E402
from support import test_exit  # noqa: E402

BINARIES = None
DEPLOY = None
LOADS = 20
# The other release's line in its style sheet, which the page carries inside.
OTHER_RELEASE_STYLE = "h1 { letter-spacing: 0.02em; }"


class SitePaths(html.parser.HTMLParser):
    """Every attribute value that is a path of this site ("/...", not "//host"),
    each of a srcset's, and every url(/...) of the page's style."""

    def __init__(self):
        super().__init__()
        self.paths = []
        self.style = ""
        self._in_style = False

    def handle_starttag(self, tag, attributes):
        self._in_style = tag == "style"
        for name, value in attributes:
            # srcset: "URL 1x, URL 2x".
            for candidate in (part.split()[0] for part in value.split(",") if part.strip()) \
                    if name == "srcset" and value else [value]:
                if candidate and candidate.startswith("/") and not candidate.startswith("//"):
                    self.paths.append(candidate)

    def handle_data(self, data):
        if self._in_style:
            self.style += data
            self.paths += re.findall(r"""url\(\s*['"]?(/[^/'")\s][^'")\s]*)""", data)

    def handle_endtag(self, tag):
        self._in_style = False


def site_paths(page):
    parser = SitePaths()
    parser.feed(page)
    return parser.paths, parser.style


class TwoVersions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = ServicesBehindNginx(BINARIES, DEPLOY)
        cls.services, cls.front = cls.site.services, cls.site.front

    @classmethod
    def tearDownClass(cls):
        cls.site.stop()

    def empty_the_cache(self):
        for folder, _, names in os.walk(self.front.cache):
            for name in names:
                os.unlink(os.path.join(folder, name))

    def test_every_file_a_page_names_answers_whichever_release_served_the_page(self):
        releases, failures, asked = set(), [], 0
        for load in range(LOADS):
            self.empty_the_cache()
            target = "/" if load % 2 == 0 else "/?name=" + urllib.parse.quote(f"两版{load}") + f"&id={1 + load % 4}"
            response, body = self.front.get(target)
            self.assertEqual(response.status, 200, target)
            self.assertEqual(response.getheader("X-Cache-Status"), "MISS" if target == "/" else "BYPASS", target)
            paths, style = site_paths(body.decode())
            releases.add("other" if OTHER_RELEASE_STYLE in style else "this")
            self.assertTrue(any(path.startswith("/manifest-") for path in paths), paths)
            self.assertEqual(target == "/", not any(path.startswith("/zb/hf/toutu.php?") for path in paths), paths)
            while paths:
                path = paths.pop(0)
                answer, content = self.front.get(path)
                asked += 1
                if answer.status != 200:
                    failures.append(f"load {load} ({target}): {path} {answer.status}")
                elif path.startswith("/manifest-"):
                    paths += [icon["src"] for icon in json.loads(content)["icons"]]
        self.assertEqual(failures, [])
        self.assertEqual(releases, {"this", "other"}, "nginx gave pages of one release only")
        # The mix happened: one release was asked for the other's manifest, by its hash.
        time.sleep(0.2)  # the log line follows the answer
        unknown = [line for service in self.services for line in service.log()
                   if re.match(r"GET /manifest-[0-9a-f]{12}\.webmanifest 404 ", line)]
        self.assertTrue(unknown, "no release was asked for the other's manifest")
        print(f"{LOADS} loads, {asked} files through nginx; {len(unknown)} times a release was asked for the "
              "other's manifest and nginx asked the next one")


if __name__ == "__main__":
    DEPLOY = sys.argv.pop(3)
    BINARIES = [sys.argv.pop(1), sys.argv.pop(1)]
    if not nginx_is_installed():
        print("nginx is not installed; skipping")
        sys.exit(77)
    test_exit.main()
