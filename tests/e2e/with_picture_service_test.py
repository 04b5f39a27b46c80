#!/usr/bin/env python3
"""The program as built for users, against the bundled picture service at the
address compiled into it: type a Chinese name, choose a template, see the
picture, save it.

Usage (under tests/support/with-xvfb.sh):
  with_picture_service_test.py PATH-TO-biaobai PATH-TO-biaobai-service HOST:PORT
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from support.greeting_scenario import make_and_save_a_greeting  # noqa: E402
from support.pictures import saved_pictures  # noqa: E402
from support.ports import describe_taken, port_is_free  # noqa: E402
from support.service_runner import RunningService  # noqa: E402
from support.x_session import XProgram  # noqa: E402
from support import test_exit  # noqa: E402

PROGRAM, SERVICE, ADDRESS = sys.argv[1:4]
del sys.argv[1:4]
HOST, PORT = ADDRESS.rsplit(':', 1)


class WithPictureService(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The program as users get it asks the address users' services listen on;
        # on a machine that runs one, the test stands aside.
        if HOST not in ('127.0.0.1', 'localhost'):
            raise unittest.SkipTest(f'{ADDRESS} is not a loopback address')
        if not port_is_free(int(PORT)):
            raise unittest.SkipTest(describe_taken(int(PORT)))
        cls.service = RunningService(SERVICE, port=int(PORT))

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def test_a_person_makes_and_saves_a_picture(self):
        directory = os.path.dirname(os.path.abspath(PROGRAM))
        before = saved_pictures(directory)
        self.addCleanup(lambda: [os.remove(p) for p in saved_pictures(directory) - before])
        program = XProgram([PROGRAM], self.addCleanup)
        make_and_save_a_greeting(self, program, directory, ADDRESS, before)
        program.key('Escape')
        self.assertEqual(program.process.wait(timeout=10), 0)


if __name__ == '__main__':
    test_exit.main()
