#!/usr/bin/env python3
"""The window at screen scales 1, 1.5 and 2 on a real X server with openbox: its
size, every control at its scaled place, a picture drawn into the box one to
one in device pixels, an icon large enough. Each run leaves a screenshot,
window-scale-<scale>.png, in the current directory for a person to look at.

Usage (under tests/support/with-xvfb.sh): screen_scale_test.py PATH-TO-PROGRAM PORT
"""
import io
import os
import re
import subprocess
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from support.geometry import BOX, CONTROLS, OUTER  # noqa: E402
from support.picture_server import Answer, PictureServer  # noqa: E402
from support.pictures import checkerboard  # noqa: E402
from support.x_session import XProgram, run  # noqa: E402
from support import test_exit  # noqa: E402

PROGRAM = os.path.abspath(sys.argv.pop(1))
PORT = int(sys.argv.pop(1))
NAME_BOX = CONTROLS['名字']


def set_xft_dpi(dpi):
    subprocess.run(['xrdb', '-merge'], input=f'Xft.dpi: {dpi}\n', check=True, text=True, timeout=30)


class ScreenScale(unittest.TestCase):
    def setUp(self):
        self.bmp, self.picture = checkerboard()
        self.server = PictureServer(PORT, default=Answer(self.bmp, content_type='image/bmp'))
        self.addCleanup(self.server.close)
        self.addCleanup(set_xft_dpi, 96)

    def start(self, environment):
        program = XProgram([PROGRAM], self.addCleanup, env={**os.environ, **environment})
        time.sleep(0.2)
        return program.window

    def client_geometry(self, window):
        info = run('xwininfo', '-id', window)
        return tuple(int(re.search(name + r':\s+(-?\d+)', info).group(1))
                     for name in ('Absolute upper-left X', 'Absolute upper-left Y', 'Width', 'Height'))

    def show_picture(self, window, scale):
        run('xdotool', 'key', '--delay', '80', 'Tab', 'Tab', 'space')
        self.server.wait_for_requests(1)
        x, y, _, _ = self.client_geometry(window)
        deadline = time.monotonic() + 15
        while True:
            shot = Image.open(io.BytesIO(subprocess.run(['import-im6.q16', '-window', 'root', 'png:-'],
                                                        check=True, capture_output=True).stdout)).convert('RGB')
            centre = shot.getpixel((x + round(200 * scale), y + round(80 * scale)))
            if centre != shot.getpixel((x + 4, y + 4)) or time.monotonic() > deadline:
                return shot, x, y
            time.sleep(0.2)

    def check_scale(self, scale, environment):
        window = self.start(environment)
        _, _, width, height = self.client_geometry(window)
        frame = [int(v) for v in re.findall(r'\d+', run('xprop', '-id', window, '_NET_FRAME_EXTENTS').split('=')[1])]
        # openbox draws the same frame at every scale; the outer size scales, to
        # the device pixel that the window's own pixels allow.
        outer = (width + frame[0] + frame[1], height + frame[2] + frame[3])
        self.assertLessEqual(abs(outer[0] - OUTER[0] * scale), 1, outer)
        self.assertLessEqual(abs(outer[1] - OUTER[1] * scale), 1, outer)

        shot, x, y = self.show_picture(window, scale)
        shot.crop((x - frame[0], y - frame[2], x + width + frame[1], y + height + frame[3])).save(
            f'window-scale-{scale}.png')
        background = shot.getpixel((x + 2, y + 2))
        # The picture fills its scaled box exactly: no gap inside its edges, nothing
        # drawn outside them.
        left, top = x + round(BOX[0] * scale), y + round(BOX[1] * scale)
        right, bottom = x + round((BOX[0] + BOX[2]) * scale), y + round((BOX[1] + BOX[3]) * scale)
        for inside in [(left, top), (right - 1, top), (left, bottom - 1), (right - 1, bottom - 1)]:
            with self.subTest(scale=scale, inside=inside):
                self.assertNotEqual(shot.getpixel(inside), background)
        for outside in [(left - 1, top + 20), (right, top + 20), (left + 20, top - 1), (left + 20, bottom)]:
            with self.subTest(scale=scale, outside=outside):
                self.assertEqual(shot.getpixel(outside), background)
        # The name box is white from its scaled left edge on.
        name_left = x + round((NAME_BOX[0] + 4) * scale)
        self.assertEqual(shot.getpixel((name_left, y + round((NAME_BOX[1] + NAME_BOX[3] / 2) * scale))),
                         (255, 255, 255))
        return window, shot, (left, top, right, bottom)

    def test_scale_1(self):
        self.check_scale(1, {})

    def test_scale_1_5(self):
        self.check_scale(1.5, {'QT_SCALE_FACTOR': '1.5'})

    def test_scale_2_draws_the_picture_one_to_one_and_a_large_icon(self):
        for name, environment in [('QT_SCALE_FACTOR', {'QT_SCALE_FACTOR': '2'}), ('Xft.dpi', {})]:
            with self.subTest(name):
                if name == 'Xft.dpi':
                    set_xft_dpi(192)
                window, shot, box = self.check_scale(2, environment)
                self.assertEqual(list(shot.crop(box).getdata()), list(self.picture.getdata()))
                # The icon has an image for the title bar and the task list at twice the size.
                icon = run('xprop', '-id', window, '-notype', '_NET_WM_ICON')
                sizes = [int(w) for w in re.findall(r'Icon \((\d+) x \d+\)', icon)]
                self.assertTrue(any(size >= 64 for size in sizes), sizes)


if __name__ == '__main__':
    test_exit.main()
