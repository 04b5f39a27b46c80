#!/usr/bin/env python3
"""Both packages on a Debian 12 machine whose PID 1 is systemd (a container,
see debian_container.py), installed as a new user installs them, and what
the machine's owner relies on checked there: the socket listens and starts the
service on the first request; the service runs as a dynamic user in its
sandbox, with nothing refused by its system-call filter and nothing but its
start and its requests in the journal; killed, it comes back; stopped, it says
so; upgraded under a client asking for pictures in a loop, no request fails,
and a running instance of deploy/systemd's template runs the new program too;
purged, nothing is left, the template instance's cache included. The window
from the biaobai package, installed on the host, makes and saves a picture
from the container's service.

Needs root and Debian's mirror (the container's packages come from there);
skips (77) and says why when either is missing, or when the address
127.0.0.1:8936 or biaobai packages on the host are in the way.

Usage: systemd_container_test.py DEBS VERSION CACHE-DIRECTORY SCREENSHOT
"""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import debian_container
import installed_test

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support.http_get import get as support_get, picture_path  # noqa: E402
from support.ports import free_port, service_port  # noqa: E402
from support.test_exit import run_script, skip  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TEMPLATE_UNITS = [os.path.join(HERE, "..", "..", "deploy", "systemd", name)
                  for name in ("biaobai-service@.service", "biaobai-service@.socket")]
ADDRESS = ("127.0.0.1", 8936)
PACKAGES = ("biaobai", "biaobai-service")
SERVICE = "biaobai-service.service"
SOCKET = "biaobai-service.socket"
# systemd-analyze security of the running service, at most.
EXPOSURE_LIMIT = 1.0
# What the service itself may write to the journal: its start, its request lines, its stop.
OWN_LINE = re.compile(r"^(biaobai-service \S+ listening on 127\.0\.0\.1:8936 \(socket from the service manager\) "
                      r"with \d+ threads?( \((CPUs this process may use|cgroup CPU limit)\))?|\S+ /\S*( id=\S+ name=\S+| query=\S+)? \d{3} \d+ bytes \d+\.\d+ ms|"
                      r"biaobai-service: SIGTERM, stopping|biaobai-service: stopped)$")


def get(path, address=ADDRESS, timeout=30):
    return support_get(address, path, timeout)


def listening(port):
    """Whether something listens on 127.0.0.1:port, without connecting to it
    (a connection would start a socket-activated service)."""
    wanted = f"0100007F:{port:04X}"
    with open("/proc/net/tcp") as f:
        return any(line.split()[1] == wanted and line.split()[3] == "0A" for line in f.readlines()[1:])


class PictureLoop:
    """A client asking for pictures one after another on new connections, as
    windows do; new names keep the drawing busy, repeated ones come from the
    cache."""

    def __init__(self):
        self.answered = 0
        self.failures = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._loop, daemon=True)
        self._thread.start()

    def _loop(self):
        number = 0
        while not self._stop.is_set():
            number += 1
            name = f"循环{number}" if number % 2 else "循环"
            try:
                status, body = get(picture_path(1 + number % 4, name))
                if status == 200 and body[:2] == b"\xff\xd8":
                    self.answered += 1
                else:
                    self.failures.append((time.monotonic(), status))
            except OSError as error:
                self.failures.append((time.monotonic(), repr(error)))

    def stop(self):
        self._stop.set()
        self._thread.join(60)
        return self.answered, self.failures


def picture_from_the_build_outside(deb, path, work):
    """The picture as the packaged program draws it outside the container, from
    the package's own designs."""
    unpacked = os.path.join(work, "outside")
    subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
    program = subprocess.Popen([os.path.join(unpacked, "usr/bin/biaobai-service"), "--listen", "127.0.0.1:0",
                                "--threads", "1", "--designs",
                                os.path.join(unpacked, "usr/share/biaobai-service/designs")], env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        for line in program.stderr:
            port = service_port(line)
            if port is not None:
                return get(path, ("127.0.0.1", port))[1]
        raise AssertionError("the unpacked service did not start")
    finally:
        program.send_signal(signal.SIGTERM)
        program.wait(30)


class SystemdContainerTest:
    def __init__(self, container, debs, work):
        self.c = container
        self.debs = debs
        self.work = work
        self.started = time.monotonic()

    def journal(self, *selection):
        return self.c.run("journalctl", "--no-pager", "-o", "cat", *selection).stdout.splitlines()

    def service_lines(self):
        # The program's own lines: not those of systemd setting up its sandbox.
        return self.journal("_SYSTEMD_UNIT=" + SERVICE, "SYSLOG_IDENTIFIER=biaobai-service")

    def wait_for(self, condition, what, timeout=30):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError(f"{what}: not within {timeout} s")
            time.sleep(0.1)

    def step(self, text):
        print(f"== {time.monotonic() - self.started:6.1f} s: {text}", flush=True)

    def install(self):
        self.step("install both packages")
        started = time.monotonic()
        self.c.run("apt-get", "install", "-y", "-q", "--no-install-recommends",
                   *[f"/srv/shared/{os.path.basename(self.debs[p])}" for p in PACKAGES])
        print(f"installed in {time.monotonic() - started:.1f} s")
        self.files = self.c.run("dpkg", "-L", *PACKAGES).stdout.split()
        assert self.c.run("systemctl", "is-enabled", SOCKET).stdout.strip() == "enabled"
        assert self.c.show(SOCKET, "ActiveState")["ActiveState"] == "active"
        assert listening(ADDRESS[1]), "nothing listens on 127.0.0.1:8936"
        assert self.c.show(SERVICE, "ActiveState")["ActiveState"] == "inactive", "started before any request"

    def first_request(self):
        self.step("the first request starts the service")
        path = picture_path(3, "张三")
        started = time.monotonic()
        status, body = get(path)
        print(f"first picture, start-up included: {1000 * (time.monotonic() - started):.0f} ms")
        assert status == 200
        assert body == picture_from_the_build_outside(self.debs["biaobai-service"], path, self.work), \
            "the container's picture differs from the one the same build draws outside"
        state = self.c.show(SERVICE, "ActiveState", "SubState", "DynamicUser", "MainPID")
        assert (state["ActiveState"], state["SubState"], state["DynamicUser"]) == ("active", "running", "yes"), state
        # Active only after it said it was ready.
        systemd = self.journal("_PID=1", "UNIT=" + SERVICE)
        ready = [i for i, line in enumerate(systemd) if "(READY=1)" in line]
        active = [i for i, line in enumerate(systemd) if line.startswith("Started ")]
        assert ready and active and ready[0] < active[0], systemd
        uid = int(self.c.run("stat", "-c", "%u", f"/proc/{state['MainPID']}").stdout)
        assert 61184 <= uid <= 65519, f"the service runs as uid {uid}, not a dynamic user"

    def sandbox(self):
        self.step("the sandbox, live")
        result = self.c.run("systemd-analyze", "security", "--no-pager", SERVICE)
        exposure = float(re.search(r"Overall exposure level for \S+: (\d+\.\d+)", result.stdout).group(1))
        print(f"systemd-analyze security, live: {exposure}")
        assert exposure <= EXPOSURE_LIMIT, result.stdout
        # A call the filter refuses ends the service (SIGSYS) rather than failing quietly.
        dropin = "/etc/systemd/system/biaobai-service.service.d/test-kill-on-refused-call.conf"
        self.c.run("sh", "-c", f"mkdir -p {os.path.dirname(dropin)} && "
                               f"printf '[Service]\\nSystemCallErrorNumber=\\n' > {dropin}")
        self.c.run("systemctl", "daemon-reload")
        # systemd 252 shows "kill" as INT_MAX - 1.
        assert self.c.show(SERVICE, "SystemCallErrorNumber")["SystemCallErrorNumber"] == "2147483646", \
            self.c.show(SERVICE, "SystemCallErrorNumber")
        self.c.run("systemctl", "restart", SERVICE)
        pid = self.c.show(SERVICE, "MainPID")["MainPID"]
        names = ["李雷 & 韩梅梅", "😀👨‍👩‍👧🇨🇳", "𠀀𠀁𪚥", "\u094d" + "张" * 60, "Zoë Ångström", "x" * 300]
        for number, name in enumerate(names):
            status, body = get(picture_path(1 + number % 4, name))
            assert status == 200 and body[:2] == b"\xff\xd8", (name, status)
        status, metrics = get("/metrics")
        assert status == 200 and b"biaobai_pictures_drawn_total" in metrics
        assert get("/healthz") == (200, b"ok\n")
        assert get("/nothing?name=x")[0] == 404
        time.sleep(0.5)
        state = self.c.show(SERVICE, "MainPID", "NRestarts", "ActiveState")
        assert (state["MainPID"], state["NRestarts"], state["ActiveState"]) == (pid, "0", "active"), state
        self.c.run("rm", "-r", os.path.dirname(dropin))
        self.c.run("systemctl", "daemon-reload")
        lines = self.service_lines()
        assert any(" id=2 name=" in line for line in lines), lines[-5:]
        strays = [line for line in lines if not OWN_LINE.match(line)]
        assert not strays, f"the journal has more than the start and the requests: {strays[:20]}"
        assert not [line for line in self.journal("-t", "biaobai-service") if "Qt:" in line]

    def kill_and_stop(self):
        self.step("killed, restarted; stopped")
        pid = self.c.show(SERVICE, "MainPID")["MainPID"]
        loop = PictureLoop()
        time.sleep(1)
        self.c.run("systemctl", "kill", "--signal=SIGKILL", SERVICE)
        self.wait_for(lambda: self.c.show(SERVICE, "MainPID", "ActiveState")
                      ["MainPID"] not in ("0", pid) and self.c.show(SERVICE, "ActiveState")["ActiveState"] == "active",
                      "restart after SIGKILL")
        time.sleep(1)
        answered, failures = loop.stop()
        print(f"kill: {answered} answered, failed: {failures}")
        assert answered > 0 and len(failures) <= 1, failures
        assert self.c.show(SERVICE, "NRestarts")["NRestarts"] == "1"

        self.c.run("systemctl", "stop", SERVICE)
        # The service ended of itself, with 0: systemd did not have to kill it
        # at its stop time-out (Result would be "timeout"), nor did it fail.
        assert self.c.show(SERVICE, "ActiveState", "Result", "ExecMainStatus") == \
            {"ActiveState": "inactive", "Result": "success", "ExecMainStatus": "0"}
        assert any("(STOPPING=1)" in line for line in self.journal("_PID=1", "UNIT=" + SERVICE))
        assert self.service_lines()[-2:] == ["biaobai-service: SIGTERM, stopping", "biaobai-service: stopped"]
        assert self.c.show(SOCKET, "ActiveState")["ActiveState"] == "active"

    def start_template_instance(self):
        self.step("an instance of deploy/systemd's template beside the package's unit")
        self.instance_port = free_port()
        self.instance = f"biaobai-service@{self.instance_port}"
        for unit in TEMPLATE_UNITS:
            self.c.run("install", "-m", "644", f"/srv/shared/{os.path.basename(unit)}", "/etc/systemd/system/")
        self.c.run("systemctl", "daemon-reload")
        self.c.run("systemctl", "enable", "--now", self.instance + ".socket")
        assert get("/healthz", ("127.0.0.1", self.instance_port)) == (200, b"ok\n")

    def instance_program(self):
        pid = self.c.show(self.instance + ".service", "MainPID")["MainPID"]
        return pid, self.c.run("readlink", f"/proc/{pid}/exe").stdout.strip()

    def upgrade(self, upgraded_deb):
        self.step("upgrade under a client asking in a loop")
        assert get("/healthz")[0] == 200  # the service runs again
        instance_before, program = self.instance_program()
        assert program == "/usr/bin/biaobai-service", program
        socket_before = self.c.show(SOCKET, "InvocationID", "ActiveEnterTimestampMonotonic")
        starts_before = sum("listening on" in line for line in self.service_lines())
        loop = PictureLoop()
        time.sleep(1)
        self.c.run("apt-get", "install", "-y", "-q", "--no-install-recommends",
                   f"/srv/shared/{os.path.basename(upgraded_deb)}")
        time.sleep(1.5)
        answered, failures = loop.stop()
        print(f"upgrade: {answered} requests answered, failed: {failures}")
        assert answered > 0 and failures == [], failures
        version = self.c.run("dpkg-query", "-W", "-f=${Version}", "biaobai-service").stdout
        assert version == os.path.basename(upgraded_deb).split("_")[1], version
        assert self.c.show(SOCKET, "InvocationID", "ActiveEnterTimestampMonotonic") == socket_before, \
            "the socket went away during the upgrade"
        starts = sum("listening on" in line for line in self.service_lines()) - starts_before
        assert starts == 1, f"the service started {starts} times during the upgrade"
        # dpkg put the new program in place of the old file, which the old
        # process still runs ("/usr/bin/biaobai-service (deleted)").
        instance_after, program = self.instance_program()
        assert instance_after != instance_before and program == "/usr/bin/biaobai-service", \
            f"{self.instance} still runs the program from before the upgrade: {program}"
        assert get("/healthz", ("127.0.0.1", self.instance_port)) == (200, b"ok\n")

    def remove_template_instance(self):
        # As its administrator would before purging the package; its cache stays.
        self.c.run("systemctl", "disable", "--now", self.instance + ".socket", self.instance + ".service")
        self.c.run("rm", *[f"/etc/systemd/system/{os.path.basename(unit)}" for unit in TEMPLATE_UNITS])
        self.c.run("systemctl", "daemon-reload")
        assert self.c.run("test", "-d", f"/var/cache/private/{self.instance.replace('@', '-')}",
                          check=False).returncode == 0, "the template instance kept no cache"

    def purge(self):
        self.step("purge")
        self.remove_template_instance()
        self.c.run("apt-get", "purge", "-y", "-q", *PACKAGES)
        left = self.c.run("sh", "-c", "ls -d " + " ".join(
            [*self.files, "/etc/systemd/system/*/biaobai*", "/etc/systemd/system/biaobai*",
             "/var/lib/systemd/deb-systemd-helper-*/*/biaobai*", "/var/lib/systemd/deb-systemd-helper-*/biaobai*",
             "/var/cache/biaobai-service", "/var/cache/private/biaobai-service", "/var/lib/private/biaobai-service",
             "/run/biaobai-service", "/run/systemd/dynamic-uid/direct:biaobai-service", "/var/lib/dpkg/info/biaobai*"])
            + " 2>/dev/null", check=False).stdout.split()
        left = [path for path in left if self.c.run("test", "-d", path, check=False).returncode != 0]
        units = self.c.run("systemctl", "list-units", "--all", "--no-legend", "biaobai*").stdout.strip()
        assert not left and not units, f"left behind after the purge: {left} {units}"
        caches = self.c.run("sh", "-c", "ls -d /var/cache/biaobai-service* /var/cache/private/biaobai-service* "
                            "2>/dev/null", check=False).stdout.split()
        assert not caches, f"caches left behind after the purge: {caches}"
        assert not listening(ADDRESS[1]), "127.0.0.1:8936 still listens after the purge"


def window_on_the_host(deb, screenshot):
    """The installed window, on the host, against the container's service."""
    if installed_test.installed_state("biaobai") != "not-installed":
        print("the window part is left out: biaobai is installed on this host and is left alone")
        return
    if shutil.which("Xvfb") is None:
        print("the window part is left out: Xvfb is missing")
        return
    print("== the installed window against the container's service", flush=True)
    users_before = installed_test.user_names()
    environment = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    installed_test.run("apt-get", "install", "-y", "-q", "--no-install-recommends", "-o", "DPkg::Lock::Timeout=900",
                       deb, env=environment)
    files = subprocess.run(["dpkg", "-L", "biaobai"], check=True, capture_output=True, text=True).stdout.split()
    work = tempfile.mkdtemp(prefix="biaobai-window-")
    os.chmod(work, 0o755)
    user = f"biaobai-c{os.getpid()}"
    try:
        home = os.path.join(work, "home")
        installed_test.run("useradd", "--create-home", "--home-dir", home, "--shell", "/usr/sbin/nologin",
                           "--user-group", user)
        installed_test.run(installed_test.WITH_X, sys.executable, os.path.join(HERE, "installed_window.py"), user,
                           home, "%s:%d" % ADDRESS, screenshot)
    finally:
        if user in installed_test.user_names():
            installed_test.end_processes_of(user)
            installed_test.run("userdel", "--remove", user, check=False)
        shutil.rmtree(work, ignore_errors=True)
        installed_test.run("apt-get", "purge", "-y", "-q", "-o", "DPkg::Lock::Timeout=900", "biaobai", env=environment)
    left = installed_test.traces_left(files, users_before)
    assert not left, f"left behind on the host: {left}"


def main(debs_directory, version, cache, screenshot):
    if os.geteuid() != 0:
        skip("booting a container and installing packages needs root (CI runs this as root)")
    debs = {}
    for package in PACKAGES:
        found = sorted(glob.glob(os.path.join(debs_directory, f"{package}_{version}_*.deb")))
        if not found:
            skip(f"no {package} {version} package in {debs_directory}: tools/package.sh builds them")
        debs[package] = found[-1]
    if listening(ADDRESS[1]):
        skip("127.0.0.1:8936, which the container's socket shares with this host, is in use here")

    try:
        root = debian_container.build_root(cache, debian_container.depends_of(debs.values()))
    except debian_container.Unavailable as reason:
        skip(str(reason))

    with debian_container.shared_folder("biaobai-container-") as work:
        for path in [*debs.values(), *TEMPLATE_UNITS]:
            shutil.copy(path, work)
        upgraded = debian_container.repack_with_version(debs["biaobai-service"], f"{version}+upgrade1", work)
        started = time.monotonic()
        with debian_container.booted(root, work, os.path.join(cache, "console.log")) as container:
            print(f"booted in {time.monotonic() - started:.1f} s")
            # systemd's notes of the READY=1 and STOPPING=1 it receives are debug messages.
            container.run("systemd-analyze", "log-level", "debug")
            test = SystemdContainerTest(container, debs, work)
            test.install()
            test.first_request()
            test.sandbox()
            test.kill_and_stop()
            test.start_template_instance()
            test.upgrade(upgraded)
            test.step("the window")
            window_on_the_host(debs["biaobai"], screenshot)
            test.purge()
            test.step("done")
    print("installed, used, upgraded and purged under systemd")


if __name__ == "__main__":
    sys.path.insert(0, HERE)
    run_script(main, *sys.argv[1:5])
