#!/usr/bin/env python3
"""Getting the picture out of the window as a person does, on a real X server with
openbox: the picture box's context menu (复制, 另存为…) with the clipboard read back
by xclip, Qt's save dialog, and a drag onto another program's window.

Usage (under tests/support/with-xvfb.sh): sharing_test.py PATH-TO-PROGRAM PORT PATH-TO-drop_target
"""
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image, ImageChops, ImageStat

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from support.geometry import BOX_CENTRE, GENERATE, NAME_BOX, SAVE  # noqa: E402
from support.picture_server import Answer, PictureServer  # noqa: E402
from support.pictures import RED_COLOUR, jpeg, near  # noqa: E402
from support.waiting import wait_for  # noqa: E402
from support.x_session import XProgram, find_windows, wait_for_windows, xdotool  # noqa: E402
from support import test_exit  # noqa: E402

PROGRAM = os.path.abspath(sys.argv.pop(1))
PORT = int(sys.argv.pop(1))
DROP_TARGET = os.path.abspath(sys.argv.pop(1))

RED = jpeg(RED_COLOUR, stripe=True)
HTML = b'<html><body>502 Bad Gateway</body></html>'
NUMBERED_JPG = re.compile(r'^[0-9]{5,7}\.jpg$')


def clipboard(target):
    """What the clipboard gives for one target, or None when it offers no such target."""
    result = subprocess.run(['xclip', '-selection', 'clipboard', '-t', target, '-o'],
                            capture_output=True, timeout=20)
    return result.stdout if result.returncode == 0 else None


def screenshot(x, y, width, height):
    shot = subprocess.run(['import-im6.q16', '-window', 'root', '-crop', f'{width}x{height}+{x}+{y}', 'png:-'],
                          check=True, capture_output=True, timeout=30).stdout
    return Image.open(io.BytesIO(shot)).convert('L')


class Sharing(unittest.TestCase):
    def setUp(self):
        if shutil.which('xclip') is None:
            self.skipTest('xclip is not installed (tools/install-deps.sh installs it)')
        self.server = PictureServer(PORT, default=Answer(RED))
        self.addCleanup(self.server.close)
        self.home = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.home, True)
        self.pictures = os.path.join(self.home, 'Pictures')
        os.mkdir(self.pictures)
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, '.config'))

    def start(self):
        self.program = XProgram([PROGRAM], self.addCleanup, env=self.env)

    def show_red(self):
        self.program.click(GENERATE)
        self.assertTrue(self.program.wait_for_pixel(BOX_CENTRE, lambda pixel: near(pixel, RED_COLOUR)))

    def other_windows(self):
        found = find_windows('--onlyvisible', '--pid', str(self.program.process.pid))
        return [w for w in found if w != self.program.window]

    def open_menu(self):
        """Right-clicks the picture and returns the menu's place and size on the screen."""
        xdotool('mousemove', '--window', self.program.window, *map(str, BOX_CENTRE), 'click', '3')
        self.assertTrue(wait_for(lambda: len(self.other_windows()) == 1), 'no menu opened')
        geometry = xdotool('getwindowgeometry', '--shell', self.other_windows()[0])
        values = dict(line.split('=') for line in geometry.split())
        time.sleep(0.3)  # drawn
        return tuple(int(values[k]) for k in ('X', 'Y', 'WIDTH', 'HEIGHT'))

    def darkest_text(self, menu):
        return ImageStat.Stat(screenshot(*menu)).extrema[0][0]

    def choose(self, menu, entry):
        """Clicks the entry (0: 复制, 1: 另存为…) of the open menu."""
        x, y, width, height = menu
        xdotool('mousemove', str(x + width // 2), str(y + height * (2 * entry + 1) // 4), 'click', '1')
        time.sleep(0.3)

    def titled(self, title):
        """The program's visible windows with this title, its main window left out."""
        found = find_windows('--onlyvisible', '--name', f'^{title}$')
        return [w for w in found if w in self.other_windows()]

    def save_dialog(self):
        """The save dialog: the window titled 另存为 that holds the file list."""
        big = [w for w in self.titled('另存为') if self.size(w)[1] > 250]
        return big[0] if big else None

    def message_box(self):
        small = [w for w in self.titled('另存为') if self.size(w)[1] <= 250]
        return small[0] if small else None

    def size(self, window):
        values = dict(line.split('=') for line in xdotool('getwindowgeometry', '--shell', window).split())
        return int(values['WIDTH']), int(values['HEIGHT'])

    def test_copy_gives_the_served_bytes_and_an_image_and_leaves_the_focus(self):
        self.start()
        self.show_red()
        self.program.click(NAME_BOX)
        menu = self.open_menu()
        self.assertLess(self.darkest_text(menu), 80, 'entries should be drawn in black')
        self.choose(menu, 0)
        self.assertEqual(self.other_windows(), [], 'the menu should close')

        targets = clipboard('TARGETS').decode().split()
        self.assertIn('image/jpeg', targets)
        self.assertIn('image/png', targets)
        self.assertEqual(clipboard('image/jpeg'), RED)
        pasted = Image.open(io.BytesIO(clipboard('image/png')))
        self.assertEqual(pasted.format, 'PNG')
        served = Image.open(io.BytesIO(RED)).convert('RGB')
        self.assertEqual(pasted.size, served.size)
        difference = ImageChops.difference(pasted.convert('RGB'), served)
        self.assertLessEqual(max(high for _, high in difference.getextrema()), 8)

        # The name box kept the focus: typing goes straight into it.
        xdotool('type', '--delay', '60', 'abc')
        self.program.click(GENERATE)
        self.assertEqual(self.server.wait_for_requests(2)[-1].target.split('&')[-1], 'name=abc')

    def test_entries_are_greyed_when_the_box_shows_nothing(self):
        marker = subprocess.Popen(['xclip', '-selection', 'clipboard', '-quiet'], stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (marker.kill(), marker.wait()))
        marker.stdin.write(b'marker')
        marker.stdin.close()
        self.assertTrue(wait_for(lambda: clipboard('UTF8_STRING') == b'marker'))
        self.start()
        for what in ('empty box', 'an HTML page'):
            with self.subTest(what):
                if what == 'an HTML page':
                    self.server.answer_next(Answer(HTML, status='502 Bad Gateway', content_type='text/html'))
                    self.program.click(GENERATE)
                    self.server.wait_for_requests(1)
                    time.sleep(0.5)
                menu = self.open_menu()
                self.assertGreater(self.darkest_text(menu), 100, 'entries should be greyed')
                self.choose(menu, 0)
                self.choose(menu, 1)
                self.assertIsNone(self.save_dialog())
                self.program.key('Escape')
                self.assertEqual(self.other_windows(), [])
                self.assertEqual(clipboard('UTF8_STRING'), b'marker')
                self.assertIsNone(self.program.process.poll())

    def test_escape_closes_the_menu_alone(self):
        self.start()
        self.show_red()
        self.open_menu()
        self.program.key('Escape')
        self.assertEqual(self.other_windows(), [])
        self.assertIsNone(self.program.process.poll())
        self.program.key('Escape')
        self.assertEqual(self.program.process.wait(timeout=10), 0)

    def save_as(self, *keys):
        """Chooses 另存为…, waits for the dialog and presses the keys in it."""
        self.choose(self.open_menu(), 1)
        self.assertTrue(wait_for(lambda: self.save_dialog() is not None), 'no save dialog')
        time.sleep(0.5)
        self.program.key(*keys)
        self.assertTrue(wait_for(lambda: self.save_dialog() is None), 'the dialog stayed open')

    def enter_name(self, path):
        """Pastes a whole path into the dialog's name box, as typing one would
        stop at the first folder that the box's completion offers."""
        paste = subprocess.Popen(['xclip', '-selection', 'clipboard', '-quiet'], stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (paste.kill(), paste.wait()))
        paste.stdin.write(path.encode())
        paste.stdin.close()
        self.assertTrue(wait_for(lambda: clipboard('UTF8_STRING') == path.encode()))
        self.program.key('ctrl+a', 'ctrl+v')
        time.sleep(0.5)

    def beside_program(self):
        """The numbered pictures in the program's folder, where a copy run from the
        build tree saves, and where 另存为… therefore opens."""
        folder = os.path.dirname(PROGRAM)
        return {name for name in os.listdir(folder) if NUMBERED_JPG.match(name)}

    def new_beside_program(self, before):
        folder = os.path.dirname(PROGRAM)
        new = sorted(self.beside_program() - before)
        for name in new:
            self.addCleanup(os.remove, os.path.join(folder, name))
        return [os.path.join(folder, name) for name in new]

    def test_save_as_writes_the_bytes_where_the_person_chooses(self):
        self.start()
        self.show_red()
        before = self.beside_program()
        # Escape leaves the dialog, not the program, and writes nothing.
        self.save_as('Escape')
        self.assertIsNone(self.program.process.poll())
        self.assertEqual(self.new_beside_program(before), [])

        # The suggested name, in the folder that 保存 uses, taken as it is.
        self.save_as('Return')
        saved = self.new_beside_program(before)
        self.assertEqual(len(saved), 1)
        with open(saved[0], 'rb') as f:
            self.assertEqual(f.read(), RED)

        # A name of the person's own gets the picture's extension.
        self.choose(self.open_menu(), 1)
        self.assertTrue(wait_for(lambda: self.save_dialog() is not None), 'no save dialog')
        time.sleep(0.5)
        self.enter_name(os.path.join(self.pictures, 'greet'))
        self.program.key('Return')
        self.assertTrue(wait_for(lambda: self.save_dialog() is None), 'the dialog stayed open')
        with open(os.path.join(self.pictures, 'greet.jpg'), 'rb') as f:
            self.assertEqual(f.read(), RED)

    def test_a_failed_save_as_says_so_and_the_program_goes_on(self):
        # A folder where nothing can be created, not even by root.
        unwritable = '/proc/sys/debug'
        if not os.path.isdir(unwritable):
            self.skipTest(f'{unwritable} is not there')
        self.start()
        self.show_red()
        self.choose(self.open_menu(), 1)
        self.assertTrue(wait_for(lambda: self.save_dialog() is not None), 'no save dialog')
        time.sleep(0.5)
        self.enter_name(os.path.join(unwritable, 'x.jpg'))
        self.program.key('Return')
        self.assertTrue(wait_for(lambda: self.message_box() is not None), 'no message')
        self.program.key('Return')
        self.assertTrue(wait_for(lambda: self.message_box() is None and self.save_dialog() is None))
        self.assertIsNone(self.program.process.poll())

    def test_save_and_save_as_use_one_folder(self):
        self.start()
        self.show_red()
        before = self.beside_program()
        self.program.click(SAVE)
        self.assertTrue(wait_for(lambda: len(self.beside_program() - before) == 1), '保存 wrote nothing')
        self.save_as('Return')
        saved = self.new_beside_program(before)
        self.assertEqual(len(saved), 2)
        for path in saved:
            with open(path, 'rb') as f:
                self.assertEqual(f.read(), RED)

    def test_drag_onto_another_program(self):
        out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, out, True)
        target = subprocess.Popen([DROP_TARGET, out], stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (target.kill(), target.wait()))
        target_window = wait_for_windows('--onlyvisible', '--pid', str(target.pid))[0]
        self.start()
        self.show_red()

        xdotool('mousemove', '--window', self.program.window, *map(str, BOX_CENTRE), 'mousedown', '1')
        for step in (5, 10, 20, 40):
            xdotool('mousemove_relative', '--', str(step), str(step))
            time.sleep(0.1)
        xdotool('mousemove', '--window', target_window, '150', '100')
        time.sleep(0.3)
        xdotool('mousemove', '--window', target_window, '160', '110')
        time.sleep(0.3)
        xdotool('mouseup', '1')
        self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(out, 'done'))), 'nothing was dropped')

        with open(os.path.join(out, 'formats')) as f:
            formats = f.read().split('\n')
        data = {}
        for i, name in enumerate(formats):
            with open(os.path.join(out, f'data-{i}'), 'rb') as f:
                data[name] = f.read()
        self.assertEqual(data['image/jpeg'], RED)
        self.assertIn('image/png', formats)
        dropped_file = data['text/uri-list'].decode().split()[0]
        self.assertTrue(dropped_file.startswith('file:///'))
        with open(dropped_file[len('file://'):], 'rb') as f:
            self.assertEqual(f.read(), RED)


if __name__ == '__main__':
    test_exit.main()
