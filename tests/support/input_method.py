"""A pinyin input method for tests: fcitx5 with its pinyin engine on a D-Bus
session bus of the test's own, for programs started with environment()."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

PROFILE = """[Groups/0]
Name=Default
Default Layout=us
DefaultIM=pinyin

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=pinyin
Layout=

[GroupOrder]
0=Default
"""


def skip_unless_available():
    missing = [tool for tool in ('fcitx5', 'fcitx5-remote', 'dbus-daemon', 'dbus-send') if not shutil.which(tool)]
    if not os.path.exists('/usr/share/fcitx5/inputmethod/pinyin.conf'):
        missing.append('fcitx5-chinese-addons')
    if missing:
        print(f'skipped: {", ".join(missing)} not installed (tools/install-deps.sh installs them)')
        sys.exit(77)


class InputMethod:
    """`popen(args, environment=..., **options)` starts a process where the program runs
    (as the user of a Wayland session, say); `home` is a directory it may write to."""

    def __init__(self, popen, home=None, environment=None, wayland=False):
        skip_unless_available()
        self.popen = popen
        self.own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix='biaobai-im-')
        config = os.path.join(self.home, '.config', 'fcitx5')
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, 'profile'), 'w') as f:
            f.write(PROFILE)
        self.bus = popen(['dbus-daemon', '--session', '--nofork', '--print-address=1'],
                         environment=environment, stdout=subprocess.PIPE, text=True)
        address = self.bus.stdout.readline().strip()
        self.base = {**(environment or {}), 'DBUS_SESSION_BUS_ADDRESS': address,
                     'HOME': self.home, 'XDG_CONFIG_HOME': os.path.join(self.home, '.config')}
        self.log = open(os.path.join(self.home, 'fcitx5.log'), 'w')
        # Programs reach fcitx5 through Qt's fcitx module on the bus, not through
        # the window system's own input method protocols; fcitx5 still needs a
        # display connection to stay up and draw its candidates.
        disabled = 'waylandim,xim,xcb,notificationitem' if wayland else 'wayland,waylandim,xim,notificationitem'
        self.fcitx = popen(['fcitx5', f'--disable={disabled}'],
                           environment=self.base, stdout=self.log, stderr=subprocess.STDOUT)
        # Asking fcitx5 anything before it owns its bus name would have the bus
        # start another one; this question starts nothing.
        deadline = time.monotonic() + 20
        while not self.owns_its_name():
            if time.monotonic() > deadline or self.fcitx.poll() is not None:
                self.close()
                raise AssertionError('fcitx5 did not start')
            time.sleep(0.1)

    def owns_its_name(self):
        process = self.popen(['dbus-send', '--session', '--print-reply', '--dest=org.freedesktop.DBus',
                              '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.fcitx.Fcitx5'],
                             environment=self.base, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        out, _ = process.communicate(timeout=20)
        return 'boolean true' in out

    def environment(self):
        """What a program needs to type through this input method."""
        return {'DBUS_SESSION_BUS_ADDRESS': self.base['DBUS_SESSION_BUS_ADDRESS'], 'QT_IM_MODULE': 'fcitx'}

    def remote(self, *args):
        process = self.popen(['fcitx5-remote', *args], environment=self.base,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        out, _ = process.communicate(timeout=20)
        return out.strip() if process.returncode == 0 else None

    def pinyin_loaded(self):
        """Whether fcitx5 has loaded its pinyin engine, which it does once, a moment
        after it starts or when pinyin is first chosen, and reports in its log.
        Keys that reach pinyin before then compose nothing."""
        with open(self.log.name, encoding='utf-8', errors='replace') as f:
            return 'Loaded addon pinyin' in f.read()

    def activate(self):
        """Switches the focused program's input to pinyin and waits until it is
        and pinyin can compose: fcitx5 answers for the window's own input context
        (state 2 needs one with the focus) and has loaded the engine."""
        deadline = time.monotonic() + 30
        while self.remote('-n') != 'pinyin' or self.remote() != '2' or not self.pinyin_loaded():
            if time.monotonic() > deadline:
                raise AssertionError('pinyin did not become active')
            self.remote('-s', 'pinyin')
            self.remote('-o')
            time.sleep(0.1)

    def close(self):
        for process in (self.fcitx, self.bus):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.bus.stdout.close()
        self.log.close()
        if self.own_home:
            shutil.rmtree(self.home, ignore_errors=True)
