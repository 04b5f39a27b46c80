#!/usr/bin/env python3
"""Typing a Chinese name through a pinyin input method (fcitx5) on a real X server
with openbox, as people type names: composition, candidates, commit, and the
window's keys while a composition is open.

Usage (under tests/support/with-xvfb.sh): input_method_test.py PATH-TO-PROGRAM PORT
"""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from support.input_method import InputMethod  # noqa: E402
from support.picture_server import PictureServer  # noqa: E402
from support.x_session import XProgram, xdotool  # noqa: E402
from support import test_exit  # noqa: E402

PROGRAM = os.path.abspath(sys.argv.pop(1))
PORT = int(sys.argv.pop(1))
TARGET = '/zb/hf/toutu.php?id=1&name='


def popen(args, environment=None, **options):
    return subprocess.Popen(args, env={**os.environ, **(environment or {})}, **options)


class PinyinOnX(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.im = InputMethod(popen)

    @classmethod
    def tearDownClass(cls):
        cls.im.close()

    def setUp(self):
        self.server = PictureServer(PORT)
        self.addCleanup(self.server.close)
        self.process = XProgram([PROGRAM], self.addCleanup, env={**os.environ, **self.im.environment()}).process
        time.sleep(0.2)
        self.im.activate()

    def keys(self, *keys):
        xdotool('key', '--delay', '100', *keys)
        time.sleep(0.4)

    def typed(self, text):
        xdotool('type', '--delay', '100', text)
        time.sleep(0.4)

    def generate(self, count):
        """Presses 生成 from 名字 and gives the name the request carried."""
        self.keys('Tab', 'Tab', 'space')
        target = self.server.wait_for_requests(count)[-1].target
        self.assertTrue(target.startswith(TARGET), target)
        return target[len(TARGET):]

    def no_command_ran(self):
        time.sleep(1)
        self.assertEqual(self.server.requests, [])
        self.assertIsNone(self.process.poll())

    def test_pinyin_and_space_give_the_name_the_request_carries(self):
        self.typed('zhangsan')
        self.keys('space')
        self.assertEqual(self.generate(1), '%E5%BC%A0%E4%B8%89')

    def test_escape_cancels_the_composition_then_closes(self):
        self.typed('zhangsan')
        self.keys('Escape')
        self.no_command_ran()
        self.assertEqual(self.generate(1), '')   # nothing was committed
        self.keys('Escape')
        self.assertEqual(self.process.wait(timeout=10), 0)

    def test_enter_and_tab_during_a_composition_run_no_command(self):
        self.typed('li')
        self.keys('Return')      # pinyin commits the letters as typed
        self.no_command_ran()
        self.typed('si')
        self.keys('Tab')
        self.no_command_ran()
        self.keys('Escape')      # cancels what may still be composed
        self.no_command_ran()
        name = self.generate(1)
        self.assertTrue(name.startswith('li'), name)


if __name__ == '__main__':
    test_exit.main()
