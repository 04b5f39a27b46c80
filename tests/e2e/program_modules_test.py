#!/usr/bin/env python3
"""The program's modules (the HTTP fetch and the picture decoders) as an installed
program finds them, and the program without them: its window still starts, since
it needs neither before the first picture, and the first generate ends it with a
fatal error that names the missing module.

Usage (under tests/support/with-xvfb.sh):
  program_modules_test.py PATH-TO-PROGRAM PORT MODULES-DIR INSTALLED-MODULES-DIR
INSTALLED-MODULES-DIR is where the modules lie relative to an installed program.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from support.geometry import BOX, BOX_CENTRE, GENERATE  # noqa: E402
from support.picture_server import Answer, PictureServer  # noqa: E402
from support.pictures import RED_COLOUR, jpeg, near  # noqa: E402
from support.x_session import XProgram  # noqa: E402
from support import test_exit  # noqa: E402

PROGRAM = os.path.abspath(sys.argv.pop(1))
PORT = int(sys.argv.pop(1))
MODULES = os.path.abspath(sys.argv.pop(1))
INSTALLED_MODULES = sys.argv.pop(1)

RED = jpeg(RED_COLOUR, size=BOX[2:])


class ProgramModules(unittest.TestCase):
    def setUp(self):
        self.server = PictureServer(PORT, default=Answer(RED))
        self.addCleanup(self.server.close)
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root, True)
        self.bin = os.path.join(self.root, 'bin')
        os.mkdir(self.bin)
        shutil.copy(PROGRAM, self.bin)

    def start(self, **kwargs):
        return XProgram([os.path.join(self.bin, os.path.basename(PROGRAM))], self.addCleanup, **kwargs)

    def test_an_installed_program_finds_its_modules_beside_it(self):
        installed = os.path.normpath(os.path.join(self.bin, INSTALLED_MODULES))
        os.makedirs(installed)
        for name in os.listdir(MODULES):
            shutil.copy(os.path.join(MODULES, name), installed)
        program = self.start()
        program.click(GENERATE)
        self.assertTrue(program.wait_for_pixel(BOX_CENTRE, lambda pixel: near(pixel, RED_COLOUR)))

    def test_without_its_modules_the_window_starts_and_the_first_fetch_is_fatal(self):
        program = self.start(stderr=subprocess.PIPE)
        program.click(GENERATE)
        self.assertEqual(program.process.wait(timeout=20), 255)
        self.assertIn(b'fatal error: biaobai-http.so cannot be loaded', program.process.stderr.read())


if __name__ == '__main__':
    test_exit.main()
