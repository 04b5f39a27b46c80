"""A Debian 12 machine with systemd as PID 1, for the packages' tests: a root
tree built by mmdebstrap from Debian's mirror (kept in the build tree and
built again only when what it must hold changes), booted by systemd-nspawn
with a throwaway overlay, so that every boot starts from the same tree. The
container shares the host's network (its sockets are on the host's loopback)
unless it is booted with a network of its own, which has only a loopback.
"""
import contextlib
import glob
import hashlib
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time

SUITE = "bookworm"
# Debian's own entries, as apt on this machine uses them (its mirror or proxy).
HOST_SOURCES = "/etc/apt/sources.list.d/debian.sources"


class Unavailable(Exception):
    """The container cannot be had here; the message says why."""


def built_packages(debs_directory, version):
    """The window's and the service's .deb of `version` in `debs_directory`, in
    that order (the root's key depends on it), or a sentence saying which is
    missing."""
    debs = []
    for package in ("biaobai", "biaobai-service"):
        found = sorted(glob.glob(os.path.join(debs_directory, f"{package}_{version}_*.deb")))
        if not found:
            return None, f"no {package} {version} package in {debs_directory}: tools/package.sh builds them"
        debs.append(found[-1])
    return debs, None


def depends_of(debs):
    """The Depends fields of the packages, for build_root: the packages' tests
    pass both of ours, so that they boot one and the same tree."""
    return [subprocess.run(["dpkg-deb", "-f", deb, "Depends"], check=True, capture_output=True,
                           text=True).stdout.strip() for deb in debs]


def build_root(cache, depends):
    """The root tree under `cache`, with systemd, D-Bus and the packages that
    satisfy `depends` (Debian dependency fields) installed; reused when it was
    built for the same list."""
    for tool in ("mmdebstrap", "systemd-nspawn", "nsenter"):
        if shutil.which(tool) is None:
            raise Unavailable(f"{tool} is missing (tools/install-deps.sh installs mmdebstrap and systemd-container)")
    sources = [HOST_SOURCES] if os.path.exists(HOST_SOURCES) else []
    satisfy = "apt-get satisfy -y -q --no-install-recommends " + " ".join(shlex.quote(d) for d in depends)
    command = ["mmdebstrap", "--variant=minbase", "--include=systemd,systemd-sysv,dbus",
               f'--customize-hook=chroot "$1" {satisfy}', SUITE]
    key = hashlib.sha256(repr((command, sources and open(HOST_SOURCES, "rb").read())).encode()).hexdigest()
    root, stamp = os.path.join(cache, "root"), os.path.join(cache, "root.key")
    if os.path.isdir(root) and os.path.exists(stamp) and open(stamp).read() == key:
        return root
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(cache, exist_ok=True)
    partial = root + ".partial"
    shutil.rmtree(partial, ignore_errors=True)
    started = time.monotonic()
    print("building the Debian container:", " ".join(command), flush=True)
    result = subprocess.run([*command, partial, *sources], capture_output=True, text=True, timeout=1200)
    if result.returncode != 0:
        shutil.rmtree(partial, ignore_errors=True)
        raise Unavailable("mmdebstrap could not build a Debian root (is Debian's mirror out of reach?):\n"
                          + "\n".join((result.stdout + result.stderr).splitlines()[-15:]))
    os.rename(partial, root)
    with open(stamp, "w") as f:
        f.write(key)
    print(f"built the Debian container in {time.monotonic() - started:.0f} s", flush=True)
    return root


def repack_with_version(deb, version, directory):
    """The same package under a higher version: what an upgrade brings."""
    tree = os.path.join(directory, "tree")
    subprocess.run(["dpkg-deb", "-R", deb, tree], check=True)
    control = os.path.join(tree, "DEBIAN", "control")
    with open(control, encoding="utf-8") as f:
        text = re.sub(r"^Version: .*$", f"Version: {version}", f.read(), flags=re.M)
    with open(control, "w", encoding="utf-8") as f:
        f.write(text)
    package = os.path.basename(deb).split("_")[0]
    output = os.path.join(directory, f"{package}_{version}_amd64.deb")
    subprocess.run(["dpkg-deb", "-b", tree, output], check=True, capture_output=True)
    shutil.rmtree(tree)
    return output


@contextlib.contextmanager
def shared_folder(prefix):
    """A host folder for what a container reads (its users may enter it),
    removed when the block ends."""
    folder = tempfile.mkdtemp(prefix=prefix)
    os.chmod(folder, 0o755)
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


@contextlib.contextmanager
def booted(root, shared, log_path, own_network=False):
    """A Container for the block, stopped when the block ends; where no
    container can boot here, the test ends as skipped, saying why."""
    from support.test_exit import skip  # the tests put tests/ on the path first
    try:
        container = Container(root, shared, log_path, own_network)
    except Unavailable as reason:
        skip(str(reason))
    try:
        yield container
    finally:
        container.stop()


class Container:
    """One boot of the root tree; `shared` (a host directory) is seen read-only
    at /srv/shared inside. With `own_network` its sockets are apart from the
    host's, on a loopback of its own (see in_network)."""

    def __init__(self, root, shared, log_path, own_network=False):
        self.log = open(log_path, "w")
        self.nspawn = subprocess.Popen(
            ["systemd-nspawn", "-D", root, "--boot", "--register=no", "--keep-unit", "--volatile=overlay",
             "--console=passive", f"--bind-ro={shared}:/srv/shared", "--machine=biaobai-test",
             *(["--private-network"] if own_network else [])],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        try:
            self.pid = self._init_pid()
            # systemctl answers once systemd has its bus socket, a moment after it starts.
            deadline = time.monotonic() + 120
            while True:
                result = self.run("systemctl", "is-system-running", "--wait", check=False)
                state = result.stdout.strip()
                if state or time.monotonic() > deadline:
                    break
                time.sleep(0.2)
            if state not in ("running", "degraded"):
                raise Unavailable(f"the container's systemd did not come up ({state}): {result.stderr}")
        except BaseException:
            self.stop()
            raise

    def _init_pid(self):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if self.nspawn.poll() is not None:
                self.log.flush()
                raise Unavailable("systemd-nspawn ended: " + open(self.log.name).read()[-2000:])
            children = subprocess.run(["pgrep", "-P", str(self.nspawn.pid)], capture_output=True,
                                      text=True).stdout.split()
            for child in children:
                # The container's PID 1 is systemd once it has exec'd; nspawn's
                # other children come and go meanwhile.
                try:
                    with open(f"/proc/{child}/comm") as f:
                        if f.read().strip() == "systemd":
                            return int(child)
                except OSError:
                    pass
            time.sleep(0.1)
        raise Unavailable("the container's systemd did not start within 60 s")

    def run(self, *command, check=True, timeout=600, **kwargs):
        """Runs a command inside, as root, in all of the container's namespaces."""
        result = subprocess.run(["nsenter", "-t", str(self.pid), "-a", "env", "-i",
                                 "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8", "DEBIAN_FRONTEND=noninteractive",
                                 *command], capture_output=True, text=True, timeout=timeout, **kwargs)
        if check and result.returncode != 0:
            raise AssertionError(f"{' '.join(command)} in the container failed ({result.returncode}):\n"
                                 f"{result.stdout}{result.stderr}")
        return result

    def in_network(self, *command):
        """A command of the host (its files, its programs) in the container's
        network: its 127.0.0.1 is the container's."""
        return ["nsenter", "-t", str(self.pid), "-n", *command]

    def path(self, inside):
        """Where a file of the running container is, seen from the host."""
        return f"/proc/{self.pid}/root{inside}"

    def show(self, unit, *properties):
        lines = self.run("systemctl", "show", unit, *[f"--property={p}" for p in properties]).stdout.splitlines()
        return dict(line.split("=", 1) for line in lines if "=" in line)

    def stop(self):
        if self.nspawn.poll() is None:
            self.nspawn.terminate()  # nspawn halts the container's systemd
            try:
                self.nspawn.wait(60)
            except subprocess.TimeoutExpired:
                self.nspawn.kill()
                self.nspawn.wait()
        self.log.close()
