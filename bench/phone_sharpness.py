#!/usr/bin/env python3
"""How sharp the name's strokes look on a phone at pixel ratio 3: headless
Chromium emulates a 360x740 screen, shows the page's own picture (the scale-2
source its srcset offers there) and then the same <img> given only the scale-1
picture, enlarged by the browser. For each, the median width of the name's
stroke edges: the 10-90 % ramp, in device pixels, of every edge along a row
through the name that steps by 80 grey levels or more.

  bench/phone_sharpness.py [BINARY] [FOLDER]

FOLDER, when given, keeps the screenshots. Builds nothing: run it after
`cmake --build --preset default`."""
import io
import os
import statistics
import sys
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
from PIL import Image  # noqa: E402
from support.browser import Browser  # noqa: E402
from support.service_runner import RunningService  # noqa: E402

NAMES = [("王小明", 1), ("欧阳娜娜", 2), ("Alice", 3), ("张三", 4)]
STEP = 80  # grey levels: a stroke's edge, not the backdrop's soft shading
PICTURE = "document.getElementById('picture')"


def edge_ramps(image):
    grey = image.convert("L")
    width, height = grey.size
    pixels = grey.load()
    ramps = []
    # The name's lines sit in the upper part of the text box.
    for y in range(int(height * 0.25), int(height * 0.55)):
        row = [pixels[x, y] for x in range(width)]
        x = 1
        while x < width - 1:
            if row[x] == row[x - 1]:
                x += 1
                continue
            sign = 1 if row[x] > row[x - 1] else -1
            start, end = x - 1, x
            while end + 1 < width and (row[end + 1] - row[end]) * sign > 0:
                end += 1
            if abs(row[end] - row[start]) >= STEP:
                ramps.append(abs(crossing(row, start, end, 0.9) - crossing(row, start, end, 0.1)))
            x = end + 1
    return ramps


def crossing(row, start, end, fraction):
    """Where, between start and end, the monotone run passes `fraction` of its step."""
    level = row[start] + fraction * (row[end] - row[start])
    for i in range(start, end):
        a, b = row[i], row[i + 1]
        if a != b and (a - level) * (b - level) <= 0:
            return i + (level - a) / (b - a)
    return end


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "default", "service",
                                                                "biaobai-service")
    folder = sys.argv[2] if len(sys.argv) > 2 else None
    service = RunningService(binary)
    browser = Browser()
    try:
        browser.set_viewport(360, 740, 3, True)
        driver = browser.driver
        for name, design in NAMES:
            query = urllib.parse.urlencode({"id": design, "name": name})
            driver.get(f"http://127.0.0.1:{service.port}/?{query}")
            browser.wait_for(f"const i = {PICTURE}; return i && i.complete && i.currentSrc.endsWith('&scale=2')")
            widths = {}
            for scale in (2, 1):
                if scale == 1:
                    driver.execute_script(f"const i = {PICTURE}; i.srcset = ''; i.src = i.src.replace('&scale=2', '')")
                    browser.wait_for(f"const i = {PICTURE}; return i.complete && i.naturalWidth > 0 && "
                                     "!i.currentSrc.includes('scale=2')")
                shot = Image.open(io.BytesIO(driver.find_element("id", "picture").screenshot_as_png))
                if folder:
                    shot.save(os.path.join(folder, f"phone-{design}-scale-{scale}.png"))
                widths[scale] = statistics.median(edge_ramps(shot))
            print(f"{name} (design {design}), {shot.size[0]} device pixels wide: edge ramp "
                  f"{widths[2]:.2f} px at scale 2, {widths[1]:.2f} px at scale 1 enlarged", flush=True)
    finally:
        browser.close()
        service.stop()


if __name__ == "__main__":
    main()
