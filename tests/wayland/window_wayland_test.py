#!/usr/bin/env python3
"""The main window on a real Wayland compositor (headless sway), running on Qt's
Wayland platform, driven by keyboard as a person would: title, application id,
sizes with the compositor's frame and with the program's own, closing, keys,
focus, typing Chinese, and a generate and a save against a loopback server;
and by mouse, through a virtual pointer: the buttons and the frame's buttons.

Usage: window_wayland_test.py PATH-TO-biaobai-probe PATH-TO-biaobai-e2e PORT PATH-TO-biaobai-virtual-pointer
                              MODULES-DIRECTORY
"""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from support.geometry import BOX, BOX_CENTRE, CONTROLS, GENERATE, OUTER, SAVE, centre  # noqa: E402
from support.input_method import InputMethod  # noqa: E402
from support.picture_server import Answer, PictureServer  # noqa: E402
from support.pictures import RED_COLOUR, checkerboard, jpeg, near  # noqa: E402
from support.sway_session import SwayProgram, SwaySession  # noqa: E402
from support.window_scenarios import PinyinScenarios, WindowScenarios  # noqa: E402
from support import test_exit  # noqa: E402

PROBE = os.path.abspath(sys.argv.pop(1))
PROGRAM = os.path.abspath(sys.argv.pop(1))
PORT = int(sys.argv.pop(1))
POINTER = os.path.abspath(sys.argv.pop(1))
MODULES = os.path.abspath(sys.argv.pop(1))  # the build's, for the copies of PROGRAM
APP_ID = 'io.biaobai.Biaobai'
CLIENT_UNDER_SERVER_FRAME = (565, 168)
# Qt's own frame: a title bar 30 pixels high with its buttons at the right, 18
# wide and 5 apart, the last 8 from the edge; counted from the right.
CLOSE_BUTTON, MAXIMISE_BUTTON = 0, 1


def frame_button(origin, from_right):
    return origin[0] + OUTER[0] - 8 - 9 - 23 * from_right, origin[1] + 15


RED = jpeg(RED_COLOUR)


class SessionTest(unittest.TestCase):
    session_options = {}

    @classmethod
    def setUpClass(cls):
        cls.session = SwaySession(**cls.session_options)
        cls.probe = cls.session.install(PROBE)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def start(self, path=None):
        program = SwayProgram(self.session, path or self.probe, self.addCleanup)
        # The window may first show before sway has framed it; places taken from
        # the tree before that are off by the title bar.
        self.session.wait_for(lambda: (program.refresh() or {}).get('border', 'none') != 'none', 'sway has framed the window')
        return program


class WindowOnWayland(WindowScenarios, SessionTest):
    session_options = {'pointer': POINTER}

    def test_native_window_without_title_with_app_id_and_fixed_size(self):
        program = self.start()
        node = program.node
        self.assertEqual(node['shell'], 'xdg_shell')   # Qt's Wayland platform, not XWayland
        self.assertEqual(node['app_id'], APP_ID)
        self.assertIn(node['name'], ('', None))
        # sway draws the frame and tells no size: the client takes its size under
        # the X11 window manager's frame, so the window looks the same.
        self.assertEqual(node['border'], 'normal')
        self.assertEqual((node['window_rect']['width'], node['window_rect']['height']), CLIENT_UNDER_SERVER_FRAME)
        self.assertEqual(node['type'], 'floating_con')  # a fixed size makes sway float it
        # sway gives the window a larger place when told to; the window keeps its size.
        for command in (['resize', 'set', '800', '600'], ['resize', 'grow', 'width', '50']):
            self.session.run('swaymsg', f'[pid={program.process.pid}]', *command, check=False)
            time.sleep(0.3)
            surface = program.refresh()['geometry']
            self.assertEqual((surface['width'], surface['height']), CLIENT_UNDER_SERVER_FRAME, command)

    # The hooks of WindowScenarios.
    def press(self, program, *keys):
        self.session.keys(*keys)

    def open_list(self, program):
        background = program.pixel((4, 4))
        x, y = self.session.client_origin(program.refresh())
        self.session.click(x + centre('离婚')[0], y + centre('离婚')[1])
        # The open list covers the window's background between 离婚 and the buttons.
        below_list = (centre('离婚')[0], CONTROLS['按钮1'][1] - 6)
        self.session.wait_for(lambda: program.pixel(below_list) != background, 'the list shows')

    def away_and_back(self, program):
        other = self.start()
        other.focus()
        program.focus()
        self.addCleanup(lambda: self.assertTrue(other.lines.empty()))

    def close_from_desktop(self, program):
        self.session.command(f'[pid={program.process.pid}]', 'kill')

    def test_generate_and_save_against_a_loopback_server(self):
        server = PictureServer(PORT, default=Answer(RED))
        self.addCleanup(server.close)
        # The program saves into its own directory.
        path = self.session.install(PROGRAM, MODULES)
        directory = os.path.dirname(path)
        program = self.start(path)
        background = program.pixel(BOX_CENTRE)
        self.session.type('张三')
        self.session.keys('Tab', 'Down', 'Down', 'Tab', 'space')
        self.assertEqual(server.wait_for_requests(1)[0].target, '/zb/hf/toutu.php?id=3&name=%E5%BC%A0%E4%B8%89')
        self.session.wait_for(lambda: near(program.pixel(BOX_CENTRE), (220, 20, 40)), 'the picture shows')
        self.assertFalse(near(background, (220, 20, 40)))
        self.session.keys('Tab', 'space')
        saved = self.session.wait_for(lambda: [n for n in os.listdir(directory) if n.endswith('.jpg')],
                                      'the picture is saved')
        with open(os.path.join(directory, saved[0]), 'rb') as f:
            self.assertEqual(f.read(), RED)


class ClicksOnWayland(SessionTest):
    """The buttons under a mouse. Leaves wayland-clicked.png in the current directory."""
    session_options = {'pointer': POINTER}

    def test_clicks_on_generate_and_save_against_a_loopback_server(self):
        server = PictureServer(PORT, default=Answer(RED))
        self.addCleanup(server.close)
        path = self.session.install(PROGRAM, MODULES)
        directory = os.path.dirname(path)
        program = self.start(path)
        self.session.type('张三')
        x, y = self.session.client_origin(program.node)
        self.session.click(x + GENERATE[0], y + GENERATE[1])
        self.assertEqual(server.wait_for_requests(1)[0].target, '/zb/hf/toutu.php?id=1&name=%E5%BC%A0%E4%B8%89')
        self.session.wait_for(lambda: near(program.pixel(BOX_CENTRE), (220, 20, 40)), 'the picture shows')
        self.session.click(x + SAVE[0], y + SAVE[1])
        saved = self.session.wait_for(lambda: [n for n in os.listdir(directory) if n.endswith('.jpg')],
                                      'the picture is saved')
        with open(os.path.join(directory, saved[0]), 'rb') as f:
            self.assertEqual(f.read(), RED)
        self.assertEqual(len(server.requests), 1)  # one click, one request
        # The window with the picture and the pointer on 保存, for a person to look at.
        self.session.screenshot(x, y, *CLIENT_UNDER_SERVER_FRAME).save('wayland-clicked.png')


class PinyinOnWayland(PinyinScenarios, SessionTest):
    """fcitx5's pinyin through Qt's fcitx module, keys typed by wtype."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.im = InputMethod(cls.session.popen, home=cls.session.own_directory(), wayland=True)
        cls.program = cls.session.install(PROGRAM, MODULES)

    @classmethod
    def tearDownClass(cls):
        cls.im.close()
        super().tearDownClass()

    def setUp(self):
        self.server = PictureServer(PORT)
        self.addCleanup(self.server.close)

    # The hooks of PinyinScenarios.
    def start_with_input_method(self):
        program = SwayProgram(self.session, self.program, self.addCleanup, environment=self.im.environment())
        self.im.activate()
        return program

    def press(self, program, *keys):
        self.session.keys(*keys)


class ScaleTwoOnWayland(SessionTest):
    """An output at twice the usual density: the window takes twice the device
    pixels and draws a 752x288 picture into the box's 752x288 device pixels.
    Leaves wayland-scale-2.png in the current directory for a person to look at."""
    session_options = {'scale': 2}

    def test_picture_is_drawn_one_to_one_in_device_pixels(self):
        bmp, picture = checkerboard()
        server = PictureServer(PORT, default=Answer(bmp, content_type='image/bmp'))
        self.addCleanup(server.close)
        program = self.start(self.session.install(PROGRAM, MODULES))
        rect = program.node['window_rect']
        self.assertEqual((rect['width'], rect['height']), CLIENT_UNDER_SERVER_FRAME)  # layout pixels
        self.session.keys('Tab', 'Tab', 'space')
        server.wait_for_requests(1)
        x, y = self.session.client_origin(program.refresh())
        self.session.wait_for(lambda: program.pixel(BOX_CENTRE) != program.pixel((2, 2)), 'the picture shows')
        shot = self.session.screenshot(x, y, *CLIENT_UNDER_SERVER_FRAME)
        self.assertEqual(shot.size, (2 * CLIENT_UNDER_SERVER_FRAME[0], 2 * CLIENT_UNDER_SERVER_FRAME[1]))
        shot.save('wayland-scale-2.png')
        self.assertEqual(list(shot.crop((16, 16, 16 + 752, 16 + 288)).getdata()), list(picture.getdata()))
        background = shot.getpixel((4, 4))
        for outside in [(15, 100), (16 + 752, 100), (100, 15), (100, 16 + 288)]:
            self.assertEqual(shot.getpixel(outside), background, outside)


class ScaleOneAndAHalfOnWayland(SessionTest):
    """An output at scale 1.5: Qt 6.4 draws at 2 and sway scales the window down.
    Same size in layout pixels, nothing clipped, no gap. Leaves wayland-scale-1.5.png."""
    session_options = {'scale': 1.5}

    def test_window_keeps_its_layout_and_shows_the_picture_whole(self):
        server = PictureServer(PORT, default=Answer(RED))
        self.addCleanup(server.close)
        program = self.start(self.session.install(PROGRAM, MODULES))
        rect = program.node['window_rect']
        self.assertEqual((rect['width'], rect['height']), CLIENT_UNDER_SERVER_FRAME)
        self.session.keys('Tab', 'Tab', 'space')
        server.wait_for_requests(1)
        self.session.wait_for(lambda: near(program.pixel(BOX_CENTRE), (220, 20, 40)), 'the picture shows')
        x, y = self.session.client_origin(program.refresh())
        shot = self.session.screenshot(x, y, *CLIENT_UNDER_SERVER_FRAME)
        shot.save('wayland-scale-1.5.png')
        # Device pixels of the box's corners, a pixel inside and outside its edges.
        left, top, right, bottom = (v * 1.5 for v in (BOX[0], BOX[1], BOX[0] + BOX[2], BOX[1] + BOX[3]))
        for point in [(left + 1, top + 1), (right - 2, top + 1), (left + 1, bottom - 2), (right - 2, bottom - 2)]:
            self.assertTrue(near(shot.getpixel(point), (220, 20, 40)), point)
        background = shot.getpixel((4, 4))
        for point in [(left - 2, 100), (right + 1, 100), (100, top - 2), (100, bottom + 1)]:
            self.assertTrue(near(shot.getpixel(point), background, 8), point)


class WindowWithItsOwnFrame(SessionTest):
    session_options = {'client_side_frames': True, 'pointer': POINTER}

    def start_with_own_frame(self):
        # sway notes the client's own frame only once the decoration is agreed,
        # which may come after the window first shows.
        program = self.start()
        self.session.wait_for(lambda: (program.refresh() or {}).get('border') == 'csd', 'the window draws its own frame')
        return program

    def test_frame_drawn_by_the_program_has_the_outer_size(self):
        program = self.start_with_own_frame()
        node = program.node
        self.assertIn(node['name'], ('', None))
        self.assertEqual((node['window_rect']['width'], node['window_rect']['height']), OUTER)
        self.session.keys('Escape')
        self.assertEqual(program.exit_status(), 0)

    def test_maximise_button_keeps_the_size_and_close_button_ends(self):
        program = self.start_with_own_frame()
        origin = self.session.client_origin(program.node)
        self.session.keys('Tab', 'Tab', 'space')
        self.assertTrue(program.line().startswith('generate '))
        self.session.move_pointer(0, 0)  # grim shows the pointer
        title_bar = self.title_bar_without_keyboard(origin)
        self.session.click(*frame_button(origin, MAXIMISE_BUTTON))
        self.session.move_pointer(0, 0)
        # Once the program has run the key's command, it has handled the click too.
        self.session.keys('space')
        self.assertTrue(program.line().startswith('generate '))
        node = program.refresh()
        self.assertEqual((node['window_rect']['width'], node['window_rect']['height']), OUTER)
        self.assertEqual(self.session.client_origin(node), origin)
        # A maximised window's frame shows a restore button in place of maximise.
        after = self.title_bar_without_keyboard(origin)
        after.save(f'wayland-frame-at-scale-{self.session_options.get("scale", 1)}.png')
        self.assertEqual(list(after.getdata()), list(title_bar.getdata()))
        self.session.click(*frame_button(origin, CLOSE_BUTTON))
        self.assertEqual(program.exit_status(), 0)

    def title_bar_without_keyboard(self, origin):
        """The title bar once wtype's keyboard has gone: sway's seat then has no
        keyboard, the window is inactive and the frame's buttons turn grey."""
        x, y = frame_button(origin, CLOSE_BUTTON)
        darkest = lambda: min(min(pixel) for pixel in self.session.screenshot(x - 9, y - 9, 18, 18).getdata())
        self.session.wait_for(lambda: darkest() > 100, 'the frame looks inactive')
        return self.session.screenshot(*origin, OUTER[0], 30)


class WindowWithItsOwnFrameAtScaleTwo(WindowWithItsOwnFrame):
    """The same outer size, in the compositor's layout pixels, on an output at scale 2."""
    session_options = {'client_side_frames': True, 'scale': 2, 'pointer': POINTER}


if __name__ == '__main__':
    test_exit.main()
