"""What a person does with the window by keyboard, as one table that the X11
session (tests/app/window_x_test.py) and the Wayland session
(tests/wayland/window_wayland_test.py) both run against biaobai-probe, and the
pinyin scenarios that both run through fcitx5 against a loopback picture server.

A scenario is a list of steps from a freshly started window with the focus in
名字: key names as xdotool spells them ('Tab', 'ctrl+Escape'), Text('...') to
type, and checks. Keys between two checks go to the window in one go (one wtype
run under Wayland, so that a composition is not ended by a new keymap). A check
that something did not happen is always followed by a command the window has
to run after it: the window handles keys in order, so once that command's line
or request arrives, the window has had every earlier key."""
from typing import NamedTuple

from support.names import NAMES
from support.program import Text


class Prints(NamedTuple):
    """The next line the probe prints matches `pattern`, and the window is still open."""
    pattern: str


class Closes(NamedTuple):
    """The program ends with status 0, having printed nothing more."""


class OpenList(NamedTuple):
    """The list of 离婚 opens and shows on the screen (by keyboard under X11; a
    list that the keyboard opens under sway never shows, so there by mouse)."""


class AwayAndBack(NamedTuple):
    """Another program's window takes the focus, then this one gets it back."""


class DesktopCloses(NamedTuple):
    """The window manager or compositor closes the window, as its close button does."""


class Scenario(NamedTuple):
    name: str
    steps: list


GENERATE_FROM_NAME = ['Tab', 'Tab', 'space']   # 名字 → 离婚 → 按钮1, pressed

SCENARIOS = [
    *[Scenario(f'escape closes from {control}', [*['Tab'] * tabs, 'Escape', Closes()])
      for tabs, control in enumerate(['名字', '离婚', '按钮1', '按钮2'])],
    Scenario('escape closes while the list is open', ['Tab', OpenList(), 'Escape', Closes()]),
    Scenario('escape with a modifier does not close',
             ['ctrl+Escape', 'shift+Escape', 'alt+Escape', *GENERATE_FROM_NAME, Prints('^generate '),
              'Escape', Closes()]),
    Scenario('the desktop closes the window', [DesktopCloses(), Closes()]),
    # Enter runs no command anywhere; the template chosen and the name typed reach the command.
    Scenario('typed name, chosen template, enter and space',
             [Text('张三 a_b.c~'), 'Return', 'Tab', 'Down', 'Down', 'Down', 'Return', 'Tab', 'Return', 'space',
              Prints('^generate name=D5C5C8FD20615F622E637E selection=3 '),
              'shift+Tab', 'shift+Tab', 'shift+Tab', 'space', Prints('^save$'),  # 离婚, 名字, then round to 保存
              'Escape', Closes()]),
    Scenario('focus returns to its control after reactivation',
             ['Tab', 'Tab', AwayAndBack(), 'space', Prints('^generate '), 'Escape', Closes()]),
]


def checks(steps, press, dropped=frozenset()):
    """The checks among `steps`, in order: before each, the keys since the one
    before go to the window in one go through `press(*keys)`. Keys in `dropped`
    are left out (the desktop keeps them)."""
    keys = []
    for step in steps:
        if isinstance(step, str):
            if step not in dropped:
                keys.append(step)
            continue
        if keys:
            press(*keys)
            keys = []
        yield step
    assert not keys, 'a scenario ends with a check'


class WindowScenarios:
    """Mixed into a session's TestCase, which provides:
    start() → a Program of biaobai-probe whose window has the focus;
    press(program, *keys) with key names and Text; open_list(program);
    away_and_back(program); close_from_desktop(program); and DESKTOP_KEYS, the
    keys the desktop keeps for itself (they never reach the window)."""

    DESKTOP_KEYS = frozenset()

    def run_scenario(self, scenario):
        program = self.start()
        for step in checks(scenario.steps, lambda *keys: self.press(program, *keys), self.DESKTOP_KEYS):
            if isinstance(step, Prints):
                line = program.line_or_exit()
                self.assertIsNotNone(line, 'the window closed')
                self.assertRegex(line, step.pattern)
                self.assertIsNone(program.process.poll())
            elif isinstance(step, Closes):
                self.assertEqual(program.exit_status(), 0)
                self.assertEqual(program.lines_left(), [])
            elif isinstance(step, OpenList):
                self.open_list(program)
            elif isinstance(step, AwayAndBack):
                self.away_and_back(program)
            elif isinstance(step, DesktopCloses):
                self.close_from_desktop(program)

    def test_keyboard_scenarios(self):
        for scenario in SCENARIOS:
            with self.subTest(scenario.name):
                self.run_scenario(scenario)

    def test_typed_names_reach_the_command_whole(self):
        program = self.start()
        for name in NAMES:
            with self.subTest(typed=name.typed):
                typed = [Text(name.typed)] if name.typed else []
                # 生成 by keyboard, then back to 名字.
                self.press(program, 'ctrl+a', 'BackSpace', *typed, *GENERATE_FROM_NAME, 'shift+Tab', 'shift+Tab')
                self.assertRegex(program.line_or_exit() or 'closed', rf'^generate name={name.gb18030} selection=0 ')


# Pinyin through fcitx5, against biaobai-e2e and a loopback picture server: the
# steps as above, and Requests(name) for the name= of the one request that the
# window has sent since the last check.
class Requests(NamedTuple):
    """The window has sent exactly one request since the last check, with this name=;
    `position` is the template the proof chose (its id is one more)."""
    url: str
    position: int = 0


# A command chosen to tell itself apart from any the keys before it could have
# run: from 名字, the second template, then 生成. An earlier request, one the
# window should not have sent, arrives first and fails the check.
PROOF = ['Tab', 'Down', 'Tab', 'space', 'shift+Tab', 'Up', 'shift+Tab']

PINYIN_SCENARIOS = [
    Scenario('pinyin and space give the name the request carries',
             [Text('zhangsan'), 'space', *GENERATE_FROM_NAME, Requests('%E5%BC%A0%E4%B8%89')]),
    Scenario('escape cancels the composition, then closes',
             [Text('zhangsan'), 'Escape', *PROOF, Requests('', position=1), 'Escape', Closes()]),
    # Enter commits the letters as typed; Tab does not leave 名字 while composing,
    # and Escape cancels what may still be composed.
    Scenario('enter and tab during a composition run no command',
             [Text('li'), 'Return', Text('si'), 'Tab', 'Escape', *PROOF, Requests('li', position=1)]),
]


class PinyinScenarios:
    """Mixed into a session's TestCase with fcitx5 running, which provides:
    start_with_input_method() → a Program of biaobai-e2e whose window has the
    focus and types through pinyin; press(program, *keys); and `server`, the
    PictureServer the program asks."""

    def run_pinyin_scenario(self, scenario):
        program = self.start_with_input_method()
        seen = len(self.server.requests)
        for step in checks(scenario.steps, lambda *keys: self.press(program, *keys)):
            if isinstance(step, Requests):
                requests = self.server.wait_for_requests(seen + 1)
                self.assertEqual([r.target for r in requests[seen:]],
                                 [f'/zb/hf/toutu.php?id={step.position + 1}&name={step.url}'])
                seen = len(requests)
                self.assertIsNone(program.process.poll())
            elif isinstance(step, Closes):
                self.assertEqual(program.exit_status(), 0)
                self.assertEqual(len(self.server.requests), seen)

    def wait_until_pinyin_composes(self):
        """fcitx5's pinyin loads what it needs for words of several syllables only
        after it starts composing, and composes nothing for them until then: a
        window of no interest is typed into until 张三 comes through."""
        program = self.start_with_input_method()
        for attempt in range(20):
            self.press(program, 'ctrl+a', 'BackSpace', Text('zhangsan'), 'space', *GENERATE_FROM_NAME,
                       'shift+Tab', 'shift+Tab')
            if self.server.wait_for_requests(attempt + 1)[-1].target.endswith('&name=%E5%BC%A0%E4%B8%89'):
                break
        else:
            self.fail('pinyin never composed 张三')
        program.close()

    def test_pinyin_scenarios(self):
        self.wait_until_pinyin_composes()
        for scenario in PINYIN_SCENARIOS:
            with self.subTest(scenario.name):
                self.run_pinyin_scenario(scenario)
