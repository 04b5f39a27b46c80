"""deploy/nginx/biaobai-service.conf on loopback, in front of service instances
of a test's own. nginx runs Debian's own configuration (a copy of /etc/nginx as
the package installs it, stock site included) with the file in its conf.d, as
deploy/README.md says; only ports and paths are moved into a folder of the
test's own: the upstream block's two servers onto the instances' ports, port 80
onto a free one, the cache, the logs and certbot's webroot into the folder."""
import http.client
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time

from support.ports import free_port
from support.service_runner import RunningService

NGINX = shutil.which("nginx") or "/usr/sbin/nginx"
STOCK = "/etc/nginx"


def nginx_is_installed():
    return os.path.exists(NGINX) and os.path.exists(os.path.join(STOCK, "nginx.conf"))


def must_have(text, pattern):
    if not re.search(pattern, text):
        raise AssertionError(f"the configuration no longer has {pattern!r}")


def replace_once(text, pattern, replacement):
    changed, count = re.subn(pattern, replacement, text)
    if count == 0:
        raise AssertionError(f"the deploy configuration no longer has {pattern!r}")
    return changed


def has_ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6) as probe:
            probe.bind(("::1", 0))
        return True
    except OSError:
        return False


class NginxFront:
    """nginx with the deploy configuration, started at once in front of the
    instances on `upstream_ports` (two of them, as the upstream block lists);
    raises RuntimeError with nginx's error log when it does not start."""

    def __init__(self, deploy, upstream_ports):
        self.deploy = deploy
        self.upstream_ports = upstream_ports
        self.directory = tempfile.mkdtemp(prefix="biaobai-nginx-")
        os.chmod(self.directory, 0o755)
        self.cache = os.path.join(self.directory, "cache")
        self.process = None
        for _ in range(3):  # another program may take the free port first
            self.port = free_port()
            self._write_configuration()
            # Until its own error log is open, nginx reports on standard error.
            with open(os.path.join(self.directory, "error.log"), "a", encoding="utf-8") as early:
                self.process = subprocess.Popen(
                    # The package's own prefix: its modules are loaded by paths relative to it.
                    [NGINX, "-c", os.path.join(self.directory, "etc", "nginx.conf"),
                     "-e", os.path.join(self.directory, "error.log"), "-g", "daemon off;"],
                    stdin=subprocess.DEVNULL, stdout=early, stderr=early)
            if self._wait_until_answering():
                return
            self._stop_nginx()
        error_log = os.path.join(self.directory, "error.log")
        problem = "no error log"
        if os.path.exists(error_log):
            with open(error_log, encoding="utf-8") as f:
                problem = f.read()
        self.stop()
        raise RuntimeError("nginx did not start: " + problem)

    def _write_configuration(self):
        d = self.directory
        etc = os.path.join(d, "etc")
        shutil.rmtree(etc, ignore_errors=True)
        # Links (sites-enabled/default, modules-enabled/*) become files of the copy.
        shutil.copytree(STOCK, etc, symlinks=False)
        ipv6 = has_ipv6_loopback()

        def localise(text):
            """Debian's paths into the test's folder, port 80 onto the test's port."""
            text = text.replace("/etc/nginx/", etc + "/").replace("/var/log/nginx/", d + "/")
            text = text.replace("/run/nginx.pid", os.path.join(d, "nginx.pid"))
            text = re.sub(r"\blisten 80\b", f"listen 127.0.0.1:{self.port}", text)
            return re.sub(r"\blisten \[::\]:80\b([^;]*);",
                          lambda m: f"listen [::1]:{self.port}{m.group(1)};" if ipv6 else "", text)

        for name in ("nginx.conf", os.path.join("sites-enabled", "default")):
            with open(os.path.join(etc, name), encoding="utf-8") as f:
                text = f.read()
            if name == "nginx.conf":
                must_have(text, r"pid /run/nginx\.pid;")
                if os.geteuid() != 0:
                    text = replace_once(text, r"(?m)^user [^;]*;", "")
            else:
                must_have(text, r"listen 80 default_server;")
            with open(os.path.join(etc, name), "w", encoding="utf-8") as f:
                f.write(localise(text))

        with open(os.path.join(self.deploy, "nginx", "biaobai-service.conf"), encoding="utf-8") as source:
            site = source.read()
        must_have(site, r"listen 80;")
        first, second = self.upstream_ports
        site = replace_once(site, r"server 127\.0\.0\.1:8936 ", f"server 127.0.0.1:{first} ")
        site = replace_once(site, r"server 127\.0\.0\.1:8937 ", f"server 127.0.0.1:{second} ")
        site = replace_once(site, r"/var/cache/nginx/biaobai", self.cache)
        site = replace_once(site, r"/var/www/letsencrypt", os.path.join(d, "letsencrypt"))
        must_have(site, r"/var/log/nginx/")
        with open(os.path.join(etc, "conf.d", "biaobai-service.conf"), "w", encoding="utf-8") as target:
            target.write(localise(site))
        # The package's compiled-in temporary folders are under /var/lib/nginx.
        with open(os.path.join(etc, "conf.d", "test-temporary-folders.conf"), "w", encoding="utf-8") as paths:
            for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"):
                paths.write(f"{kind}_temp_path {d}/{kind};\n")

    def _wait_until_answering(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return False
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=5)
            try:
                connection.request("GET", "/healthz")
                connection.getresponse()
                return True  # whichever server answered: the tests look at that
            except OSError:
                time.sleep(0.1)
            finally:
                connection.close()
        return False

    def _stop_nginx(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def get(self, target, headers=None):
        """One GET through nginx on a connection of its own: the response and its body."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        try:
            connection.request("GET", target, headers=headers or {})
            response = connection.getresponse()
            return response, response.read()
        finally:
            connection.close()

    def stop(self):
        self._stop_nginx()
        shutil.rmtree(self.directory, ignore_errors=True)


class ServicesBehindNginx:
    """One single-threaded instance of each binary, and the deploy nginx in
    front of them all; nothing is left running when nginx does not start."""

    def __init__(self, binaries, deploy):
        self.services = [RunningService(binary, threads=1) for binary in binaries]
        try:
            self.front = NginxFront(deploy, [service.port for service in self.services])
        except BaseException:
            self._stop_services()
            raise

    def _stop_services(self):
        for service in self.services:
            service.stop()

    def stop(self):
        self.front.stop()
        self._stop_services()
