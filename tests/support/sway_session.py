"""A headless sway session of a test's own: a real Wayland compositor without a
screen, wtype to type, a virtual pointer of ours to click, swaymsg for the
window tree, grim for screenshots.

sway refuses to run as root, so under root the compositor and every client run
as an unprivileged user of the tests' own, with a private XDG_RUNTIME_DIR."""
import io
import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

from support.program import Program, Text  # noqa: F401 (Text: the tests take it from here too)

TEST_USER = 'biaobai-wayland'
TOOLS = ('sway', 'swaymsg', 'wtype', 'grim')
OUTPUT = (1280, 1024)


def skip_unless_available():
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing:
        print(f'skipped: {", ".join(missing)} not installed (tools/install-deps.sh installs them)')
        sys.exit(77)


def test_user():
    """The user that sway and the program run as: ourselves, or under root a user of our own."""
    if os.geteuid() != 0:
        entry = pwd.getpwuid(os.geteuid())
    else:
        try:
            entry = pwd.getpwnam(TEST_USER)
        except KeyError:
            subprocess.run(['useradd', '--system', '--no-create-home', '--home-dir', '/nonexistent',
                            '--shell', '/usr/sbin/nologin', TEST_USER], check=True, timeout=60)
            entry = pwd.getpwnam(TEST_USER)
    return entry.pw_uid, entry.pw_gid


class SwaySession:
    def __init__(self, scale=None, client_side_frames=False, extra_environment=None, pointer=None):
        """`pointer`: the virtual pointer helper to click with; it joins the seat
        before any window opens, so every client sees the same mouse."""
        skip_unless_available()
        self.uid, self.gid = test_user()
        self.runtime = tempfile.mkdtemp(prefix='biaobai-wayland-')
        os.chown(self.runtime, self.uid, self.gid)
        os.chmod(self.runtime, 0o700)
        config = [f'output HEADLESS-1 resolution {OUTPUT[0]}x{OUTPUT[1]}', 'xwayland disable',
                  'default_border normal', 'default_floating_border normal']
        if scale:
            config.append(f'output HEADLESS-1 scale {scale}')
        if client_side_frames:
            # The compositor asks the program to draw its own frame.
            config.append('for_window [app_id=".*"] border csd')
        config_path = os.path.join(self.runtime, 'sway.conf')
        with open(config_path, 'w') as f:
            f.write('\n'.join(config) + '\n')
        self.base_environment = {
            'PATH': '/usr/bin:/bin', 'HOME': self.runtime, 'XDG_RUNTIME_DIR': self.runtime,
            'LANG': 'C.UTF-8',
            # On Wayland the program ends before Qt takes down its platform (Qt 6.4
            # can hang there), so Qt's objects are never freed: a sanitizer build
            # would report them as leaks. The X11 tests look for the program's own.
            'LSAN_OPTIONS': 'detect_leaks=0',
            **{name: os.environ[name] for name in ('ASAN_OPTIONS', 'UBSAN_OPTIONS') if name in os.environ},
            **(extra_environment or {}),
        }
        self.sway_log = open(os.path.join(self.runtime, 'sway.log'), 'w')
        self.sway = self.popen(['sway', '-c', config_path], environment={
            'WLR_BACKENDS': 'headless', 'WLR_LIBINPUT_NO_DEVICES': '1', 'WLR_RENDERER': 'pixman'},
            stdout=self.sway_log, stderr=subprocess.STDOUT, wayland=False)
        self.environment = None
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and self.sway.poll() is None:
            names = os.listdir(self.runtime)
            sockets = [n for n in names if n.startswith('sway-ipc.')]
            displays = [n for n in names if n.startswith('wayland-') and not n.endswith('.lock')]
            if sockets and displays:
                self.environment = {'WAYLAND_DISPLAY': displays[0],
                                    'SWAYSOCK': os.path.join(self.runtime, sockets[0])}
                break
            time.sleep(0.05)
        if self.environment is None:
            self.close()
            print('skipped: sway did not start')
            sys.exit(77)
        self.wait_for(lambda: self.tree() is not None, 'sway answers')
        self.pointer = None
        if pointer:
            layout = self.tree()['rect']
            self.pointer = self.popen([self.install(pointer), str(layout['width']), str(layout['height'])],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            try:
                self.pointer_answer()
            except AssertionError:
                self.close()
                raise

    def pointer_answer(self):
        answer = self.pointer.stdout.readline().strip()
        if answer != 'ok':
            raise AssertionError(f'the virtual pointer did not answer ok but {answer!r}')

    def click(self, x, y):
        """A left click at x,y of the layout; returns once sway has handled it."""
        self.pointer_command('click', x, y)

    def move_pointer(self, x, y):
        """The pointer to x,y of the layout; grim's screenshots show it."""
        self.pointer_command('move', x, y)

    def pointer_command(self, command, x, y):
        self.pointer.stdin.write(f'{command} {round(x)} {round(y)}\n')
        self.pointer.stdin.flush()
        self.pointer_answer()

    def popen(self, args, environment=None, wayland=True, **options):
        env = {**self.base_environment, **(self.environment if wayland else {}), **(environment or {})}
        if os.geteuid() == 0:
            options.update(user=self.uid, group=self.gid, extra_groups=[])
        return subprocess.Popen(args, env=env, cwd=self.runtime, **options)

    def run(self, *args, check=True):
        process = self.popen(list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = process.communicate(timeout=30)
        if check and process.returncode != 0:
            raise AssertionError(f'{args[0]} failed: {err.decode(errors="replace")}')
        return out

    def tree(self):
        try:
            return json.loads(self.run('swaymsg', '-t', 'get_tree'))
        except (AssertionError, json.JSONDecodeError):
            return None

    def window(self, pid):
        """The tree node of the program's window, or None."""
        def find(node):
            if node.get('pid') == pid:
                return node
            for child in node.get('nodes', []) + node.get('floating_nodes', []):
                found = find(child)
                if found:
                    return found
            return None
        tree = self.tree()
        return find(tree) if tree else None

    def wait_for(self, condition, what, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            result = condition()
            if result:
                return result
            if time.monotonic() > deadline:
                raise AssertionError(f'timed out waiting until {what}')
            time.sleep(0.1)

    def wait_for_window(self, pid):
        return self.wait_for(lambda: (lambda node: node if node and node.get('focused') and
                                      node['window_rect']['width'] > 0 else None)(self.window(pid)),
                             'the window is mapped and focused')

    def command(self, *words):
        self.run('swaymsg', *words)

    def keys(self, *keys):
        """Presses keys like xdotool names them: 'Tab', 'ctrl+Escape', 'alt+Down';
        a Text('...') among them is typed. wtype hands the client a keymap of its
        own first; the client needs a moment to take it before the first key. Each
        run of wtype brings a new keymap, and an input method ends a composition
        when the keymap changes: keys that belong to one composition go together."""
        args = ['wtype', '-s', '500']
        for key in keys:
            if isinstance(key, Text):
                args += [str(key), '-s', '100']
                continue
            *modifiers, name = key.split('+')
            for modifier in modifiers:
                args += ['-M', modifier]
            args += ['-k', name]
            for modifier in reversed(modifiers):
                args += ['-m', modifier]
            args += ['-s', '100']
        self.run(*args)
        time.sleep(0.2)

    def type(self, text):
        self.run('wtype', '-s', '500', '-d', '40', text)
        time.sleep(0.2)

    def screenshot(self, x=0, y=0, width=None, height=None):
        """A PIL image of part of the output, in the output's own (device) pixels."""
        from PIL import Image
        width = width or OUTPUT[0]
        height = height or OUTPUT[1]
        shot = self.run('grim', '-g', f'{x},{y} {width}x{height}', '-')
        return Image.open(io.BytesIO(shot)).convert('RGB')

    def client_origin(self, node):
        """Where the window's surface starts on the output, in layout pixels."""
        return node['rect']['x'] + node['window_rect']['x'], node['rect']['y'] + node['window_rect']['y']

    def own_directory(self):
        """A directory the session's user may write to, removed with the session."""
        path = tempfile.mkdtemp(dir=self.runtime)
        os.chown(path, self.uid, self.gid)
        return path

    def install(self, program, modules=None):
        """A copy of `program` that the session's user may run, in a directory of its
        own that the user may write to (the build tree may be closed to that user).
        The files of `modules` go where an installed program looks for its modules,
        ../lib/biaobai beside it."""
        root = self.own_directory()
        directory = os.path.join(root, 'bin')
        os.mkdir(directory)
        os.chown(directory, self.uid, self.gid)
        path = os.path.join(directory, os.path.basename(program))
        shutil.copy(program, path)
        os.chown(path, self.uid, self.gid)
        if modules:
            shutil.copytree(modules, os.path.join(root, 'lib', 'biaobai'))
        return path

    def close(self):
        if self.pointer:
            self.pointer.kill()  # the device goes with its connection
            self.pointer.wait()
            self.pointer.stdin.close()
            self.pointer.stdout.close()
        if self.sway.poll() is None:
            self.sway.terminate()
            try:
                self.sway.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.sway.kill()
                self.sway.wait()
        self.sway_log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


class SwayProgram(Program):
    """A program run as the session's user, its window a node of sway's tree."""

    def __init__(self, session, path, cleanup, environment=None):
        self.session = session
        super().__init__([path], cleanup, lines=True, environment=environment)

    def start(self, command, **options):
        process = self.session.popen(command, **options)
        process.stdout.reconfigure(line_buffering=True)
        return process

    def wait_for_window(self):
        self.node = self.session.wait_for_window(self.process.pid)
        time.sleep(0.3)

    def refresh(self):
        self.node = self.session.window(self.process.pid)
        return self.node

    def focus(self):
        self.session.command(f'[pid={self.process.pid}]', 'focus')
        self.session.wait_for(lambda: (self.refresh() or {}).get('focused'), 'the window has the focus')
        time.sleep(0.2)

    def pixel(self, point):
        x, y = self.session.client_origin(self.refresh())
        return self.session.screenshot(x + point[0], y + point[1], 1, 1).getpixel((0, 0))
