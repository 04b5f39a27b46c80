#!/usr/bin/env python3
"""The main window on a real X server with openbox, driven by xdotool as a person
would: placement, title, closing in every way, typing Chinese, focus. The
keyboard scenarios are the ones the Wayland session runs too
(tests/support/window_scenarios.py).

Usage (under tests/support/with-xvfb.sh): window_x_test.py PATH-TO-biaobai-probe
"""
import itertools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from support.geometry import OUTER  # noqa: E402
from support.program import Text  # noqa: E402
from support.window_scenarios import WindowScenarios  # noqa: E402
from support.x_session import XProgram, find_windows, run, type_text, xdotool  # noqa: E402
from support import test_exit  # noqa: E402

PROBE = os.path.abspath(sys.argv.pop(1))


def qt_platform_plugin(name):
    directory = run('qtpaths6', '--plugin-dir').strip() if shutil.which('qtpaths6') else ''
    return os.path.join(directory or '/usr/lib/x86_64-linux-gnu/qt6/plugins', 'platforms', name)


class WindowUnderX(WindowScenarios, unittest.TestCase):
    def start(self, cwd=None):
        return XProgram([PROBE], self.addCleanup, lines=True, cwd=cwd)

    def test_window_is_centred_with_its_outer_size_and_no_title(self):
        program = self.start()
        extents = run('xprop', '-id', program.window, '_NET_FRAME_EXTENTS')
        left, right, top, bottom = map(int, re.findall(r'\d+', extents.split('=')[1]))
        info = run('xwininfo', '-id', program.window)
        x, y, width, height = (int(re.search(pattern + r':\s+(-?\d+)', info).group(1))
                               for pattern in ('Absolute upper-left X', 'Absolute upper-left Y', 'Width', 'Height'))
        self.assertEqual((width + left + right, height + top + bottom), OUTER)
        screen = tuple(map(int, re.search(r'dimensions:\s+(\d+)x(\d+)', run('xdpyinfo')).groups()))
        self.assertEqual((x - left, y - top), ((screen[0] - OUTER[0]) // 2, (screen[1] - OUTER[1]) // 2))
        # The title is empty; the window manager's name property holds a blank so
        # that openbox draws no "Unnamed Window" either.
        self.assertEqual(run('xprop', '-id', program.window, 'WM_NAME').split('=')[1].strip(), '')
        self.assertEqual(run('xprop', '-id', program.window, '_NET_WM_NAME').split('=')[1].strip(), '" "')
        actions = run('xprop', '-id', program.window, '_NET_WM_ALLOWED_ACTIONS')
        self.assertIn('_NET_WM_ACTION_MINIMIZE', actions)
        self.assertIn('_NET_WM_ACTION_CLOSE', actions)
        self.assertNotIn('_NET_WM_ACTION_MAXIMIZE', actions)
        self.assertNotIn('_NET_WM_ACTION_RESIZE', actions)
        # Double-clicking the title bar maximises other windows, not this one.
        xdotool('mousemove', str(x + 100), str(y - top // 2), 'click', '--repeat', '2', '1')
        # openbox handles its events in order: once it has activated the window
        # again it has handled the clicks; once the program has run the keys'
        # command it has handled what openbox asked of it before.
        xdotool('windowactivate', '--sync', program.window)
        program.key('Tab', 'Tab', 'space')
        self.assertTrue(program.line().startswith('generate '))
        self.assertNotIn('MAXIMIZED', run('xprop', '-id', program.window, '_NET_WM_STATE'))
        self.assertIn(f'Width: {width}', run('xwininfo', '-id', program.window))

    def test_alt_f4_closes(self):
        program = self.start()
        # This is the first window on a new desktop: once the program has run a
        # command from the keys, it and openbox have handled every event before
        # (the window's mapping, its activation), and alt+F4 finds both ready.
        program.key('Tab', 'Tab', 'space')
        self.assertTrue(program.line().startswith('generate '))
        program.key('alt+F4')
        self.assertEqual(program.exit_status(), 0)

    # The hooks of WindowScenarios.
    DESKTOP_KEYS = frozenset({'alt+Escape'})  # openbox lowers the window and takes its focus

    def press(self, program, *keys):
        while keys:
            if isinstance(keys[0], Text):
                type_text(keys[0])
                keys = keys[1:]
                continue
            names = list(itertools.takewhile(lambda key: not isinstance(key, Text), keys))
            xdotool('key', '--delay', '60', *names)
            keys = keys[len(names):]

    def open_list(self, program):
        self.press(program, 'alt+Down')
        # The open list is a window of the program's own.
        windows = lambda: find_windows('--onlyvisible', '--pid', str(program.process.pid))  # noqa: E731
        deadline = time.monotonic() + 10
        while len(windows()) < 2:
            self.assertLess(time.monotonic(), deadline, 'the list did not open')
            time.sleep(0.05)

    def away_and_back(self, program):
        other = self.start()  # another program takes the focus for a while
        xdotool('windowactivate', '--sync', other.window)
        xdotool('windowactivate', '--sync', program.window)
        self.addCleanup(lambda: self.assertTrue(other.lines.empty()))

    def close_from_desktop(self, program):
        run('wmctrl', '-i', '-c', program.window)

    def test_wayland_session_without_qts_wayland_plugin_runs_on_x11(self):
        # A Wayland session whose Qt has only the X11 platform plugin: the program
        # falls back to X11 (XWayland on a real desktop) instead of failing.
        with tempfile.TemporaryDirectory() as plugins:
            os.symlink(qt_platform_plugin('libqxcb.so'), os.path.join(plugins, 'libqxcb.so'))
            environment = {k: v for k, v in os.environ.items() if k != 'QT_QPA_PLATFORM'}
            environment.update(WAYLAND_DISPLAY='wayland-0', XDG_SESSION_TYPE='wayland',
                               QT_QPA_PLATFORM_PLUGIN_PATH=plugins)
            program = XProgram([PROBE], self.addCleanup, env=environment, stdout=subprocess.DEVNULL)
            xdotool('key', 'Escape')
            self.assertEqual(program.process.wait(timeout=10), 0)

    def test_no_display_is_a_fatal_error(self):
        environment = {k: v for k, v in os.environ.items()
                       if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM')}
        result = subprocess.run([PROBE], env=environment, capture_output=True, text=True, timeout=20)
        self.assertEqual(result.returncode, 255)
        self.assertIn('no graphical display', result.stderr)
        # A display that cannot be opened ends the same way, not in an abort.
        result = subprocess.run([PROBE], env={**environment, 'DISPLAY': ':4321'},
                                capture_output=True, text=True, timeout=20)
        self.assertEqual(result.returncode, 255)
        self.assertIn('biaobai: fatal error', result.stderr)

    def test_working_directory_is_the_programs_own(self):
        with tempfile.TemporaryDirectory() as elsewhere:
            program = self.start(cwd=elsewhere)
            program.key('Tab', 'Tab', 'space')
            fields = dict(f.split('=', 1) for f in program.line().split()[1:])
            self.assertEqual(fields['cwd'], os.path.dirname(PROBE))
            self.assertEqual(fields['dir'], os.path.dirname(PROBE))


if __name__ == '__main__':
    test_exit.main()
