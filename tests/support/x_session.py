"""The program's window on a test X server (tests/support/with-xvfb.sh), driven
as a person would: xdotool for the mouse and keys, screenshots for what the
window shows.

Typing: xdotool types a character that the keyboard map lacks by remapping a
key for a moment; a busy client may read the key after the map has changed back
and see another character. Characters mapped beforehand are typed with their
own keys instead."""
import io
import os
import subprocess
import time

from PIL import Image

from support.geometry import NAME_BOX
from support.program import Program

SPARE_KEYCODES = range(255, 200, -1)   # multimedia keys nobody presses in tests


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True, timeout=30).stdout


def xdotool(*args):
    return run('xdotool', *args)


def find_windows(*criteria):
    """The windows `xdotool search` finds now; none is not an error. Debian 12's
    xdotool gives up with BadWindow when any window on the server goes away
    while it walks them (an input method's popup, a Qt helper window), so such
    a walk is made again."""
    for _ in range(50):
        result = subprocess.run(['xdotool', 'search', *criteria], capture_output=True, text=True, timeout=30)
        if 'BadWindow' not in result.stderr:
            return result.stdout.split()
        time.sleep(0.02)
    raise AssertionError(f'xdotool search {" ".join(criteria)}: windows kept going away during the search')


def wait_for_windows(*criteria, timeout=30):
    """The windows that match, once there is at least one."""
    deadline = time.monotonic() + timeout
    while not (found := find_windows(*criteria)):
        if time.monotonic() > deadline:
            raise AssertionError(f'no window matching {" ".join(criteria)} within {timeout} s')
        time.sleep(0.05)
    return found


def map_characters(text):
    """Gives every non-ASCII character of `text` a key of its own."""
    wanted = sorted({c for c in text if ord(c) > 0x7E})
    if len(wanted) > len(SPARE_KEYCODES):
        raise ValueError('too many distinct characters to map')
    expressions = []
    for keycode, character in zip(SPARE_KEYCODES, wanted):
        expressions += ['-e', f'keycode {keycode} = U{ord(character):04X}']
    if expressions:
        subprocess.run(['xmodmap', *expressions], check=True, timeout=20)


def type_text(text, delay_ms=60):
    map_characters(text)
    subprocess.run(['xdotool', 'type', '--delay', str(delay_ms), text], check=True, timeout=60)


def with_full_leak_stacks(environment):
    """Under AddressSanitizer, allocations made inside Qt are unwound in full, so
    that tests/lsan.supp can tell Qt's own threads apart; the default unwinder
    stops at Qt's first frame. It costs little for a window waiting on a person."""
    if 'ASAN_OPTIONS' not in environment:
        return environment
    return {**environment, 'ASAN_OPTIONS': environment['ASAN_OPTIONS'] + ':fast_unwind_on_malloc=0'}


class XProgram(Program):
    """A program whose window shows on the X server; `window` is its X window id."""

    def start(self, command, env=None, **options):
        return super().start(command, env=with_full_leak_stacks(env or os.environ), **options)

    def wait_for_window(self):
        self.window = wait_for_windows('--onlyvisible', '--pid', str(self.process.pid))[0]
        # Activation gives the focus to the name box; wait until the window has it.
        xdotool('windowactivate', '--sync', self.window)
        time.sleep(0.3)

    def key(self, *keys):
        xdotool('key', '--delay', '60', *keys)
        time.sleep(0.2)

    def click(self, point, wait=0.3):
        """Clicks at a point of the client area."""
        xdotool('mousemove', '--window', self.window, str(point[0]), str(point[1]), 'click', '1')
        time.sleep(wait)

    def type_name(self, name):
        self.click(NAME_BOX)
        self.key('ctrl+a', 'BackSpace')
        if name:
            type_text(name)

    def choose_template(self, position):
        self.click(NAME_BOX)
        self.key('Tab', 'Home', *['Down'] * position)

    def pixel(self, point):
        shot = subprocess.run(['import-im6.q16', '-window', self.window, 'png:-'],
                              check=True, capture_output=True, timeout=30).stdout
        return Image.open(io.BytesIO(shot)).convert('RGB').getpixel(point)

    def wait_for_pixel(self, point, wanted, timeout=15):
        """Polls until the pixel at `point` satisfies `wanted`; returns whether it did.
        The window repaints only once the command that changed it has returned."""
        deadline = time.monotonic() + timeout
        while True:
            if wanted(self.pixel(point)):
                return True
            if time.monotonic() > deadline:
                return False
            time.sleep(0.2)
