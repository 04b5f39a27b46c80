"""The service's web page in headless Chromium, against the real service on
loopback: generating, the picture's URL and bytes, saving, errors and 503 with
retry, sharing, the layout at phone and desktop widths, the form without
JavaScript, and (with axe-core) accessibility and keyboard order.

Usage: web_page_browser_test.py SERVICE_BINARY SCREENSHOT_DIR [AXE_JS] [unittest args]
Exits 77 (skipped) when Chromium or its driver is missing, and the accessibility
tests exit 77 when axe-core is missing."""
import base64
import io
import json
import os
import re
import sys
import time
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from PIL import Image  # noqa: E402

from support.service_runner import RunningService  # noqa: E402
from support.browser import Browser, FaultyProxy, missing_browser  # noqa: E402
from support.names import NAMES as WINDOW_NAMES  # noqa: E402
from support import test_exit  # noqa: E402

BINARY = None
SCREENSHOTS = None
AXE = None

# Names with what the window sends for them (tests/support/names.tsv): the page
# asks for the same URL.
NAMES = [(name.typed, name.position + 1, name.url) for name in WINDOW_NAMES if name.typed]
MESSAGES = {1: "嫁给我吧", 2: "来娶我吧", 3: "我爱你", 4: "我喜欢你"}

# The picture by its own address; 752 CSS pixels wide at either scale, as a
# "2x" source counts two of its pixels to one.
SHOWN_PICTURE = ("const image = document.getElementById('picture');"
                 "return image && image.complete && image.naturalWidth === 752 "
                 "&& image.currentSrc.includes('/zb/hf/toutu.php?')")
PICTURE_REQUESTS = ("return [...new Set(performance.getEntriesByType('resource').map(e => e.name)"
                    ".filter(n => n.includes('/zb/hf/toutu.php')))]")


# Stand-ins for what the browser offers, put in before the page's own script:
# a phone's share sheet that records the file it is given, or none at all.
WEB_SHARE = """
Object.defineProperty(navigator, 'canShare', {value: data => Boolean(data && data.files && data.files.length)});
Object.defineProperty(navigator, 'share', {value: data => new Promise(resolve => {
  const reader = new FileReader();
  reader.onload = () => { window.sharedFile = {name: data.files[0].name, type: data.files[0].type,
                                               dataUrl: reader.result}; resolve(); };
  reader.readAsDataURL(data.files[0]);
})});"""
NO_WEB_SHARE = """
Object.defineProperty(navigator, 'canShare', {value: undefined});
Object.defineProperty(navigator, 'share', {value: undefined});"""
NO_CLIPBOARD = NO_WEB_SHARE + "Object.defineProperty(navigator, 'clipboard', {value: undefined});"


def fetch(port, target):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{target}", timeout=30) as response:
        return response.read()


class PageTestCase(unittest.TestCase):
    # What the service starts with, and whether the browser runs the page's script.
    SERVICE_OPTIONS = ()
    JAVASCRIPT = True

    @classmethod
    def setUpClass(cls):
        cls.service = RunningService(BINARY, options=cls.SERVICE_OPTIONS)
        cls.port = cls.service.port
        cls.browser = Browser(javascript=cls.JAVASCRIPT)
        cls.driver = cls.browser.driver

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.service.stop()

    # width, height, device pixels to a CSS pixel, and whether a phone is emulated
    viewport = (1280, 800, 1, False)
    # a script put in before the page's own, or None
    stand_in = None

    def open_page(self, port=None):
        self.browser.set_viewport(*self.viewport)
        added = None
        if self.stand_in:
            added = self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": self.stand_in})
        try:
            self.driver.get(f"http://127.0.0.1:{port or self.port}/")
        finally:
            if added:
                self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                            {"identifier": added["identifier"]})
        self.browser.wait_for("return document.readyState === 'complete'")

    def choose(self, template):
        self.driver.execute_script(
            "document.querySelector(`input[name=id][value='${arguments[0]}']`).closest('label').click()", template)

    def type_name(self, name):
        # Typed as an input method commits text: WebDriver's keys reach only the
        # Basic Multilingual Plane.
        self.driver.execute_cdp_cmd("Input.insertText", {"text": name})

    def generate(self, name, template, press_enter=False):
        self.open_page()
        self.assertEqual(self.driver.execute_script("return document.activeElement.id"), "name")
        self.type_name(name)
        self.choose(template)
        if press_enter:
            self.driver.execute_script("document.getElementById('name').focus()")
            self.driver.switch_to.active_element.send_keys("\n")
        else:
            self.driver.find_element("id", "generate").click()
        self.browser.wait_for(SHOWN_PICTURE)

    def save(self):
        """Presses 保存 and gives the new file's name and bytes."""
        before = set(os.listdir(self.browser.downloads))
        self.driver.find_element("id", "save").click()
        deadline = time.monotonic() + 30
        while True:
            new = [n for n in set(os.listdir(self.browser.downloads)) - before if not n.endswith(".crdownload")]
            if new or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertEqual(len(new), 1, os.listdir(self.browser.downloads))
        with open(os.path.join(self.browser.downloads, new[0]), "rb") as saved:
            return new[0], saved.read()

    def share(self):
        """Presses 分享 and gives the status it ends with."""
        self.driver.find_element("id", "share").click()
        return self.browser.wait_for("const s = document.getElementById('status').textContent;"
                                     "return s.includes('分享') || s.includes('复制') ? s : ''")


class GenerateAndSave(PageTestCase):
    def test_the_page_asks_for_the_window_url_and_shows_its_bytes(self):
        for index, (name, template, encoded) in enumerate(NAMES):
            with self.subTest(name=name):
                self.generate(name, template, press_enter=index == 1)
                target = f"/zb/hf/toutu.php?id={template}&name={encoded}"
                self.assertEqual(self.driver.execute_script(PICTURE_REQUESTS),
                                 [f"http://127.0.0.1:{self.port}{target}"])
                self.assertEqual(self.driver.execute_script("return document.getElementById('picture').currentSrc"),
                                 f"http://127.0.0.1:{self.port}{target}")
                # The picture shown is the one 保存 saves.
                self.assertEqual(self.save()[1], fetch(self.port, target))
                alt = self.driver.find_element("id", "picture").get_attribute("alt")
                self.assertIn(MESSAGES[template], alt)
                self.assertIn(name.split(" ")[0], alt)
                self.assertEqual(self.driver.find_element("id", "message").text, "")

    def test_the_name_field_takes_as_many_characters_as_a_picture_shows(self):
        for character in ["a", "张", "😀"]:
            with self.subTest(character=character):
                self.open_page()
                self.type_name(character * 130)
                value = self.driver.execute_script("return document.getElementById('name').value")
                self.assertEqual(value, character * 120)

    def test_save_downloads_the_bytes_under_a_random_number_name(self):
        self.generate("张三", 3)
        served = fetch(self.port, "/zb/hf/toutu.php?id=3&name=%E5%BC%A0%E4%B8%89")
        names = set()
        for _ in range(2):
            name, saved = self.save()
            match = re.fullmatch(r"(\d+)\.jpg", name)
            self.assertTrue(match, name)
            self.assertTrue(10000 <= int(match.group(1)) <= 9999999)
            self.assertEqual(saved, served)
            names.add(name)
        self.assertEqual(len(names), 2)
        self.assertIn(name, self.driver.find_element("id", "status").text)

    def test_share_hands_the_bytes_shown_to_the_share_sheet(self):
        self.stand_in = WEB_SHARE
        self.generate("张三", 3)
        self.assertEqual(self.share(), "已分享图片。")
        shared = self.driver.execute_script("return window.sharedFile")
        self.assertRegex(shared["name"], r"^\d{5,7}\.jpg$")
        self.assertEqual(shared["type"], "image/jpeg")
        header, _, data = shared["dataUrl"].partition(",")
        self.assertEqual(header, "data:image/jpeg;base64")
        self.assertEqual(base64.b64decode(data), fetch(self.port, "/zb/hf/toutu.php?id=3&name=%E5%BC%A0%E4%B8%89"))

    def test_share_without_a_share_sheet_copies_the_picture(self):
        self.stand_in = NO_WEB_SHARE
        self.generate("张三", 3)
        origin = f"http://127.0.0.1:{self.port}"
        self.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": origin, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        self.assertEqual(self.share(), "图片已复制，可以粘贴到聊天里。")
        size = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            navigator.clipboard.read().then(async items => {
              const blob = await items[0].getType('image/png');
              const bitmap = await createImageBitmap(blob);
              done([bitmap.width, bitmap.height]);
            }).catch(error => done(String(error)));""")
        self.assertEqual(size, [752, 288])

    def test_share_without_share_sheet_or_clipboard_shows_the_pictures_address(self):
        self.stand_in = NO_CLIPBOARD
        self.generate("张三", 3)
        self.assertEqual(self.share(),
                         f"复制这个链接来分享：http://127.0.0.1:{self.port}/zb/hf/toutu.php?id=3&name=%E5%BC%A0%E4%B8%89")

    def test_fits_phone_and_desktop_widths_without_sideways_scrolling(self):
        self.generate("欧阳娜娜 😀 Tom", 2)
        for width, height in [(320, 640), (1280, 800)]:
            with self.subTest(width=width):
                self.browser.set_viewport(width, height)
                self.browser.wait_for(f"return window.innerWidth === {width}")
                self.assertLessEqual(
                    self.driver.execute_script("return document.documentElement.scrollWidth"), width)
                box = self.driver.execute_script(
                    "const r = document.getElementById('picture').getBoundingClientRect(); return [r.width, r.height]")
                self.assertAlmostEqual(box[0] / box[1], 752 / 288, delta=0.02)
                self.assertTrue(self.driver.save_screenshot(os.path.join(SCREENSHOTS, f"web-page-{width}.png")))


class OnPhones(PageTestCase):
    """A 360×740 phone, emulated at one and at three device pixels to a CSS pixel."""
    PHONES = [(1, ""), (3, "&scale=2")]

    def test_the_picture_comes_at_the_scale_the_screen_asks_for_and_is_saved_and_shared_as_shown(self):
        target = "/zb/hf/toutu.php?id=2&name=%E6%AC%A7%E9%98%B3%E5%A8%9C%E5%A8%9C"
        self.stand_in = WEB_SHARE
        for ratio, scale in self.PHONES:
            with self.subTest(ratio=ratio):
                self.viewport = (360, 740, ratio, True)
                self.generate("欧阳娜娜", 2)
                self.assertEqual(self.driver.execute_script("return window.devicePixelRatio"), ratio)
                shown = self.driver.execute_script("return document.getElementById('picture').currentSrc")
                self.assertEqual(shown, f"http://127.0.0.1:{self.port}{target}{scale}")
                served = fetch(self.port, target + scale)
                self.assertEqual(Image.open(io.BytesIO(served)).size, (752 * (1 + bool(scale)), 288 * (1 + bool(scale))))
                self.assertEqual(self.save()[1], served)
                self.assertEqual(self.share(), "已分享图片。")
                data = self.driver.execute_script("return window.sharedFile.dataUrl").partition(",")[2]
                self.assertEqual(base64.b64decode(data), served)
                self.assertTrue(self.driver.save_screenshot(os.path.join(SCREENSHOTS, f"web-page-phone-{ratio}x.png")))


class ServiceTrouble(PageTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.proxy = FaultyProxy(cls.port)

    @classmethod
    def tearDownClass(cls):
        cls.proxy.stop()
        super().tearDownClass()

    def generate_through_proxy(self, name):
        self.open_page(self.proxy.port)
        self.type_name(name)
        self.driver.find_element("id", "generate").click()

    def test_a_busy_service_gives_a_message_and_a_retry_after_retry_after(self):
        # Each failed <img> is asked again by fetch, for its status and Retry-After.
        self.proxy.fail_pictures([(503, {"Retry-After": "1"})] * 2 + [(503, {"Retry-After": "2"})] * 2)
        self.generate_through_proxy("李雷")
        message = self.browser.wait_for("return document.getElementById('message').textContent")
        self.assertIn("图片服务正忙", message)
        self.assertIsNone(self.driver.execute_script("return document.getElementById('picture')"))
        self.browser.wait_for("return document.getElementById('message').textContent.includes('2 秒')", 10)
        self.browser.wait_for(SHOWN_PICTURE, 20)
        self.assertEqual(self.driver.find_element("id", "message").text, "")
        self.assertEqual(self.driver.execute_script("return document.getElementById('picture').currentSrc"),
                         f"http://127.0.0.1:{self.proxy.port}/zb/hf/toutu.php?id=1&name=%E6%9D%8E%E9%9B%B7")
        times = self.proxy.picture_times
        self.assertEqual(len(times), 5)
        # Each retry waited for its Retry-After.
        self.assertGreaterEqual(times[2] - times[1], 0.9)
        self.assertGreaterEqual(times[4] - times[3], 1.9)

    def test_an_error_answer_gives_a_message_not_a_broken_picture(self):
        self.proxy.fail_pictures([(500, {})] * 2)
        self.generate_through_proxy("韩梅梅")
        message = self.browser.wait_for("return document.getElementById('message').textContent")
        self.assertIn("500", message)
        self.assertIsNone(self.driver.execute_script("return document.getElementById('picture')"))
        self.assertFalse(self.driver.find_element("id", "save").is_displayed())


class WithoutJavaScript(PageTestCase):
    JAVASCRIPT = False

    def test_the_form_comes_back_with_the_picture(self):
        port = self.service.port
        self.driver.get(f"http://127.0.0.1:{port}/")
        field = self.driver.find_element("id", "name")
        field.send_keys("张 三_!")
        self.driver.find_element("css selector", "input[name=id][value='3']").click()
        self.driver.find_element("id", "generate").click()
        self.browser.wait_for("const i = document.getElementById('picture'); return i && i.complete "
                              "&& i.naturalWidth === 752")
        image = self.driver.find_element("id", "picture")
        target = "/zb/hf/toutu.php?id=3&name=%E5%BC%A0%20%E4%B8%89%5F%21"
        self.assertEqual(image.get_attribute("src"), f"http://127.0.0.1:{port}{target}")
        self.assertIn("张 三_!，我爱你", image.get_attribute("alt"))
        self.assertEqual(image.get_attribute("srcset"),
                         f"{target} 1x, {target}&scale=2 2x")
        # The form keeps what was asked for.
        self.assertEqual(self.driver.find_element("id", "name").get_attribute("value"), "张 三_!")
        self.assertTrue(self.driver.find_element("css selector", "input[name=id][value='3']").is_selected())

    def test_names_outside_the_basic_plane_and_as_many_characters_as_with_script(self):
        port = self.service.port
        # Typed as an input method commits text; maxlength counts UTF-16 units,
        # two for each of these characters.
        for typed, kept in [("𠀀😀", "𠀀😀"), ("😀" * 130, "😀" * 120), ("张" * 250, "张" * 120)]:
            with self.subTest(typed=typed[:2], length=len(typed)):
                self.driver.get(f"http://127.0.0.1:{port}/")
                self.driver.find_element("id", "name").click()
                self.driver.execute_cdp_cmd("Input.insertText", {"text": typed})
                self.driver.find_element("id", "generate").click()
                self.browser.wait_for("const i = document.getElementById('picture'); return i && i.complete "
                                      "&& i.naturalWidth === 752")
                image = self.driver.find_element("id", "picture")
                encoded = "".join(f"%{byte:02X}" for byte in kept.encode())
                self.assertEqual(image.get_attribute("src"),
                                 f"http://127.0.0.1:{port}/zb/hf/toutu.php?id=1&name={encoded}")
                self.assertIn(kept + "，嫁给我吧", image.get_attribute("alt"))
                self.assertEqual(self.driver.find_element("id", "name").get_attribute("value"), kept)


class LinkPreviews(PageTestCase):
    """The tags chats and social sites read from a link to the page: the card
    of its picture, made for their 1.91:1 previews."""
    PUBLIC = "https://biaobai.example/greetings"
    NAME = "\"O'Neil\" <b>&amp; 😀"
    TAGS = ("return Object.fromEntries([...document.querySelectorAll('meta[property], meta[name^=twitter]')]"
            ".map(m => [m.getAttribute('property') || m.name, m.content]))")

    SERVICE_OPTIONS = ("--public-url", PUBLIC + "/")

    # The page's service knows its public address; a second one does not.
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.public = cls.service
        cls.private = RunningService(BINARY)

    @classmethod
    def tearDownClass(cls):
        cls.private.stop()
        super().tearDownClass()

    def tags(self, service, name, template):
        query = urllib.parse.urlencode({"name": name, "id": template})
        self.driver.get(f"http://127.0.0.1:{service.port}/?{query}")
        self.browser.wait_for("return document.readyState === 'complete'")
        return self.driver.execute_script(self.TAGS)

    def test_a_page_with_a_name_carries_absolute_tags_with_the_name_escaped(self):
        tags = self.tags(self.public, self.NAME, 4)
        encoded = "".join(c if c.isascii() and (c.isalnum() or c in "-.") else
                          "".join(f"%{b:02X}" for b in c.encode()) for c in self.NAME)
        card = f"/zb/hf/toutu.php?id=4&name={encoded}&card=1"
        self.assertEqual(tags, {
            "og:type": "website",
            "og:title": self.NAME + "，我喜欢你",
            "og:description": "写上名字，选好内容，生成一张表白图片。",
            "og:url": f"{self.PUBLIC}/?id=4&name={encoded}",
            "og:image": self.PUBLIC + card,
            "og:image:type": "image/jpeg",
            "og:image:width": "1200",
            "og:image:height": "630",
            "og:image:alt": f"写着“{self.NAME}，我喜欢你”的表白图片",
            "twitter:card": "summary_large_image",
        })
        # The name stayed in its attributes: nothing of it became markup.
        self.assertIsNone(self.driver.execute_script("return document.querySelector('head b, body b')"))
        # The image named is the card the service draws, of the size the tags give.
        image = Image.open(io.BytesIO(fetch(self.public.port, card)))
        self.assertEqual((image.format, image.size), ("JPEG", (1200, 630)))

    def test_the_empty_form_carries_the_first_greetings_card(self):
        self.driver.get(f"http://127.0.0.1:{self.public.port}/")
        self.browser.wait_for("return document.readyState === 'complete'")
        tags = self.driver.execute_script(self.TAGS)
        card = "/zb/hf/toutu.php?id=1&name=&card=1"
        self.assertEqual(tags, {
            "og:type": "website",
            "og:title": self.driver.title,
            "og:description": "写上名字，选好内容，生成一张表白图片。",
            "og:url": self.PUBLIC + "/",
            "og:image": self.PUBLIC + card,
            "og:image:type": "image/jpeg",
            "og:image:width": "1200",
            "og:image:height": "630",
            "og:image:alt": "写着“嫁给我吧”的表白图片",
            "twitter:card": "summary_large_image",
        })
        image = Image.open(io.BytesIO(fetch(self.public.port, card)))
        self.assertEqual((image.format, image.size), ("JPEG", (1200, 630)))

    def test_without_a_public_address_there_is_no_picture_and_no_host_is_taken(self):
        tags = self.tags(self.private, "张三", 3)
        self.assertEqual(tags["og:title"], "张三，我爱你")
        self.assertEqual(sorted(tags), ["og:description", "og:title", "og:type"])
        # A Host header of the client's choosing never becomes an address.
        page = urllib.request.urlopen(urllib.request.Request(
            f"http://127.0.0.1:{self.private.port}/?name=a&id=1", headers={"Host": "evil.example"}), timeout=30).read()
        self.assertNotIn(b"evil.example", page)
        # Nor on the empty form, which is the same for every visitor.
        self.driver.get(f"http://127.0.0.1:{self.private.port}/")
        self.assertEqual(sorted(self.driver.execute_script(self.TAGS)), ["og:description", "og:title", "og:type"])


class AddToHomeScreen(PageTestCase):
    def test_the_manifest_parses_and_names_the_programs_icons(self):
        self.open_page()
        manifest = self.driver.execute_cdp_cmd("Page.getAppManifest", {})
        self.assertEqual(manifest["errors"], [])
        data = json.loads(manifest["data"])
        self.assertEqual((data["name"], data["display"], data["start_url"]), ("表白", "standalone", "/"))
        self.assertEqual(data["theme_color"], self.driver.execute_script(
            "return document.querySelector('meta[name=theme-color]').content"))
        sizes = []
        for icon in data["icons"]:
            with self.subTest(icon=icon["src"]):
                picture = Image.open(io.BytesIO(fetch(self.port, icon["src"])))
                self.assertEqual((picture.format, f"{picture.width}x{picture.height}"), ("PNG", icon["sizes"]))
                # The heart of the program's icon, red in the middle, clear in the corners.
                self.assertEqual(picture.convert("RGBA").getpixel((picture.width // 2, picture.height // 2))[3], 255)
                self.assertEqual(picture.convert("RGBA").getpixel((0, 0))[3], 0)
                sizes.append(picture.width)
        self.assertIn(512, sizes)


class Accessibility(PageTestCase):
    def test_axe_finds_no_violations_before_and_after_generating(self):
        with open(AXE, encoding="utf-8") as source:
            axe = source.read()
        run_axe = """
            const done = arguments[arguments.length - 1];
            axe.run(document, {resultTypes: ['violations']}).then(r => done([r.passes.length, r.violations.map(
              v => v.id + ': ' + v.help + ' at ' + v.nodes.map(n => n.target.join(' ')).join(', '))]));"""
        for width, height, ratio in [(320, 640, 1), (360, 740, 3), (1280, 800, 1)]:
            for generated in (False, True):
                with self.subTest(width=width, ratio=ratio, generated=generated):
                    self.viewport = (width, height, ratio, ratio > 1)
                    if generated:
                        self.generate("张三", 3)
                    else:
                        self.open_page()
                    # Through DevTools, which the page's CSP does not govern.
                    self.driver.execute_script(axe)
                    passed, violations = self.driver.execute_async_script(run_axe)
                    self.assertEqual(violations, [])
                    self.assertGreater(passed, 10)  # the rules did run

    def test_every_control_is_reached_by_tab_in_order(self):
        self.generate("张三", 3)
        self.driver.execute_script("document.getElementById('name').focus()")
        order = [self.driver.execute_script("return document.activeElement.id || document.activeElement.value")]
        for _ in range(4):
            self.driver.switch_to.active_element.send_keys("\t")
            order.append(self.driver.execute_script(
                "return document.activeElement.id || document.activeElement.value"))
        # The checked message is the group's one stop; arrows move within it.
        self.assertEqual(order, ["name", "3", "generate", "save", "share"])
        self.driver.execute_script("document.querySelector('input[value=\"3\"]').focus()")
        self.driver.switch_to.active_element.send_keys("\ue014")  # right arrow
        self.assertEqual(self.driver.execute_script("return document.activeElement.value"), "4")
        self.assertTrue(self.driver.find_element("css selector", "input[name=id][value='4']").is_selected())


def main():
    global BINARY, SCREENSHOTS, AXE
    BINARY = sys.argv.pop(1)
    SCREENSHOTS = sys.argv.pop(1)
    accessibility = len(sys.argv) > 1 and sys.argv[1] == "--accessibility"
    if accessibility:
        sys.argv.pop(1)
        AXE = sys.argv.pop(1)
    missing = missing_browser()
    if missing:
        print(f"SKIPPED: {missing} is not installed (Debian: chromium, chromium-driver)")
        sys.exit(77)
    os.makedirs(SCREENSHOTS, exist_ok=True)
    loader = unittest.defaultTestLoader
    if accessibility:
        if not os.path.exists(AXE):
            print(f"SKIPPED: axe-core is not installed at {AXE}: the npm install of the test set-up failed")
            sys.exit(77)
        suite = loader.loadTestsFromTestCase(Accessibility)
    else:
        suite = unittest.TestSuite(loader.loadTestsFromTestCase(case)
                                   for case in (GenerateAndSave, OnPhones, ServiceTrouble, WithoutJavaScript,
                                                LinkPreviews, AddToHomeScreen))
    test_exit.run(suite)


if __name__ == "__main__":
    main()
