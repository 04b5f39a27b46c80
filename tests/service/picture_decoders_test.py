"""The service's pictures, progressive JPEGs of five scans without restart markers,
put together from the backdrop's coded blocks and the text's with each design's
own Huffman tables, as Pillow and Chromium read them: both decode the whole
picture, and they agree with each other to within the rounding of their own
inverse DCTs."""
import base64
import io
import os
import sys
import unittest
import urllib.parse
import urllib.request

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support.service_runner import RunningService  # noqa: E402
from support import test_exit  # noqa: E402

BINARY = None


class PictureDecodersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = RunningService(BINARY, threads=1)
        cls.pictures = []
        for template, name in [(1, "李雷 & 韩梅梅"), (2, "王😀𠀀䶮 Zoë"), (3, "诸葛亮司马懿曹操刘备孙权"), (4, "")]:
            url = (f"http://127.0.0.1:{cls.service.port}/zb/hf/toutu.php?id={template}&name="
                   + urllib.parse.quote(name))
            with urllib.request.urlopen(url, timeout=30) as answer:
                cls.pictures.append(answer.read())

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def test_the_pictures_are_five_progressive_scans_and_pillow_reads_them_whole(self):
        for jpeg in self.pictures:
            header = jpeg[:jpeg.index(b"\xff\xda")]
            self.assertIn(b"\xff\xc2", header)  # progressive, Huffman-coded
            self.assertNotIn(b"\xff\xdd", jpeg)  # no restart interval
            self.assertEqual(jpeg.count(b"\xff\xda"), 5)  # DC; Y 1-5, 6-63; Cb; Cr
            picture = Image.open(io.BytesIO(jpeg))
            picture.load()  # raises on a broken scan
            self.assertEqual(picture.size, (752, 288))
            self.assertEqual(picture.mode, "RGB")

    def test_chromium_reads_them_as_pillow_does(self):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        options = webdriver.ChromeOptions()
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         "--force-color-profile=srgb"):
            options.add_argument(argument)
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        try:
            for jpeg in self.pictures:
                source = "data:image/jpeg;base64," + base64.b64encode(jpeg).decode()
                pixels = driver.execute_async_script("""
                    const done = arguments[arguments.length - 1];
                    const image = new Image();
                    image.onload = () => {
                        const canvas = document.createElement('canvas');
                        canvas.width = image.naturalWidth;
                        canvas.height = image.naturalHeight;
                        const context = canvas.getContext('2d');
                        context.drawImage(image, 0, 0);
                        const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
                        done([canvas.width, canvas.height, Array.from(data.filter((_, i) => i % 4 != 3))]);
                    };
                    image.onerror = () => done(null);
                    image.src = arguments[0];""", source)
                self.assertIsNotNone(pixels, "Chromium could not decode the picture")
                width, height, rgb = pixels
                self.assertEqual((width, height), (752, 288))
                expected = Image.open(io.BytesIO(jpeg)).convert("RGB").tobytes()
                differences = [abs(a - b) for a, b in zip(rgb, expected)]
                self.assertLessEqual(max(differences), 8)
                self.assertLess(sum(differences) / len(differences), 1.0)
        finally:
            driver.quit()


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    test_exit.main()
