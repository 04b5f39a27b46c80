#!/usr/bin/env python3
"""Installs the biaobai packages for real, runs what was installed and removes
them again: the socket unit's address served by the installed service under
systemd-socket-activate, the installed window driven by an ordinary user with
a home of their own under Xvfb, and after the purge nothing of the packages
left on the system.

Meant for a throwaway machine (CI runs as root). Skips (77) when not root or
when biaobai packages are installed already, so a developer's own installation
is never touched.

Usage: installed_test.py DIRECTORY-WITH-THE-DEB-FILES VERSION SCREENSHOT
"""
import glob
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from support.test_exit import run_script, skip  # noqa: E402

WITH_X = os.path.join(HERE, "..", "support", "with-xvfb.sh")
PACKAGES = ("biaobai", "biaobai-service")
SOCKET_UNIT = "/usr/lib/systemd/system/biaobai-service.socket"
SERVICE_UNIT = "/usr/lib/systemd/system/biaobai-service.service"


def run(*command, check=True, **kwargs):
    print("+", " ".join(command), flush=True)
    return subprocess.run(command, check=check, timeout=900, **kwargs)


def installed_state(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status}", package], capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 else "not-installed"


def port_in_use(host, port):
    with socket.socket() as probe:
        return probe.connect_ex((host, port)) == 0


def wait_until_healthy(address, service):
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if service.poll() is not None:
            raise AssertionError(f"the service ended with status {service.returncode}")
        try:
            with urllib.request.urlopen(f"http://{address}/healthz", timeout=5) as answer:
                if answer.status == 200:
                    return
        except OSError:
            time.sleep(0.2)
    raise AssertionError(f"the service did not answer on {address}")


def user_names():
    return {user.pw_name for user in pwd.getpwall()}


def end_processes_of(user):
    """Helpers that the window's libraries started for the test user (a D-Bus
    session bus, say) end with the X server; whatever has not after a while is
    ended here, so that the user can be removed."""
    deadline = time.monotonic() + 10
    while True:
        pids = subprocess.run(["pgrep", "-u", user], capture_output=True, text=True).stdout.split()
        if not pids:
            return
        if time.monotonic() > deadline:
            for pid in pids:
                print(f"ending process {pid} of {user}")
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except ProcessLookupError:
                    pass
        time.sleep(0.2)


def traces_left(files, users_before):
    """What the packages left: their files, enabled or masked units, users."""
    left = [path for path in files if os.path.lexists(path) and not os.path.isdir(path)]
    for pattern in ("/etc/systemd/system/**/biaobai*", "/var/lib/systemd/deb-systemd-helper-*/**/biaobai*",
                    "/var/cache/biaobai-service", "/var/cache/private/biaobai-service", "/var/lib/dpkg/info/biaobai*"):
        left += glob.glob(pattern, recursive=True)
    left += [f"user {name}" for name in user_names() - users_before]
    return left


def main(debs, version, screenshot):
    if os.geteuid() != 0:
        skip("installing the packages needs root (CI runs this on a throwaway machine as root)")
    states = {package: installed_state(package) for package in PACKAGES}
    if any(state != "not-installed" for state in states.values()):
        skip(f"biaobai packages are on this machine already ({states}); they are left alone")
    found = [sorted(glob.glob(os.path.join(debs, f"{package}_{version}_*.deb"))) for package in PACKAGES]
    if not all(found):
        skip(f"no biaobai {version} packages in {debs}: tools/package.sh builds them")
    if shutil.which("Xvfb") is None or shutil.which("systemd-socket-activate") is None:
        skip("Xvfb or systemd-socket-activate is missing (tools/install-deps.sh installs them)")

    users_before = user_names()
    environment = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    run("apt-get", "install", "-y", "-q", "--no-install-recommends", "-o", "DPkg::Lock::Timeout=900",
        *[os.path.abspath(files[-1]) for files in found], env=environment)
    files = subprocess.run(["dpkg", "-L", *PACKAGES], check=True, capture_output=True, text=True).stdout.split()
    work = tempfile.mkdtemp(prefix="biaobai-installed-")
    os.chmod(work, 0o755)
    user = f"biaobai-t{os.getpid()}"
    try:
        # Enabled on install, also where no systemd runs (systemd picks it up when it starts).
        assert os.path.islink("/etc/systemd/system/sockets.target.wants/biaobai-service.socket"), "socket unit not enabled"
        for section, page in (("1", "biaobai"), ("8", "biaobai-service")):
            shown = run("man", "-P", "cat", section, page, capture_output=True, text=True,
                        env=dict(environment, MANWIDTH="80", LC_ALL="C.UTF-8"))
            assert page in shown.stdout, f"man {section} {page} shows nothing"
        verify = run("systemd-analyze", "verify", SOCKET_UNIT, SERVICE_UNIT, check=False,
                     capture_output=True, text=True)
        print("systemd-analyze verify:", verify.returncode, verify.stdout + verify.stderr)
        assert verify.returncode == 0 and not (verify.stdout + verify.stderr).strip(), "the installed units do not verify"

        with open(SOCKET_UNIT, encoding="utf-8") as f:
            address = re.search(r"^ListenStream=(\S+)$", f.read(), re.M).group(1)
        host, port = address.rsplit(":", 1)
        if port_in_use(host, int(port)):
            skip(f"{address}, the socket unit's address, is in use here")

        home = os.path.join(work, "home")
        run("useradd", "--create-home", "--home-dir", home, "--shell", "/usr/sbin/nologin", "--user-group", user)
        # The service as systemd would start it: a stranger to the user, a socket handed over.
        cache, runtime = os.path.join(work, "service-cache"), os.path.join(work, "service-runtime")
        for directory in (cache, runtime):
            os.makedirs(directory, mode=0o700)
            os.chown(directory, 65534, 65534)
        service = subprocess.Popen(
            ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "systemd-socket-activate",
             "--listen", address, "-E", "QT_QPA_PLATFORM=offscreen", "-E", f"XDG_CACHE_HOME={cache}",
             "-E", f"XDG_RUNTIME_DIR={runtime}", "/usr/bin/biaobai-service"],
            stderr=subprocess.PIPE, text=True)
        try:
            wait_until_healthy(address, service)
            run(WITH_X, sys.executable, os.path.join(HERE, "installed_window.py"), user, home, address, screenshot)
        finally:
            service.send_signal(signal.SIGTERM)
            status = service.wait(30)
            log = service.stderr.read()
            print(log)
        assert "socket from the service manager" in log, "the service did not take the handed-over socket"
        assert status == 0, f"the service ended with status {status} after SIGTERM"
    finally:
        if user in user_names():
            end_processes_of(user)
            run("userdel", "--remove", user, check=False)
        shutil.rmtree(work, ignore_errors=True)
        run("apt-get", "purge", "-y", "-q", "-o", "DPkg::Lock::Timeout=900", *PACKAGES, env=environment)

    left = traces_left(files, users_before)
    assert not left, f"left behind after the purge: {left}"
    print("installed, used and purged; nothing left behind")


if __name__ == "__main__":
    run_script(main, *sys.argv[1:4])
