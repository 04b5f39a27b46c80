#!/usr/bin/env python3
"""The main window on a real X server with openbox, driven by xdotool as a person
would: placement, title, closing in every way, typing Chinese, focus.

Usage (under tests/support/with-xvfb.sh): window_x_test.py PATH-TO-biaobai-probe
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from support.geometry import GENERATE, OUTER  # noqa: E402
from support.x_session import XProgram, run, type_text, xdotool  # noqa: E402
from support import test_exit  # noqa: E402

PROBE = os.path.abspath(sys.argv.pop(1))


def qt_platform_plugin(name):
    directory = run('qtpaths6', '--plugin-dir').strip() if shutil.which('qtpaths6') else ''
    return os.path.join(directory or '/usr/lib/x86_64-linux-gnu/qt6/plugins', 'platforms', name)


class WindowUnderX(unittest.TestCase):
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
        time.sleep(0.5)
        self.assertIn(f'Width: {width}', run('xwininfo', '-id', program.window))

    def test_escape_closes_from_every_control(self):
        for tabs in range(4):  # 名字, 离婚, 按钮1, 按钮2
            with self.subTest(tabs=tabs):
                program = self.start()
                for _ in range(tabs):
                    program.key('Tab')
                program.key('Escape')
                self.assertEqual(program.exit_status(), 0)

    def test_escape_closes_while_the_list_is_open(self):
        program = self.start()
        program.key('Tab', 'alt+Down')
        self.assertTrue(program.running_after(0.3))
        program.key('Escape')
        self.assertEqual(program.exit_status(), 0)

    def test_escape_with_a_modifier_does_not_close(self):
        program = self.start()
        program.key('ctrl+Escape', 'shift+Escape')
        self.assertTrue(program.running_after(0.5))
        xdotool('windowactivate', '--sync', program.window)
        program.key('Escape')
        self.assertEqual(program.exit_status(), 0)

    def test_window_manager_closes(self):
        program = self.start()
        program.key('alt+F4')
        self.assertEqual(program.exit_status(), 0)
        program = self.start()
        run('wmctrl', '-i', '-c', program.window)
        self.assertEqual(program.exit_status(), 0)

    def test_typed_chinese_name_and_chosen_template_reach_the_command(self):
        program = self.start()
        type_text('张三 a_b.c~')
        program.key('Tab', 'Down', 'Down', 'Down')  # 离婚: 我喜欢你
        program.click(GENERATE)
        self.assertRegex(program.line(), r'^generate name=D5C5C8FD20615F622E637E selection=3 ')
        program.key('Tab', 'space')  # focus was on 生成 after the click; Tab reaches 保存
        self.assertEqual(program.line(), 'save')

    def test_typed_names_reach_the_command_whole(self):
        rows = [  # typed, the bytes a command reads (GB18030)
            ('王䶮', 'CDF5FE9F'),                     # CJK extension A
            ('𠀀𰻞', '95328236' '9A378638'),          # extensions B and G
            ('张😀', 'D5C5' '9439FC36'),               # emoji
            ('€', 'A2E3'),                            # GBK's 0x80
            ('Zoë ĳ', '5A6F' '81308A35' '20' '81309035'),  # Latin letters GBK lacks
        ]
        program = self.start()
        for typed, hex_bytes in rows:
            with self.subTest(typed=typed):
                program.key('ctrl+a', 'BackSpace')
                type_text(typed)
                program.key('Tab', 'Tab', 'space', 'shift+Tab', 'shift+Tab')  # 生成 by keyboard, back to 名字
                self.assertRegex(program.line(), rf'^generate name={hex_bytes} selection=0 ')

    def test_focus_returns_to_its_control_after_reactivation(self):
        program = self.start()
        program.key('Tab', 'Tab')  # 按钮1
        other = self.start()  # another program takes the focus for a while
        xdotool('windowactivate', '--sync', other.window)
        xdotool('windowactivate', '--sync', program.window)
        time.sleep(0.3)
        program.key('space')
        self.assertTrue(program.line().startswith('generate '))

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
