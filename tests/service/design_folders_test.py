"""biaobai-service with a designs directory of the test's own: a fifth design
is one folder and a restart (served, listed on the page, counted, checked by
--check-designs), gone again when the folder goes; a bad folder stops the start
and the check, naming its file."""
import http.client
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support.service_runner import RunningService  # noqa: E402
from support import test_exit  # noqa: E402

BINARY = None
SOURCE_DESIGNS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "service", "designs", "data")
ART_SIZE = (1504, 576)
# The fifth design's art: a colour that none of the four has, top to bottom.
TOP, BOTTOM = (20, 120, 90), (230, 200, 40)

FIFTH = """id = 7
message = "七夕快乐"
art = "art.png"
faces = ["Noto Sans CJK SC"]

[text]
box = [40, 20, 672, 248]
message-size = 54
solo-message-size = 100
name-colour = "#ffffff"
message-colour = "#ffe0f0"
shadow-colour = "#00000080"
shadow-offset = [2, 2]
"""


def art_colour(row, height=ART_SIZE[1]):
    share = row / (height - 1)
    return tuple(round(t + (b - t) * share) for t, b in zip(TOP, BOTTOM))


def write_art(path, size=ART_SIZE):
    image = Image.new("RGB", size)
    for y in range(size[1]):
        image.paste(art_colour(y, size[1]), (0, y, size[0], y + 1))
    image.save(path)


def cut_short(path):
    os.truncate(path, os.path.getsize(path) // 2)


def get(port, target):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    connection.request("GET", target)
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, body


def picture(port, design, name, extra=""):
    return get(port, f"/zb/hf/toutu.php?id={design}&name={urllib.parse.quote(name)}{extra}")


def close(colour, expected, within=12):
    return all(abs(a - b) <= within for a, b in zip(colour, expected))


class DesignsDirectory(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="biaobai-designs-")
        for folder in sorted(os.listdir(SOURCE_DESIGNS)):
            os.symlink(os.path.join(os.path.abspath(SOURCE_DESIGNS), folder), os.path.join(self.directory, folder))

    def tearDown(self):
        shutil.rmtree(self.directory)

    def add_fifth(self, text=FIFTH, art_size=ART_SIZE):
        folder = os.path.join(self.directory, "7-tanabata")
        os.mkdir(folder)
        with open(os.path.join(folder, "design.toml"), "w", encoding="utf-8") as f:
            f.write(text)
        write_art(os.path.join(folder, "art.png"), art_size)
        return folder

    def check(self):
        return subprocess.run([BINARY, "--check-designs", self.directory], capture_output=True, text=True, timeout=60)


class FifthDesignTest(DesignsDirectory):
    def test_a_fifth_folder_is_served_listed_and_checked_and_goes_with_its_folder(self):
        folder = self.add_fifth()
        checked = self.check()
        self.assertEqual(checked.returncode, 0, checked.stderr)
        self.assertIn("5 designs", checked.stdout)

        service = RunningService(BINARY, options=["--designs", self.directory])
        try:
            port = service.port
            status, body = picture(port, 7, "牛郎")
            self.assertEqual(status, 200)
            image = Image.open(io.BytesIO(body)).convert("RGB")
            self.assertEqual(image.size, (752, 288))
            # The art's own colours at its top and bottom, outside the text's box.
            self.assertTrue(close(image.getpixel((10, 2)), TOP), image.getpixel((10, 2)))
            self.assertTrue(close(image.getpixel((10, 285)), BOTTOM), image.getpixel((10, 285)))
            self.assertNotEqual(body, picture(port, 7, "织女")[1])
            status, body = picture(port, 7, "牛郎", "&scale=2")
            self.assertEqual((status, Image.open(io.BytesIO(body)).size), (200, (1504, 576)))
            # Without card art the card's bands hold the art mirrored at its
            # edges: the card's top row is the art's row 106, its bottom row 469.
            status, body = picture(port, 7, "牛郎", "&card=1")
            card = Image.open(io.BytesIO(body)).convert("RGB")
            self.assertEqual((status, card.size), (200, (1200, 630)))
            self.assertTrue(close(card.getpixel((10, 1)), art_colour(106)), card.getpixel((10, 1)))
            self.assertTrue(close(card.getpixel((10, 628)), art_colour(469)), card.getpixel((10, 628)))
            # The four keep their pictures beside it.
            self.assertEqual(picture(port, 1, "张三")[0], 200)

            status, page = get(port, "/")
            self.assertEqual(status, 200)
            choices = re.findall(r'<input type="radio" name="id" value="(\d+)"[^>]*>([^<]*)</label>', page.decode())
            self.assertEqual(choices, [("1", "嫁给我吧"), ("2", "来娶我吧"), ("3", "我爱你"), ("4", "我喜欢你"),
                                       ("7", "七夕快乐")])
            status, page = get(port, "/?id=7&name=" + urllib.parse.quote("牛郎"))
            self.assertIn('value="7" checked', page.decode())
            self.assertIn("牛郎，七夕快乐", page.decode())
            status, metrics = get(port, "/metrics")
            self.assertIn("\nbiaobai_designs_loaded 5\n", metrics.decode())
            status, body = picture(port, 8, "牛郎")
            self.assertEqual(status, 400)
            self.assertIn("1, 2, 3, 4 or 7", body.decode())
        finally:
            self.assertEqual(service.stop(), 0)

        shutil.rmtree(folder)
        service = RunningService(BINARY, options=["--designs", self.directory])
        try:
            self.assertEqual(picture(service.port, 7, "牛郎")[0], 400)
            self.assertNotIn("七夕快乐", get(service.port, "/")[1].decode())
            self.assertIn("\nbiaobai_designs_loaded 4\n", get(service.port, "/metrics")[1].decode())
        finally:
            service.stop()


class BadFolderTest(DesignsDirectory):
    def test_each_kind_of_bad_folder_stops_the_start_and_the_check_naming_its_file(self):
        cases = [
            ("unknown key", lambda: self.add_fifth(FIFTH.replace("[text]", "outline = 2\n[text]")),
             "design.toml", 'line 6: unknown key "outline"'),
            ("art of the wrong size", lambda: self.add_fifth(art_size=(752, 288)),
             "art.png", "is 752x288, not 1504x576"),
            ("missing art", lambda: os.remove(os.path.join(self.add_fifth(), "art.png")),
             "art.png", "missing"),
            # Found by the start after the headers, when the pixels are read.
            ("art cut short", lambda: cut_short(os.path.join(self.add_fifth(), "art.png")),
             "art.png", "its pixels cannot be read"),
            ("box outside the picture", lambda: self.add_fifth(FIFTH.replace("[40, 20, 672, 248]", "[100, 20, 672, 248]")),
             "design.toml", 'line 7: "text.box" must lie inside the picture'),
            ("an id used twice", lambda: self.add_fifth(FIFTH.replace("id = 7", "id = 3")),
             "design.toml", "the id 3 is "),
        ]
        for what, spoil, file, fault in cases:
            with self.subTest(what):
                spoil()
                try:
                    named = os.path.join(self.directory, "7-tanabata", file)
                    checked = self.check()
                    self.assertEqual(checked.returncode, 1)
                    self.assertIn(f"bad design: {named}: {fault}", checked.stderr)
                    started = subprocess.run([BINARY, "--listen", "127.0.0.1:0", "--designs", self.directory],
                                             capture_output=True, text=True, timeout=60)
                    self.assertEqual(started.returncode, 3)
                    self.assertIn(f"bad design: {named}: {fault}", started.stderr)
                finally:
                    shutil.rmtree(os.path.join(self.directory, "7-tanabata"))


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    test_exit.main()
