"""The service's web page in headless Chromium, against the real service on
loopback: generating, the picture's URL and bytes, saving, errors and 503 with
retry, sharing, the layout at phone and desktop widths, the form without
JavaScript, and (with axe-core) accessibility and keyboard order.

Usage: web_page_browser_test.py SERVICE_BINARY SCREENSHOT_DIR [AXE_JS] [unittest args]
Exits 77 (skipped) when Chromium or its driver is missing, and the accessibility
tests exit 77 when axe-core is missing."""
import os
import re
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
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

SHOWN_PICTURE = ("const image = document.getElementById('picture');"
                 "return image && image.complete && image.naturalWidth === 752 && image.src.startsWith('blob:')")
PICTURE_REQUESTS = ("return performance.getEntriesByType('resource').map(e => e.name)"
                    ".filter(n => n.includes('/zb/hf/toutu.php'))")


def fetch(port, target):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{target}", timeout=30) as response:
        return response.read()


class PageTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = RunningService(BINARY)
        cls.port = cls.service.port
        cls.browser = Browser()
        cls.driver = cls.browser.driver

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.service.stop()

    def open_page(self, port=None):
        self.browser.set_viewport(1280, 800)
        self.driver.get(f"http://127.0.0.1:{port or self.port}/")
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


class GenerateAndSave(PageTestCase):
    def test_the_page_asks_for_the_window_url_and_shows_its_bytes(self):
        for index, (name, template, encoded) in enumerate(NAMES):
            with self.subTest(name=name):
                self.generate(name, template, press_enter=index == 1)
                target = f"/zb/hf/toutu.php?id={template}&name={encoded}"
                self.assertEqual(self.driver.execute_script(PICTURE_REQUESTS),
                                 [f"http://127.0.0.1:{self.port}{target}"])
                # The picture shown is the one 保存 saves: the page's CSP keeps
                # even a test's script from reading it back another way.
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

    def test_share_copies_the_picture_or_says_what_it_did(self):
        self.generate("张三", 3)
        origin = f"http://127.0.0.1:{self.port}"
        self.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": origin, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        self.driver.find_element("id", "share").click()
        status = self.browser.wait_for("return document.getElementById('status').textContent.includes('复制') "
                                       "&& document.getElementById('status').textContent")
        if "图片已复制" in status:
            size = self.driver.execute_async_script("""
                const done = arguments[arguments.length - 1];
                navigator.clipboard.read().then(async items => {
                  const blob = await items[0].getType('image/png');
                  const bitmap = await createImageBitmap(blob);
                  done([bitmap.width, bitmap.height]);
                }).catch(error => done(String(error)));""")
            self.assertEqual(size, [752, 288])
        else:
            self.assertIn(f"{origin}/zb/hf/toutu.php?id=3&name=%E5%BC%A0%E4%B8%89", status)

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
        self.proxy.fail_pictures([(503, {"Retry-After": "1"}), (503, {"Retry-After": "2"})])
        self.generate_through_proxy("李雷")
        message = self.browser.wait_for("return document.getElementById('message').textContent")
        self.assertIn("图片服务正忙", message)
        self.assertIsNone(self.driver.execute_script("return document.getElementById('picture')"))
        self.browser.wait_for("return document.getElementById('message').textContent.includes('2 秒')", 10)
        self.browser.wait_for(SHOWN_PICTURE, 20)
        self.assertEqual(self.driver.find_element("id", "message").text, "")
        times = self.proxy.picture_times
        self.assertEqual(len(times), 3)
        # Each retry waited for its Retry-After.
        self.assertGreaterEqual(times[1] - times[0], 0.9)
        self.assertGreaterEqual(times[2] - times[1], 1.9)

    def test_an_error_answer_gives_a_message_not_a_broken_picture(self):
        self.proxy.fail_pictures([(500, {})])
        self.generate_through_proxy("韩梅梅")
        message = self.browser.wait_for("return document.getElementById('message').textContent")
        self.assertIn("500", message)
        self.assertIsNone(self.driver.execute_script("return document.getElementById('picture')"))
        self.assertFalse(self.driver.find_element("id", "save").is_displayed())


class WithoutJavaScript(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = RunningService(BINARY)
        cls.browser = Browser(javascript=False)
        cls.driver = cls.browser.driver

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.service.stop()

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
        # The form keeps what was asked for.
        self.assertEqual(self.driver.find_element("id", "name").get_attribute("value"), "张 三_!")
        self.assertTrue(self.driver.find_element("css selector", "input[name=id][value='3']").is_selected())


class Accessibility(PageTestCase):
    def test_axe_finds_no_violations_before_and_after_generating(self):
        with open(AXE, encoding="utf-8") as source:
            axe = source.read()
        run_axe = """
            const done = arguments[arguments.length - 1];
            axe.run(document, {resultTypes: ['violations']}).then(r => done([r.passes.length, r.violations.map(
              v => v.id + ': ' + v.help + ' at ' + v.nodes.map(n => n.target.join(' ')).join(', '))]));"""
        for width, height in [(320, 640), (1280, 800)]:
            for generated in (False, True):
                with self.subTest(width=width, generated=generated):
                    if generated:
                        self.generate("张三", 3)
                    else:
                        self.open_page()
                    self.browser.set_viewport(width, height)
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
                                   for case in (GenerateAndSave, ServiceTrouble, WithoutJavaScript))
    test_exit.run(suite)


if __name__ == "__main__":
    main()
