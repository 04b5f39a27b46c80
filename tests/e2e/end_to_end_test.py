#!/usr/bin/env python3
"""The program as a person uses it, on a real X server with openbox, against a
picture server on loopback at the address compiled into this build.

Usage (under tests/support/with-xvfb.sh): end_to_end_test.py PATH-TO-PROGRAM PORT
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from support.geometry import BESIDE_BOX, BOX_CENTRE, GENERATE, SAVE  # noqa: E402
from support.names import NAMES  # noqa: E402
from support.picture_server import Answer, PictureServer  # noqa: E402
from support.pictures import jpeg, near, saved_pictures, wait_for_new_pictures  # noqa: E402
from support.x_session import XProgram  # noqa: E402
from support import test_exit  # noqa: E402

PROGRAM = os.path.abspath(sys.argv.pop(1))
PORT = int(sys.argv.pop(1))
PROGRAM_DIRECTORY = os.path.dirname(PROGRAM)

USER_AGENT = 'User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)'


RED, BLUE = jpeg((220, 20, 40)), jpeg((30, 60, 220))
HTML = b'<html><head><title>404</title></head><body>\xe6\x89\xbe\xe4\xb8\x8d\xe5\x88\xb0</body></html>'


class EndToEnd(unittest.TestCase):
    def setUp(self):
        self.server = PictureServer(PORT, default=Answer(RED))
        self.addCleanup(self.server.close)
        self.before = saved_pictures(PROGRAM_DIRECTORY)
        self.addCleanup(lambda: [os.remove(p) for p in saved_pictures(PROGRAM_DIRECTORY) - self.before])
        self.program = XProgram([PROGRAM], self.addCleanup)

    def new_pictures(self, count):
        """The pictures saved since the test began, once there are `count` of them."""
        return wait_for_new_pictures(PROGRAM_DIRECTORY, self.before, count)

    def test_request_targets_for_typed_names_and_chosen_templates(self):
        for count, name in enumerate(NAMES, start=1):
            with self.subTest(name=name.typed):
                self.program.choose_template(name.position)
                self.program.type_name(name.typed)
                self.program.click(GENERATE)
                request = self.server.wait_for_requests(count)[-1]
                self.assertEqual(request.request_line, f'GET {name.target()} HTTP/1.0')
                self.assertEqual(sorted(request.headers),
                                 sorted([f'Host: 127.0.0.1:{PORT}', USER_AGENT, 'Accept: */*']))

    def test_answers_show_in_the_box_and_failures_empty_it(self):
        background = self.program.pixel(BESIDE_BOX)
        shows = lambda colour: lambda pixel: near(pixel, colour)  # noqa: E731
        self.assertTrue(near(self.program.pixel(BOX_CENTRE), background))
        self.program.click(GENERATE)
        self.assertTrue(self.program.wait_for_pixel(BOX_CENTRE, shows((220, 20, 40))))

        self.server.answer_next(Answer(drop=True))
        self.program.click(GENERATE)
        self.assertTrue(self.program.wait_for_pixel(BOX_CENTRE, shows(background)))

        self.server.answer_next(Answer(RED), Answer(HTML, status='404 Not Found', content_type='text/html'))
        self.program.click(GENERATE)
        self.assertTrue(self.program.wait_for_pixel(BOX_CENTRE, shows((220, 20, 40))))
        self.program.click(GENERATE)
        self.assertTrue(self.program.wait_for_pixel(BOX_CENTRE, shows(background)))
        self.server.wait_for_requests(4)
        self.program.click(SAVE)
        saved = self.new_pictures(1)
        self.assertEqual(len(saved), 1)
        with open(saved[0], 'rb') as f:
            self.assertEqual(f.read(), HTML)

    def test_saves_write_the_bytes_unchanged(self):
        self.program.click(SAVE)
        saved = self.new_pictures(1)
        self.assertEqual(len(saved), 1)
        self.assertRegex(os.path.basename(saved[0]), r'^[1-9][0-9]{4,6}\.jpg$')
        self.assertEqual(os.path.getsize(saved[0]), 0)
        os.remove(saved[0])

        self.program.click(GENERATE)
        self.server.wait_for_requests(1)
        self.program.click(SAVE)
        self.program.click(SAVE)
        saved = self.new_pictures(2)
        self.assertEqual(len(saved), 2)
        for path in saved:
            with open(path, 'rb') as f:
                self.assertEqual(f.read(), RED)

    def test_second_click_during_a_slow_answer_runs_afterwards(self):
        self.server.answer_next(Answer(RED, delay=1.5), Answer(BLUE))
        self.program.click(GENERATE, wait=0.2)
        self.program.click(GENERATE, wait=0.2)
        first, second = self.server.wait_for_requests(2)
        self.assertEqual(first.target, second.target)
        self.assertGreaterEqual(second.received, first.answered)
        self.assertTrue(self.program.wait_for_pixel(BOX_CENTRE, lambda pixel: near(pixel, (30, 60, 220))))

    def test_close_during_a_fetch_waits_for_the_answer(self):
        self.server.answer_next(Answer(BLUE, delay=1.5))
        self.program.click(GENERATE, wait=0.2)
        self.program.click(SAVE, wait=0.1)   # queued behind the fetch
        self.program.key('Escape')          # queued behind the save
        self.assertEqual(self.program.process.wait(timeout=20), 0)
        saved = self.new_pictures(1)
        self.assertEqual(len(saved), 1)
        with open(saved[0], 'rb') as f:
            self.assertEqual(f.read(), BLUE)


if __name__ == '__main__':
    test_exit.main()
