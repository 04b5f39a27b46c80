#!/usr/bin/env python3
"""deploy/README.md's "On a fresh Debian 12", run as it is written: its `sh
deploy` blocks, taken from the README itself, run in order as root in a
freshly booted Debian 12 container (debian_container.py) that has nothing of
ours on it and a network of its own with only a loopback. Then clients in that
network ask for pictures and the page through port 80 with a real Host
header: pictures come back and come again from the cache, the page for a name
is not stored, a burst of new pictures gets 200 or 503 with Retry-After, both
the package's instance and the template's answer, and no name is found in any
log or cache file except the cache's picture files, as the README says; the
README's command that removes one person's pictures removes exactly those.
Then the README's upgrade, with a package of a higher version in the place of
the first: both instances run the new program and answer through nginx.

The container has no way out: the service's package comes from the build, and
apt finds nginx-light in a folder of Debian packages the test fills from the
host's apt (its cache, or Debian's mirror through the host's apt).

Needs root; skips (77) and says why when that, the container tools, the
packages or Debian's packages for nginx are missing.

Usage: deploy_test.py DEBS VERSION CACHE-DIRECTORY SOURCE-DIRECTORY
       deploy_test.py --clients    (the client part, run in the container's network)
"""
import glob
import hashlib
import http.client
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))
import debian_container  # noqa: E402
from support.readme_blocks import shell_blocks  # noqa: E402
from support.test_exit import run_script, skip  # noqa: E402

HOST = "greetings.example.org"
# Names of people, asked for with every template.
NAMES = ["张三", "张三丰", "李雷 & 韩梅梅", "Zoë Ångström"]
PAGE_NAME = "页面里的名字"
# New names of 120 extension B ideographs are costly to draw (see the
# nginx_cache test): about 17 fill a drawing thread's queue. The instances have
# one thread per core (the package's) and one (the template's); four times
# what they queue shows their 503s, as long as that is not too many clients.
QUEUED = 17 * ((os.cpu_count() or 1) + 1)
BURST = min(4 * QUEUED, 600)
ADDRESSES = -(-BURST // 10)  # ten requests each: within nginx's 16 per client address


def costly_name(number):
    start = 0x20000 + (number * 131) % 40000
    return "".join(chr(start + k) for k in range(120))


def picture(template, name):
    return f"/zb/hf/toutu.php?id={template}&name=" + urllib.parse.quote(name, safe="-.")


# The client part: runs in the container's network, where 127.0.0.1:80 is its nginx.

def ask(target, source=None):
    connection = http.client.HTTPConnection("127.0.0.1", 80, timeout=60,
                                            source_address=(source, 0) if source else None)
    try:
        connection.request("GET", target, headers={"Host": HOST})
        response = connection.getresponse()
        return response, response.read()
    finally:
        connection.close()


def clients():
    response, body = ask("/healthz")
    assert (response.status, body) == (200, b"ok\n"), (response.status, body)
    for name in NAMES:
        for template in range(1, 5):
            response, body = ask(picture(template, name))
            assert response.status == 200 and body[:2] == b"\xff\xd8", (name, template, response.status)
            assert response.getheader("X-Cache-Status") == "MISS", response.getheader("X-Cache-Status")
        again, again_body = ask(picture(4, name))
        assert again.getheader("X-Cache-Status") == "HIT" and again_body == body, again.getheader("X-Cache-Status")
    print(f"{len(NAMES) * 4} pictures, each drawn once and then taken from nginx's cache")

    response, html = ask("/")
    assert response.status == 200 and b"<form" in html, response.status
    for _ in range(2):
        response, html = ask("/?name=" + urllib.parse.quote(PAGE_NAME) + "&id=3")
        assert response.status == 200 and PAGE_NAME in html.decode(), response.status
        assert response.getheader("X-Cache-Status") == "BYPASS", response.getheader("X-Cache-Status")

    answers = [None] * BURST

    def one(i):
        try:
            response, _ = ask(picture(1 + i % 4, costly_name(i)), source=f"127.0.0.{2 + i % ADDRESSES}")
            answers[i] = (response.status, response.getheader("Retry-After"))
        except OSError as error:
            answers[i] = (repr(error), None)

    threads = [threading.Thread(target=one, args=(i,)) for i in range(BURST)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    statuses = sorted(status for status, _ in answers if isinstance(status, int))
    print(f"a burst of {BURST} new costly pictures: {statuses.count(200)} drawn, "
          f"{statuses.count(503)} answered 503")
    assert all(answer in ((200, None), (503, "1")) for answer in answers), answers
    assert 200 in statuses, answers
    assert 503 in statuses or BURST < 3 * QUEUED, "no drawing queue was full"
    response, body = ask("/healthz")
    assert (response.status, body) == (200, b"ok\n"), (response.status, body)


# The host's part.

def installed_in(root):
    installed, name = set(), None
    with open(os.path.join(root, "var/lib/dpkg/status"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("Package: "):
                name = line.split()[1]
            elif line.startswith("Status: ") and line.split()[-1] == "installed":
                installed.add(name)
    return installed


def debian_packages_for(package, root, folder):
    """A flat apt repository in `folder` with `package` and what it needs that
    the root tree lacks, from the host's apt cache or Debian's mirror."""
    tree = subprocess.run(["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests",
                           "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances", package],
                          capture_output=True, text=True)
    if tree.returncode != 0:
        skip(f"the host's apt knows no {package}: {tree.stderr.strip()}")
    # The packages named at the start of a line; alternatives apt will not take are harmless.
    wanted = sorted({line for line in tree.stdout.splitlines()
                     if line and not line.startswith((" ", "<"))} - installed_in(root))
    os.makedirs(folder)
    os.chmod(folder, 0o755)
    missing = []
    for name in wanted:
        policy = subprocess.run(["apt-cache", "policy", name], capture_output=True, text=True).stdout
        candidate = re.search(r"Candidate: (\S+)", policy)
        if not candidate or candidate.group(1) == "(none)":
            continue  # a virtual package, provided by another
        cached = glob.glob(f"/var/cache/apt/archives/{name}_{candidate.group(1).replace(':', '%3a')}_*.deb")
        if cached:
            shutil.copy(cached[0], folder)
        else:
            missing.append(f"{name}={candidate.group(1)}")
    if missing:
        fetched = subprocess.run(["apt-get", "download", "-q", *missing], cwd=folder, capture_output=True, text=True)
        if fetched.returncode != 0:
            skip(f"Debian's packages for {package} are neither in the host's apt cache nor to be had from "
                 f"its mirror: {fetched.stderr.strip()[-500:]}")
    entries = []
    for deb in sorted(glob.glob(os.path.join(folder, "*.deb"))):
        os.chmod(deb, 0o644)
        control = subprocess.run(["dpkg-deb", "-f", deb], check=True, capture_output=True, text=True).stdout
        with open(deb, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        entries.append(control.rstrip("\n") + f"\nFilename: ./{os.path.basename(deb)}\n"
                       f"Size: {os.path.getsize(deb)}\nSHA256: {digest}\n")
    with open(os.path.join(folder, "Packages"), "w", encoding="utf-8") as f:
        f.write("\n".join(entries))
    print(f"{len(entries)} Debian packages for {package} beside the container")


def name_forms(name):
    """How a name may be written: as it is, and percent-encoded in either case."""
    encoded = urllib.parse.quote(name, safe="")
    forms = {name.encode(), encoded.encode(), encoded.lower().encode(), urllib.parse.quote_plus(name).encode()}
    return {form for form in forms if len(form) >= 4}


def files_under(top):
    for folder, _, names in os.walk(top):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                yield path


def cache_key(path):
    with open(path, "rb") as f:
        found = re.search(rb"\nKEY: ([^\n]*)\n", f.read(4096))
    return found.group(1).decode() if found else None


class DeployTest:
    def __init__(self, container):
        self.c = container
        self.started = time.monotonic()

    def step(self, text):
        print(f"== {time.monotonic() - self.started:6.1f} s: {text}", flush=True)

    def readme(self, readme):
        # apt in the container sees only the test's folder of Debian packages.
        self.c.run("sh", "-c", "rm -f /etc/apt/sources.list /etc/apt/sources.list.d/* && "
                   "echo 'deb [trusted=yes] file:/srv/shared/debian ./' > /etc/apt/sources.list.d/local.list")
        for number, block in enumerate(shell_blocks(readme, "deploy"), 1):
            self.step(f"README block {number}: " + block.strip().splitlines()[0])
            result = self.c.run("sh", "-e", "-x", "-c", "cd /srv/shared\n" + block, check=False, timeout=900)
            output = (result.stdout + result.stderr).strip()
            print("\n".join(output.splitlines()[-12:]))
            assert result.returncode == 0, f"the README's block {number} failed ({result.returncode}):\n{output}"

    def units(self):
        for unit in ("biaobai-service.socket", "biaobai-service@8937.socket", "nginx.service"):
            assert self.c.run("systemctl", "is-active", unit, check=False).stdout.strip() == "active", unit
        # The stock site is still there, beside ours.
        assert os.path.exists(self.c.path("/etc/nginx/sites-enabled/default"))

    def clients(self):
        self.step("clients through port 80, Host: " + HOST)
        result = subprocess.run(self.c.in_network(sys.executable, os.path.abspath(__file__), "--clients"),
                                capture_output=True, text=True, timeout=600)
        print((result.stdout + result.stderr).strip())
        assert result.returncode == 0, "the clients failed"
        for unit in ("biaobai-service.service", "biaobai-service@8937.service"):
            lines = self.c.run("journalctl", "--no-pager", "-o", "cat", "-u", unit).stdout
            assert re.search(r"^GET /zb/hf/toutu\.php id=\d name=[0-9a-f]+ 200 ", lines, re.M), \
                f"{unit} answered no picture"

    def names_kept(self):
        self.step("where the names are")
        time.sleep(0.5)  # nginx moves cached answers into place and logs after the answer
        names = [*NAMES, PAGE_NAME, *[costly_name(i) for i in range(BURST)]]
        forms = {form: name for name in names for form in name_forms(name)}
        journal = self.c.run("journalctl", "--no-pager", "-o", "cat").stdout.encode()
        found = [f"the journal: {name}" for form, name in forms.items() if form in journal]
        pictures = {}
        for top in ("/var/log", "/run/log", "/var/cache", "/var/lib/nginx", "/var/tmp", "/tmp"):
            for path in files_under(self.c.path(top)):
                with open(path, "rb") as f:
                    content = f.read()
                holds = {name for form, name in forms.items() if form in content}
                if not holds:
                    continue
                inside = path[len(self.c.path("")):]
                key = cache_key(path) if inside.startswith("/var/cache/nginx/biaobai/") else None
                if key and key.startswith("/zb/hf/toutu.php?"):
                    pictures[inside] = key
                else:
                    found += [f"{inside}: {name}" for name in holds]
        assert not found, "names outside the cache's pictures:\n" + "\n".join(found)
        for name in NAMES:
            encoded = "name=" + urllib.parse.quote(name, safe="-.")
            assert sum(key.endswith(encoded) for key in pictures.values()) == 4, (name, sorted(pictures.values()))
        self.pictures = pictures

    def running_programs(self):
        programs = {}
        for unit in ("biaobai-service.service", "biaobai-service@8937.service"):
            pid = self.c.show(unit, "MainPID")["MainPID"]
            programs[unit] = (pid, self.c.run("readlink", f"/proc/{pid}/exe", check=False).stdout.strip())
        return programs

    def upgrade(self, readme, work, deb, version):
        self.step("the README's upgrade")
        for unit in ("biaobai-service.service", "biaobai-service@8937.service"):
            self.c.run("systemctl", "start", unit)  # as after any request
        before = self.running_programs()
        upgraded = debian_container.repack_with_version(deb, version + "+upgrade1", work)
        for old in glob.glob(os.path.join(work, "build", "biaobai-service_*.deb")):
            os.remove(old)
        shutil.move(upgraded, os.path.join(work, "build"))
        os.chmod(os.path.join(work, "build", os.path.basename(upgraded)), 0o644)
        [block] = shell_blocks(readme, "upgrade")
        result = self.c.run("sh", "-e", "-x", "-c", "cd /srv/shared\n" + block, check=False, timeout=900)
        assert result.returncode == 0, result.stdout + result.stderr
        installed = self.c.run("dpkg-query", "-W", "-f=${Version}", "biaobai-service").stdout
        assert installed == version + "+upgrade1", installed
        after = self.running_programs()
        for unit, (pid, program) in after.items():
            # The old process would run "/usr/bin/biaobai-service (deleted)".
            assert pid != before[unit][0] and program == "/usr/bin/biaobai-service", (unit, before[unit], pid, program)
        result = self.c.run("biaobai-service", "--health-check", "127.0.0.1:80", check=False)
        assert result.returncode == 0, result.stdout + result.stderr
        print("upgraded: both instances run the new program")

    def forget_one_name(self, readme):
        self.step("the README's removal of one name's pictures")
        [block] = shell_blocks(readme, "forget-name")
        forgotten = re.search(r"(?m)^name='([^']*)'$", block).group(1)
        result = self.c.run("sh", "-e", "-c", block, check=False)
        assert result.returncode == 0, result.stdout + result.stderr
        left = {path for path in self.pictures if os.path.exists(self.c.path(path))}
        gone = {path for path in self.pictures if path not in left}
        expected = {path for path, key in self.pictures.items()
                    if key.endswith("name=" + urllib.parse.quote(forgotten, safe="-."))}
        assert len(expected) == 4 and gone == expected, (forgotten, sorted(gone), sorted(expected))
        print(f"removed the 4 pictures of {forgotten}, {len(left)} others stay")


def main(debs_directory, version, cache, source):
    if os.geteuid() != 0:
        skip("booting a container and installing packages needs root (CI runs this as root)")
    debs, missing = debian_container.built_packages(debs_directory, version)
    if missing:
        skip(missing)
    try:
        root = debian_container.build_root(cache, debian_container.depends_of(debs))
    except debian_container.Unavailable as reason:
        skip(str(reason))
    readme = os.path.join(source, "deploy", "README.md")

    with debian_container.shared_folder("biaobai-deploy-") as work:
        # What the operator copies to the server: the deploy folder and the service's package.
        os.makedirs(os.path.join(work, "build"))
        shutil.copy(debs[1], os.path.join(work, "build"))
        shutil.copytree(os.path.join(source, "deploy"), os.path.join(work, "deploy"))
        debian_packages_for("nginx-light", root, os.path.join(work, "debian"))
        for path in files_under(work):
            os.chmod(path, 0o644)
        for folder, _, _ in os.walk(work):
            os.chmod(folder, 0o755)
        console = os.path.join(cache, "deploy-console.log")
        with debian_container.booted(root, work, console, own_network=True) as container:
            test = DeployTest(container)
            test.readme(readme)
            test.units()
            test.clients()
            test.names_kept()
            test.forget_one_name(readme)
            test.upgrade(readme, work, debs[1], version)
            test.step("done")
    print("deployed as deploy/README.md says, and used through nginx")


if __name__ == "__main__":
    if sys.argv[1:] == ["--clients"]:
        run_script(clients)
    else:
        run_script(main, *sys.argv[1:5])
