#!/usr/bin/env python3
"""The picture service's container image, built by tools/container.sh from the
biaobai-service package, loaded from its saved archive and run by podman as a
new user would: its pictures are byte for byte those of the same build run
outside; it runs as its own user on a read-only root, /tmp included, with no
shell and without a warning from Qt; its health check passes; SIGTERM ends it within its drain, with every answer under
way given. Then deploy/kubernetes/deployment.yaml under podman kube play: both
pods answer and listen on [::], a killed container is restarted, podman kube down removes them.
A package that cannot be installed fails the image's build (not a skip).

podman gets a configuration and an image store of the test's own: runc (crun
refuses this kind of machine's cgroups) and no default ulimits (raising them
is not allowed here). Needs root, podman, buildah, runc, mmdebstrap and
Debian's mirror; skips (77) and says why when one is missing.

Usage: container_test.py DEBS VERSION WORK-DIRECTORY SOURCE-DIRECTORY
"""
import glob
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support.http_get import get, picture_path  # noqa: E402
from support.ports import free_port  # noqa: E402
from support.test_exit import run_script, skip  # noqa: E402

# tools/container.sh's status when mmdebstrap could not build the root.
ROOT_UNAVAILABLE = 75
IMAGE_USER = 8936
DRAIN_SECONDS = 5
NAMES = ["张三", "李雷 & 韩梅梅", "😀👨‍👩‍👧🇨🇳", "𠀀𠀁𪚥", "Zoë Ångström", "x" * 120]


# Names drawn with the faces the image keeps only in part (WenQuanYi's Deseret,
# HanaMinA's compatibility ideographs, BabelStone Han's extension G), with
# combining marks after them, on a sans-serif and the serif design.
CUT_FACE_NAMES = ["\U00010400\U00010428张", "\uFAA1\u3099\uFAA2", "\U00030000\u0301\U0003057E"]
PICTURES = [picture_path(1 + number % 4, name) for number, name in enumerate(NAMES)] + \
           [picture_path(template, "王小明") for template in (1, 2, 3, 4)] + \
           [picture_path(template, name) for name in CUT_FACE_NAMES for template in (1, 2)]


def wait_until_healthy(address, timeout=30):
    """Seconds until /healthz first answers 200."""
    started = time.monotonic()
    while time.monotonic() - started < timeout:
        try:
            if get(address, "/healthz", timeout=2)[0] == 200:
                return time.monotonic() - started
        except OSError:
            pass
        time.sleep(0.02)
    raise AssertionError(f"{address} did not answer /healthz within {timeout} s")


class Podman:
    def __init__(self, work):
        # The command that restarts a container after it exits refuses a
        # runroot longer than 50 characters, as one in the build tree is; a
        # short one under /run, one per build tree.
        runroot = "/run/biaobai-test-" + hashlib.sha256(work.encode()).hexdigest()[:8]
        self.env = dict(os.environ, CONTAINERS_CONF=os.path.join(work, "containers.conf"),
                        CONTAINERS_STORAGE_CONF=os.path.join(work, "storage.conf"))
        with open(self.env["CONTAINERS_CONF"], "w") as f:
            f.write('[containers]\ndefault_ulimits = []\n[engine]\nruntime = "runc"\n')
        with open(self.env["CONTAINERS_STORAGE_CONF"], "w") as f:
            f.write(f'[storage]\ndriver = "overlay"\ngraphroot = "{work}/storage"\nrunroot = "{runroot}"\n')
        self.runroot = runroot

    def run(self, *arguments, check=True, timeout=300):
        result = subprocess.run(["podman", *arguments], env=self.env, capture_output=True, text=True,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise AssertionError(f"podman {' '.join(arguments)} failed ({result.returncode}):\n"
                                 f"{result.stdout}{result.stderr}")
        return result

    def inspect(self, name, template):
        return self.run("inspect", "--format", template, name).stdout.strip()


def pictures_outside(deb, work):
    """The pictures as the packaged program draws them outside any container."""
    unpacked = os.path.join(work, "outside")
    shutil.rmtree(unpacked, ignore_errors=True)
    subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
    program = subprocess.Popen([os.path.join(unpacked, "usr/bin/biaobai-service"), "--listen", "127.0.0.1:0",
                                "--threads", "1", "--designs",
                                os.path.join(unpacked, "usr/share/biaobai-service/designs")], env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        for line in program.stderr:
            match = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
            if match:
                address = ("127.0.0.1", int(match.group(1)))
                return {path: get(address, path)[1] for path in PICTURES}
        raise AssertionError("the unpacked service did not start")
    finally:
        program.send_signal(signal.SIGTERM)
        program.wait(30)


def same_pictures(address, expected, where):
    for path in PICTURES:
        status, body = get(address, path)
        assert status == 200 and body[:2] == b"\xff\xd8", (where, path, status)
        assert body == expected[path], f"{where}: {urllib.parse.unquote(path)} differs from the build outside"


class RequestLoops:
    """Clients asking for new pictures one after another, each on a new
    connection. Once the service has stopped, a refused connection is the
    expected answer; anything else that is not a picture was dropped."""

    def __init__(self, address, clients=3):
        self.address = address
        self.answered = 0
        self.dropped = []
        self.stop_event = threading.Event()
        self.threads = [threading.Thread(target=self._loop, args=(n,), daemon=True) for n in range(clients)]
        for thread in self.threads:
            thread.start()

    def _loop(self, client):
        number = 0
        while not self.stop_event.is_set():
            number += 1
            try:
                status, body = get(self.address, picture_path(1 + number % 4, f"停{client}-{number}"))
                if status == 200 and body[:2] == b"\xff\xd8":
                    self.answered += 1
                else:
                    self.dropped.append(status)
            except ConnectionRefusedError:
                time.sleep(0.01)
            except OSError as error:
                self.dropped.append(repr(error))

    def stop(self):
        self.stop_event.set()
        for thread in self.threads:
            thread.join(60)
        return self.answered, self.dropped


def build_image(source, deb, podman):
    started = time.monotonic()
    result = subprocess.run([os.path.join(source, "tools/container.sh"), "--deb", deb], env=podman.env,
                            capture_output=True, text=True, timeout=1200)
    if result.returncode == ROOT_UNAVAILABLE:
        skip("mmdebstrap could not build the image's root (is Debian's mirror out of reach?):\n"
             + result.stderr[-2000:])
    assert result.returncode == 0, f"tools/container.sh failed:\n{result.stdout}{result.stderr[-4000:]}"
    print(result.stderr.strip().splitlines()[-1])
    print(f"image built in {time.monotonic() - started:.0f} s")
    return result.stdout.strip().splitlines()[-1]


def package_that_cannot_install(deb, work):
    """Our package, made to depend on a package Debian does not have."""
    unpacked = os.path.join(work, "broken")
    shutil.rmtree(unpacked, ignore_errors=True)
    subprocess.run(["dpkg-deb", "-R", deb, unpacked], check=True)
    control = os.path.join(unpacked, "DEBIAN/control")
    with open(control) as f:
        text = f.read()
    with open(control, "w") as f:
        f.write(re.sub(r"^Depends: ", "Depends: biaobai-no-such-package, ", text, count=1, flags=re.M))
    broken = os.path.join(work, os.path.basename(deb))
    subprocess.run(["dpkg-deb", "--build", "--root-owner-group", unpacked, broken], check=True,
                   stdout=subprocess.DEVNULL)
    return broken


def failed_install_is_a_failure(source, deb, work, podman):
    """A package that does not install fails the build of the image: it is
    not taken for an unreachable mirror, which would skip this test."""
    print("== an image of a package that cannot be installed", flush=True)
    broken = package_that_cannot_install(deb, work)
    result = subprocess.run([os.path.join(source, "tools/container.sh"), "--deb", broken], env=podman.env,
                            capture_output=True, text=True, timeout=1200)
    assert result.returncode == 1, f"tools/container.sh exited {result.returncode}:\n{result.stderr[-2000:]}"
    assert "installing biaobai-service_" in result.stderr, result.stderr[-2000:]


def check_image(podman, image, version):
    config = json.loads(podman.run("image", "inspect", image).stdout)[0]
    print(f"image size: {config['Size'] / 1e6:.0f} MB uncompressed")
    inner = config["Config"]
    assert inner["User"] == f"{IMAGE_USER}:{IMAGE_USER}", inner["User"]
    assert inner["Entrypoint"] == ["/usr/bin/biaobai-service", "--listen", "[::]:8936"], inner["Entrypoint"]
    assert inner["StopSignal"] == "SIGTERM", inner.get("StopSignal")
    assert config["Healthcheck"]["Test"] == ["CMD", "/usr/bin/biaobai-service", "--health-check", "127.0.0.1:8936"], \
        config.get("Healthcheck")
    labels = inner["Labels"]
    assert labels["org.opencontainers.image.version"] == version, labels
    assert {"title", "created", "revision", "url", "licenses"} <= \
        {key.rsplit(".", 1)[1] for key in labels if key.startswith("org.opencontainers.image.")}, labels
    # No shell: nothing can be run in it but what it holds.
    for program in ("/bin/sh", "/bin/bash", "/usr/bin/curl", "/usr/bin/apt-get", "/usr/bin/dpkg"):
        result = podman.run("run", "--rm", "--network=none", "--entrypoint", program, image, "--version", check=False)
        assert result.returncode != 0, f"{program} is in the image"


def run_as_a_new_user(podman, archive, image, expected):
    print("== loaded from the saved archive and run, read-only", flush=True)
    podman.run("rmi", "--force", image)
    podman.run("load", "--quiet", "--input", archive)
    port = free_port()
    address = ("127.0.0.1", port)
    started = time.monotonic()
    # One CPU's worth of time and no --threads: the service takes the cgroup's limit.
    # Read-only all through, /tmp and /run included, as the kubelet runs it
    # (podman would put tmpfs there).
    podman.run("run", "--detach", "--name", "biaobai-test", "--read-only", "--read-only-tmpfs=false",
               "--network=host", "--cpus=1", image, "--listen", f"127.0.0.1:{port}")
    try:
        wait_until_healthy(address)
        print(f"started to ready (first /healthz 200, podman run included): {time.monotonic() - started:.2f} s")
        same_pictures(address, expected, "the container")
        # Qt found its runtime directory without writing anything: no warning.
        metrics = get(address, "/metrics")[1].decode()
        assert re.search(r"^biaobai_qt_messages_total 0$", metrics, re.M), \
            [line for line in metrics.splitlines() if line.startswith("biaobai_qt")]
        pid = podman.inspect("biaobai-test", "{{.State.Pid}}")
        with open(f"/proc/{pid}/status") as f:
            uids = re.search(r"^Uid:\s+(.*)$", f.read(), re.M).group(1).split()
        assert set(uids) == {str(IMAGE_USER)}, f"the service runs as {uids}"
        with open(f"/proc/{pid}/mountinfo") as f:
            root = [line.split() for line in f if line.split()[4] == "/"][0]
        assert "ro" in root[5].split(","), f"the root is mounted {root[5]}"
        assert podman.inspect("biaobai-test", "{{.HostConfig.ReadonlyRootfs}}") == "true"
        # The image's health check command, inside the container, on the port
        # this run listens on (the image's own asks 8936: see kube_play).
        health = podman.run("exec", "biaobai-test", "/usr/bin/biaobai-service", "--health-check",
                            f"127.0.0.1:{port}", check=False)
        assert health.returncode == 0, f"health check: {health.stdout}{health.stderr}"

        print("== SIGTERM under clients asking in a loop", flush=True)
        loops = RequestLoops(address)
        time.sleep(1.5)
        stopping = time.monotonic()
        podman.run("stop", "--time", "30", "biaobai-test")
        took = time.monotonic() - stopping
        answered, dropped = loops.stop()
        print(f"stop took {took:.2f} s; {answered} answered, dropped: {dropped}")
        assert answered > 0 and not dropped, dropped
        assert took < DRAIN_SECONDS + 1, f"SIGTERM took {took:.1f} s to end the service"
        assert podman.inspect("biaobai-test", "{{.State.ExitCode}}") == "0"
        log = podman.run("logs", "biaobai-test").stderr.splitlines()
        started = [line for line in log if " listening on " in line]
        assert started and started[0].endswith(" with 1 thread (cgroup CPU limit)"), log[:3]
        # Answers under way when SIGTERM came are logged after it.
        assert "biaobai-service: SIGTERM, stopping" in log and log[-1] == "biaobai-service: stopped", log[-5:]
    finally:
        podman.run("rm", "--force", "biaobai-test", check=False)


def pod_address(podman, pod):
    infra = podman.run("pod", "inspect", "--format", "{{.InfraContainerID}}", pod).stdout.strip()
    ip = podman.inspect(infra, "{{.NetworkSettings.IPAddress}}")
    if not ip:
        networks = json.loads(podman.inspect(infra, "{{json .NetworkSettings.Networks}}"))
        ip = next(iter(networks.values()))["IPAddress"]
    return ip, 8936


def listens_on_every_ipv6_address(pid, port):
    """Whether the process's network namespace has a socket listening on [::]:port."""
    with open(f"/proc/{pid}/net/tcp6") as f:
        rows = [line.split() for line in f.read().splitlines()[1:]]
    return any(row[1] == f"{'0' * 32}:{port:04X}" and row[3] == "0A" for row in rows)


def kube_play(podman, manifest, expected):
    print("== podman kube play", manifest, flush=True)
    podman.run("kube", "play", manifest)
    pods = ["biaobai-service-pod-0", "biaobai-service-pod-1"]
    containers = [f"{pod}-biaobai-service" for pod in pods]
    try:
        # Each pod has its own network namespace on podman's bridge, as on a
        # node: both listen on 8936 there. The bridge is the host's own.
        addresses = [pod_address(podman, pod) for pod in pods]
        for container, address in zip(containers, addresses):
            wait_until_healthy(address)
            same_pictures(address, expected, container)
            assert podman.inspect(container, "{{.HostConfig.ReadonlyRootfs}}") == "true"
            assert podman.inspect(container, "{{.Config.User}}").startswith(str(IMAGE_USER))
        # The probes are the kubelet's GET /healthz, which wait_until_healthy
        # asks as well: podman turns probes into shell commands, and the image
        # has no shell.
        print(f"both pods answer: {addresses}")
        # Asked on IPv4 above, each listens on IPv6's every address: the same
        # socket takes a pod's IPv6 address in an IPv6 cluster.
        for container in containers:
            assert listens_on_every_ipv6_address(podman.inspect(container, "{{.State.Pid}}"), 8936), \
                f"{container} does not listen on [::]:8936"

        # Killed from outside, as the kernel's OOM killer or a crash would end
        # it; the pod's restart policy (Always) brings it back.
        victim, address = containers[0], addresses[0]
        pid = podman.inspect(victim, "{{.State.Pid}}")
        os.kill(int(pid), signal.SIGKILL)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            state = podman.inspect(victim, "{{.State.Status}} {{.State.Pid}} {{.RestartCount}}").split()
            if state[0] == "running" and state[1] not in ("0", pid):
                break
            time.sleep(0.2)
        else:
            raise AssertionError(f"{victim} was not restarted after SIGKILL: {state}")
        wait_until_healthy(address)
        same_pictures(address, expected, victim + " restarted")
        print(f"killed and restarted: {state}")
    finally:
        down = podman.run("kube", "down", manifest, check=False)
    assert down.returncode == 0, down.stderr
    left = podman.run("pod", "ps", "--filter", "name=biaobai-service", "--format", "{{.Name}}").stdout.split()
    assert not left, f"left after podman kube down: {left}"


def main(debs_directory, version, work, source):
    if os.geteuid() != 0:
        skip("mmdebstrap into a directory and podman's images need root (CI runs this as root)")
    missing = [tool for tool in ("podman", "buildah", "runc", "mmdebstrap") if shutil.which(tool) is None]
    if missing:
        skip(f"{', '.join(missing)} missing (tools/install-deps.sh installs them)")
    found = sorted(glob.glob(os.path.join(debs_directory, f"biaobai-service_{version}_*.deb")))
    if not found:
        skip(f"no biaobai-service {version} package in {debs_directory}: tools/package.sh builds it")
    deb = found[-1]
    os.makedirs(work, exist_ok=True)
    podman = Podman(work)
    info = podman.run("info", check=False)
    if info.returncode != 0:
        skip("podman does not work here: " + info.stderr.strip()[-500:])
    # A store made with another runroot keeps it in its database, over the
    # configuration: begin that one anew.
    if podman.run("info", "--format", "{{.Store.RunRoot}}").stdout.strip() != podman.runroot:
        podman.run("system", "reset", "--force")
    # What an earlier run may have left.
    podman.run("rm", "--force", "biaobai-test", check=False)
    manifest = os.path.join(source, "deploy/kubernetes/deployment.yaml")
    podman.run("kube", "down", manifest, check=False)

    archive = build_image(source, deb, podman)
    image = f"localhost/biaobai-service:{version}"
    failed_install_is_a_failure(source, deb, work, podman)
    check_image(podman, image, version)
    expected = pictures_outside(deb, work)
    run_as_a_new_user(podman, archive, image, expected)
    kube_play(podman, manifest, expected)
    print("image built, run, stopped and played as a Deployment")


if __name__ == "__main__":
    run_script(main, *sys.argv[1:5])
