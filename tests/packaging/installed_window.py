#!/usr/bin/env python3
"""The installed window as a person uses it, started the way the menu starts it
(the desktop entry's Exec line) as an ordinary user with a home of their own:
type a name, generate, see the picture, save, find the file in the pictures
folder; root's saves go to root's pictures folder too, not beside the program
in /usr/bin; and the installed program loads modules from its installed folder
only. Runs as root under tests/support/with-xvfb.sh; the installed picture
service must already listen on ADDRESS.

Usage: installed_window.py USER HOME ADDRESS SCREENSHOT
"""
import glob
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support.geometry import GENERATE, SAVE  # noqa: E402
from support.greeting_scenario import make_and_save_a_greeting  # noqa: E402
from support.pictures import saved_pictures, wait_for_new_pictures  # noqa: E402
from support.x_session import XProgram  # noqa: E402

USER, HOME, ADDRESS, SCREENSHOT = sys.argv[1:5]
del sys.argv[1:5]
DESKTOP_ENTRY = "/usr/share/applications/io.biaobai.Biaobai.desktop"


def menu_command():
    with open(DESKTOP_ENTRY, encoding="utf-8") as f:
        for line in f:
            if line.startswith("Exec="):
                return line[len("Exec="):].split()
    raise AssertionError("the desktop entry has no Exec line")


class InstalledProgram(XProgram):
    """Started as USER in a clean environment; setpriv and env exec the program,
    so the process id stays the window's."""

    def start(self, command, user_name=USER, home=HOME, **options):
        user = pwd.getpwnam(user_name)
        runtime = os.path.join(home, ".runtime")  # a login would have /run/user/UID
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        os.chown(runtime, user.pw_uid, user.pw_gid)
        environment = [f"HOME={home}", f"USER={user_name}", "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                       f"DISPLAY={os.environ['DISPLAY']}", f"XDG_RUNTIME_DIR={runtime}"]
        return subprocess.Popen(
            ["env", "-i", *environment, "setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
             "--init-groups", *command], cwd="/", **options)


class InstalledWindow(unittest.TestCase):
    def test_a_person_makes_a_picture_and_finds_it_in_their_pictures_folder(self):
        pictures = os.path.join(HOME, "Pictures")
        self.assertFalse(os.path.exists(pictures))
        before_bin = saved_pictures("/usr/bin")

        program = InstalledProgram(menu_command(), self.addCleanup)
        saved = make_and_save_a_greeting(self, program, pictures, ADDRESS, screenshot=SCREENSHOT)
        self.assertEqual(os.stat(saved).st_uid, pwd.getpwnam(USER).pw_uid)
        self.assertEqual(saved_pictures("/usr/bin"), before_bin)
        program.key("Escape")
        self.assertEqual(program.process.wait(timeout=10), 0)

    def test_root_saves_into_roots_pictures_folder_not_beside_the_program(self):
        home = tempfile.mkdtemp(prefix="biaobai-root-home-")
        self.addCleanup(shutil.rmtree, home, True)
        before_bin = saved_pictures("/usr/bin")
        program = InstalledProgram(menu_command(), self.addCleanup, user_name="root", home=home)
        program.click(GENERATE)
        program.click(SAVE)
        saved = wait_for_new_pictures(os.path.join(home, "Pictures"), set(), 1)
        self.assertEqual(len(saved), 1, f"{home}/Pictures holds {saved}")
        self.assertEqual(saved_pictures("/usr/bin"), before_bin)
        program.key("Escape")
        self.assertEqual(program.process.wait(timeout=10), 0)

    def test_a_module_planted_in_a_build_tree_folder_is_never_loaded(self):
        # The installed module gone, a working copy of it planted where a build
        # tree keeps its modules (/usr/modules beside /usr/bin): the program
        # must not take it, and ends with a fatal error on its first fetch.
        installed = glob.glob("/usr/lib/*/biaobai/biaobai-http.so")
        self.assertEqual(len(installed), 1, installed)
        planted = "/usr/modules/biaobai-http.so"
        self.assertFalse(os.path.exists("/usr/modules"))
        aside = installed[0] + ".aside"
        os.rename(installed[0], aside)
        self.addCleanup(os.rename, aside, installed[0])
        os.makedirs("/usr/modules")
        self.addCleanup(shutil.rmtree, "/usr/modules", True)
        shutil.copy(aside, planted)

        program = InstalledProgram(menu_command(), self.addCleanup, stderr=subprocess.PIPE)
        program.click(GENERATE)
        self.assertEqual(program.process.wait(timeout=20), 255)
        message = program.process.stderr.read().decode()
        self.assertIn("biaobai-http.so cannot be loaded", message)
        self.assertIn(os.path.dirname(installed[0]), message)


if __name__ == "__main__":
    result = unittest.main(verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
