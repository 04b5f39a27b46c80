#!/usr/bin/env python3
"""The window as a screen reader sees it through AT-SPI, on a real X server with
openbox and a session bus of the test's own (run under dbus-run-session): the
tree with roles, names and relations, focus events along the Tab order, the
buttons' Press action and the picture box's description.

Usage (under tests/support/with-xvfb.sh and dbus-run-session):
    accessibility_test.py PATH-TO-PROGRAM PORT
"""
import os
import subprocess
import sys
import time
import unittest
import warnings

try:
    import pyatspi
    from gi.repository import GLib
except ImportError as missing:
    print(f'skipped: {missing} (tools/install-deps.sh installs python3-pyatspi)')
    sys.exit(77)


# pyatspi calls libatspi functions that newer versions name differently.
warnings.filterwarnings('ignore', category=DeprecationWarning)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from support.picture_server import Answer, PictureServer  # noqa: E402
from support.pictures import jpeg  # noqa: E402
from support.x_session import XProgram  # noqa: E402
from support import test_exit  # noqa: E402

PROGRAM = os.path.abspath(sys.argv.pop(1))
PORT = int(sys.argv.pop(1))


def pump(seconds=0.0):
    """Lets the AT-SPI events that arrived (or arrive within `seconds`) reach their listeners."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while True:
        while context.pending():
            context.iteration(False)
        if time.monotonic() >= deadline:
            return
        time.sleep(0.02)


def wait_until(condition, timeout=15):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        pump(0.1)
    return True


def walk(node):
    yield node
    for child in node:
        yield from walk(child)


def relation_targets(node, kind):
    return [relation.getTarget(i)
            for relation in node.getRelationSet() if relation.getRelationType() == kind
            for i in range(relation.getNTargets())]


class Events:
    """Collects AT-SPI events of some kinds coming from the program."""

    def __init__(self, test, *kinds):
        self.seen = []
        for kind in kinds:
            pyatspi.Registry.registerEventListener(self.seen.append, kind)
            test.addCleanup(pyatspi.Registry.deregisterEventListener, self.seen.append, kind)


class ScreenReader(unittest.TestCase):
    def setUp(self):
        self.server = PictureServer(PORT, default=Answer(jpeg()))
        self.addCleanup(self.server.close)
        environment = {**os.environ, 'QT_ACCESSIBILITY': '1', 'QT_LINUX_ACCESSIBILITY_ALWAYS_ON': '1'}
        self.program = XProgram([PROGRAM], self.addCleanup, env=environment)
        self.process, self.window = self.program.process, self.program.window
        self.assertTrue(wait_until(self.find_frame), 'the window never appeared on the accessibility bus')
        self.nodes = {(node.getRoleName(), node.name): node for node in walk(self.frame)}

    def find_frame(self):
        for application in pyatspi.Registry.getDesktop(0):
            if application is not None and application.get_process_id() == self.process.pid:
                frames = [child for child in application if child.getRole() == pyatspi.ROLE_FRAME]
                if frames and frames[0].childCount == 7:
                    self.frame = frames[0]
                    return True
        return False

    def node(self, role, name):
        return self.nodes[(role, name)]

    def test_tree_has_roles_names_and_label_relations(self):
        self.assertEqual(self.frame.name, '表白')
        # The accessible name is not a title: the title bar still shows no text.
        title = subprocess.run(['xprop', '-id', self.window, 'WM_NAME'], capture_output=True, text=True).stdout
        self.assertEqual(title.split('=')[1].strip(), '')
        for role, name in [('push button', '生成'), ('push button', '保存'), ('text', '名字'),
                           ('label', '名字：'), ('label', '内容'), ('combo box', '嫁给我吧'), ('image', '表白')]:
            with self.subTest(role=role, name=name):
                self.assertIn((role, name), self.nodes)
        # Each label names its control, both ways, so the list is read as 内容 and
        # the edit box as 名字.
        for label, control in [(('label', '名字：'), ('text', '名字')), (('label', '内容'), ('combo box', '嫁给我吧'))]:
            with self.subTest(label=label):
                self.assertEqual(relation_targets(self.node(*label), pyatspi.RELATION_LABEL_FOR),
                                 [self.node(*control)])
                self.assertEqual(relation_targets(self.node(*control), pyatspi.RELATION_LABELLED_BY),
                                 [self.node(*label)])
        self.assertEqual(self.node('image', '表白').description, '没有图片')

    def test_tab_sends_focus_events_along_the_tab_order(self):
        events = Events(self, 'object:state-changed:focused')
        subprocess.run(['xdotool', 'windowactivate', '--sync', self.window], check=True, timeout=30)
        self.assertTrue(wait_until(lambda: self.node('text', '名字').getState().contains(pyatspi.STATE_FOCUSED)))
        pump(0.3)
        events.seen.clear()
        for _ in range(4):
            subprocess.run(['xdotool', 'key', 'Tab'], check=True, timeout=30)
            pump(0.3)
        focused = [event.source.name for event in events.seen if event.detail1 == 1]
        self.assertEqual(focused, ['嫁给我吧', '生成', '保存', '名字'])

    def test_typed_text_and_press_on_generate_send_the_request_and_describe_the_picture(self):
        events = Events(self, 'object:property-change:accessible-description')
        box = self.node('image', '表白')
        self.node('text', '名字').queryEditableText().insertText(0, '张三', len('张三'.encode()))
        button = self.node('push button', '生成').queryAction()
        self.assertEqual(button.getName(0), 'Press')
        button.doAction(0)
        self.assertTrue(self.server.wait_for_requests(1)[0].target.endswith('&name=%E5%BC%A0%E4%B8%89'))
        self.assertTrue(wait_until(lambda: box.description == 'JPEG 图片，752×288'), box.description)
        self.assertTrue(wait_until(lambda: any(event.source == box for event in events.seen)))

        # A failed fetch empties the box, and the description says so.
        events.seen.clear()
        self.server.answer_next(Answer(drop=True))
        button.doAction(0)
        self.assertTrue(wait_until(lambda: box.description == '没有图片'), box.description)
        self.assertTrue(wait_until(lambda: any(event.source == box for event in events.seen)))


if __name__ == '__main__':
    test_exit.main()
