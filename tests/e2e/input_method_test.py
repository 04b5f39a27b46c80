#!/usr/bin/env python3
"""Typing a Chinese name through a pinyin input method (fcitx5) on a real X server
with openbox, as people type names: composition, candidates, commit, and the
window's keys while a composition is open. The scenarios are the ones the
Wayland session runs too (tests/support/window_scenarios.py).

Usage (under tests/support/with-xvfb.sh): input_method_test.py PATH-TO-PROGRAM PORT
"""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from support.input_method import InputMethod  # noqa: E402
from support.picture_server import PictureServer  # noqa: E402
from support.program import Text  # noqa: E402
from support.window_scenarios import PinyinScenarios  # noqa: E402
from support.x_session import XProgram, xdotool  # noqa: E402
from support import test_exit  # noqa: E402

PROGRAM = os.path.abspath(sys.argv.pop(1))
PORT = int(sys.argv.pop(1))


def popen(args, environment=None, **options):
    return subprocess.Popen(args, env={**os.environ, **(environment or {})}, **options)


class PinyinOnX(PinyinScenarios, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.im = InputMethod(popen)

    @classmethod
    def tearDownClass(cls):
        cls.im.close()

    def setUp(self):
        self.server = PictureServer(PORT)
        self.addCleanup(self.server.close)

    # The hooks of PinyinScenarios.
    def start_with_input_method(self):
        program = XProgram([PROGRAM], self.addCleanup, lines=True, env={**os.environ, **self.im.environment()})
        self.im.activate()   # returns once the window's input goes through pinyin
        return program

    def press(self, program, *keys):
        for key in keys:
            xdotool('type' if isinstance(key, Text) else 'key', '--delay', '100', key)


if __name__ == '__main__':
    test_exit.main()
