"""A line as the picture service lays it out against headless Chromium's layout
of the same text in the same faces at the same size: each name's width agrees
within 1 %, its grapheme clusters are seen in the same order from left to
right, and the same faces draw as many glyphs (all of them the page's own faces).

text_layout_probe prints the service's side: design 1's faces and, for each
name, its width and glyphs. The page declares an @font-face for each of those
faces (served from this test's own server on loopback; a face inside a font
collection is first copied out into a font file of its own, since @font-face
cannot name a face of a collection), lists them in the same order and sets the
names in bold: the faces the service widens while drawing (one weight only,
lighter than bold) are declared regular so that Chromium makes them bold too.
Chromium's synthetic bold thickens the strokes but keeps the advances, as the
service's widening does. Colour emoji differ by 0.2 %: Chromium advances them
by their bitmaps' advance (136 at 109 ppem), the service by the face's hmtx
(2550 of 2048 units).

Usage: text_layout_browser_test.py PROBE_BINARY [--report] [unittest args]
  --report  print the table of widths and orders (both with Chromium's
            synthetic bold and without it) instead of testing.
Exits 77 (skipped) when Chromium, its driver or selenium is missing or
Chromium does not start."""
import http.server
import json
import os
import struct
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

PROBE = None
BROWSER = None  # one headless Chromium for every test
PIXEL_SIZES = [36, 96]  # the smallest and largest sizes a name is drawn at
NAMES = [
    "张三",
    "欧阳娜娜 李雷",
    "AVATAR Wavy",
    "To Yoda, Tyrell",
    "𠀀𠀁",
    "张𠀀三𠀁",
    "محمد علي",
    "لا إله",
    "שלום עליכם",
    "李 אבי 2",
    "Ali علي 3",
    "Zoe\u0301 Rene\u0301e",
    "😀😀😀",
    "1\ufe0f\u20e32\ufe0f\u20e3",
    "🇨🇳🇯🇵",
    "👨\u200d👩\u200d👧",
    "👍🏽👍🏿",
    "张三❤\ufe0f李四",
    "😀😀😀张三1\ufe0f\u20e3🇨🇳",
]
WIDTH_TOLERANCE = 0.01


def extract_face(data, index):
    """The face `index` of a font collection as a font file of its own (tables
    copied, offsets rewritten); any other font file as it is."""
    if data[:4] != b"ttcf":
        return data
    (offset,) = struct.unpack_from(">I", data, 12 + 4 * index)
    version, count = struct.unpack_from(">IH", data, offset)
    directory = bytearray(data[offset:offset + 12])
    body = bytearray()
    start = 12 + 16 * count
    for table in range(count):
        tag, checksum, at, length = struct.unpack_from(">4sIII", data, offset + 12 + 16 * table)
        directory += struct.pack(">4sIII", tag, checksum, start + len(body), length)
        body += data[at:at + length]
        body += b"\0" * (-len(body) % 4)
    return bytes(directory + body)


def read_file(path):
    with open(path, "rb") as file:
        return file.read()


def run_probe(pixel_size):
    result = subprocess.run([PROBE, str(pixel_size)], input="\n".join(NAMES) + "\n", capture_output=True,
                            text=True, timeout=120, check=True)
    return json.loads(result.stdout)


def page(faces, pixel_size, synthetic_bold=True):
    """The names, one a line, in `faces` as the probe printed them."""
    rules = []
    for number, face in enumerate(faces):
        # Faces that are bold already, and the colour face that the service
        # never widens, take every weight, so Chromium draws them as they are.
        weight = "400" if face["lighterThanBold"] else "100 900"
        rules.append(f"@font-face {{ font-family: 'face{number}'; src: url('/face/{number}'); "
                     f"font-weight: {weight}; }}")
    families = ", ".join(f"'face{number}'" for number in range(len(faces)))
    synthesis = "weight" if synthetic_bold else "none"
    lines = "\n".join(f"<div><span id='name{number}'>{html_escape(name)}</span></div>"
                      for number, name in enumerate(NAMES))
    return f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
{chr(10).join(rules)}
body {{ margin: 0; font-family: {families}; font-weight: bold; font-size: {pixel_size}px;
        font-synthesis: {synthesis}; white-space: pre; font-kerning: normal; }}
div {{ unicode-bidi: plaintext; }}  /* a line's direction from its first strong character, as the service takes it */
</style></head><body>
{lines}
</body></html>"""


def html_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


# Each name's width and, for each grapheme cluster (Intl.Segmenter), the left
# and right of its boxes, from the span's left.
MEASURE = """
const done = arguments[arguments.length - 1];
const names = arguments[0];
Promise.all([...document.fonts].map(face => face.load())).then(() => document.fonts.ready).then(() => {
  const graphemes = new Intl.Segmenter(undefined, {granularity: 'grapheme'});
  done(names.map((name, number) => {
    const span = document.getElementById('name' + number);
    const box = span.getBoundingClientRect();
    const text = span.firstChild;
    const clusters = [...graphemes.segment(name)].map(part => {
      const range = document.createRange();
      range.setStart(text, part.index);
      range.setEnd(text, part.index + part.segment.length);
      const rects = [...range.getClientRects()];
      return {index: part.index, length: part.segment.length,
              left: Math.min(...rects.map(r => r.left)) - box.left,
              right: Math.max(...rects.map(r => r.right)) - box.left};
    });
    return {width: box.width, clusters: clusters};
  }));
}, error => done({error: String(error)}));
"""


class FontServer:
    """The page and the faces, on loopback."""

    def __init__(self, faces):
        self.faces = [extract_face(read_file(face["file"]), face["index"]) for face in faces]
        self.page = b""
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                if self.path.startswith("/face/"):
                    body, kind = server.faces[int(self.path[len("/face/"):])], "font/otf"
                else:
                    body, kind = server.page, "text/html; charset=utf-8"
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def chromium_layout(browser, server, faces, pixel_size, synthetic_bold=True):
    server.page = page(faces, pixel_size, synthetic_bold).encode()
    browser.driver.get(f"http://127.0.0.1:{server.port}/")
    measured = browser.driver.execute_async_script(MEASURE, NAMES)
    if isinstance(measured, dict):
        raise AssertionError("the page's faces did not load: " + measured["error"])
    return measured


def chromium_faces(browser):
    """For each name, the faces Chromium drew it with: {(family, whether a
    face of the page): glyphs}."""
    driver = browser.driver
    driver.execute_cdp_cmd("DOM.enable", {})
    driver.execute_cdp_cmd("CSS.enable", {})
    root = driver.execute_cdp_cmd("DOM.getDocument", {"depth": -1})["root"]["nodeId"]
    used = []
    for number in range(len(NAMES)):
        node = driver.execute_cdp_cmd("DOM.querySelector", {"nodeId": root, "selector": f"#name{number}"})["nodeId"]
        fonts = driver.execute_cdp_cmd("CSS.getPlatformFontsForNode", {"nodeId": node})["fonts"]
        used.append({(font["familyName"], font["isCustomFont"]): font["glyphCount"] for font in fonts})
    return used


def our_faces(ours):
    used = {}
    for glyph in ours["glyphs"]:
        key = (glyph["family"], True)
        used[key] = used.get(key, 0) + 1
    return used


def grapheme_positions(ours, clusters):
    """The left of each of Chromium's grapheme clusters in the service's layout:
    the leftmost glyph whose cluster starts inside it, or, for a grapheme
    that shaped into a neighbour's glyph (a ligature), that glyph's."""
    glyphs = ours["glyphs"]
    positions = []
    for cluster in clusters:
        start, end = cluster["index"], cluster["index"] + cluster["length"]
        inside = [g["x"] for g in glyphs if start <= g["cluster"] < end]
        if not inside:
            before = max((g["cluster"] for g in glyphs if g["cluster"] <= start), default=None)
            inside = [g["x"] for g in glyphs if g["cluster"] == before]
        positions.append(min(inside) if inside else None)
    return positions


def compare(ours, theirs):
    """(width ratio, whether the order agrees, the clusters left to right as
    Chromium sees them with the service's position of each)."""
    clusters = theirs["clusters"]
    positions = grapheme_positions(ours, clusters)
    seen = sorted(range(len(clusters)), key=lambda c: (clusters[c]["left"] + clusters[c]["right"]) / 2)
    ours_in_their_order = [positions[c] for c in seen]
    agrees = None not in ours_in_their_order and all(
        a <= b + 0.01 for a, b in zip(ours_in_their_order, ours_in_their_order[1:]))
    detail = [(ours["name"][clusters[c]["index"]:clusters[c]["index"] + clusters[c]["length"]],
               round(clusters[c]["left"], 2), None if positions[c] is None else round(positions[c], 2))
              for c in seen]
    return ours["width"] / theirs["width"], agrees, detail


class TextLayoutAgainstChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = BROWSER
        cls.probed = {size: run_probe(size) for size in PIXEL_SIZES}
        cls.faces = cls.probed[PIXEL_SIZES[0]]["faces"]
        cls.server = FontServer(cls.faces)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_the_probe_lays_out_every_name(self):
        for size, probed in self.probed.items():
            self.assertEqual([n["name"] for n in probed["names"]], NAMES)
            for name in probed["names"]:
                self.assertGreater(name["width"], 0, name["name"])

    def test_widths_and_cluster_order_agree_with_chromium(self):
        for size in PIXEL_SIZES:
            measured = chromium_layout(self.browser, self.server, self.faces, size)
            faces = chromium_faces(self.browser)
            for ours, theirs, used in zip(self.probed[size]["names"], measured, faces):
                with self.subTest(name=ours["name"], px=size):
                    # The same faces for the same characters, all of them the
                    # page's own (a system font standing in would hide faults).
                    self.assertEqual(our_faces(ours), used)
                    ratio, agrees, detail = compare(ours, theirs)
                    self.assertLessEqual(abs(ratio - 1), WIDTH_TOLERANCE,
                                         f"ours {ours['width']:.2f} px, Chromium's {theirs['width']:.2f} px")
                    self.assertTrue(agrees, f"left to right in Chromium (cluster, its x, ours): {detail}")


def report(browser):
    faces = run_probe(PIXEL_SIZES[0])["faces"]
    server = FontServer(faces)
    try:
        for size in PIXEL_SIZES:
            probed = run_probe(size)["names"]
            bold = chromium_layout(browser, server, faces, size, synthetic_bold=True)
            plain = chromium_layout(browser, server, faces, size, synthetic_bold=False)
            print(f"\n{size} px: name | ours | Chromium (synthetic bold) | ratio | order | Chromium without it")
            for ours, theirs, unbolded in zip(probed, bold, plain):
                ratio, agrees, detail = compare(ours, theirs)
                print(f"{ours['name']!r} | {ours['width']:.2f} | {theirs['width']:.2f} | {ratio:.4f} | "
                      f"{'same' if agrees else 'DIFFERENT'} | {unbolded['width']:.2f}")
                if not agrees:
                    print("    ", detail)
    finally:
        server.stop()


def main():
    global PROBE, BROWSER
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    PROBE = sys.argv[1]
    try:
        from selenium.common.exceptions import WebDriverException
        from support.browser import Browser, missing_browser
    except ImportError as error:
        print(f"skipped: selenium is missing ({error})")
        return 77
    missing = missing_browser()
    if missing:
        print(f"skipped: {missing} is not installed")
        return 77
    try:
        BROWSER = Browser()
    except WebDriverException as error:
        print(f"skipped: headless Chromium does not start here: {error.msg}")
        return 77
    try:
        if "--report" in sys.argv[2:]:
            report(BROWSER)
            return 0
        from support.test_exit import exit_status
        return exit_status(unittest.main(argv=[sys.argv[0]] + sys.argv[2:], exit=False).result)
    finally:
        BROWSER.close()


if __name__ == "__main__":
    sys.exit(main())
