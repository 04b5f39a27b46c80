"""Headless Chromium driven by WebDriver, for the service's web page, and a small
HTTP proxy in front of the service that can answer pictures with errors."""
import http.client
import http.server
import os
import shutil
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service as DriverService

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
# No sandbox as root in CI; nothing that reaches beyond loopback.
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--disable-dev-shm-usage"]


def missing_browser():
    """What is missing for these tests, or None."""
    for path in (CHROMIUM, CHROMEDRIVER):
        if not os.path.exists(path):
            return path
    return None


class Browser:
    """One Chromium with a fresh profile and a download folder of its own."""

    def __init__(self, width=1280, height=800, javascript=True):
        self.profile = tempfile.mkdtemp(prefix="biaobai-chromium-")
        self.downloads = os.path.join(self.profile, "downloads")
        os.mkdir(self.downloads)
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in CHROMIUM_FLAGS:
            options.add_argument(flag)
        options.add_argument(f"--user-data-dir={self.profile}")
        options.add_argument(f"--window-size={width},{height}")
        prefs = {"download.default_directory": self.downloads, "download.prompt_for_download": False,
                 "safebrowsing.enabled": False}
        if not javascript:
            prefs["profile.managed_default_content_settings.javascript"] = 2
        options.add_experimental_option("prefs", prefs)
        try:
            self.driver = webdriver.Chrome(service=DriverService(CHROMEDRIVER), options=options)
        except Exception:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise
        self.driver.set_page_load_timeout(30)
        self.driver.set_script_timeout(30)
        # Headless Chromium asks before downloading unless told where to put files.
        self.driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": self.downloads})

    def set_viewport(self, width, height, ratio=1, mobile=False):
        """The page's own area (not the window's) at width x height CSS pixels,
        with `ratio` device pixels to a CSS pixel; `mobile` emulates a phone."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": ratio, "mobile": mobile})

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def wait_for(self, script, timeout=30, *args):
        """Runs `script` (a function body that returns a value) until it gives a true value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.driver.execute_script(script, *args)
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for: " + script)
            time.sleep(0.05)


class FaultyProxy:
    """Passes every request on to the service, except that pictures may be
    answered with a prepared status (and Retry-After) a given number of times."""

    def __init__(self, service_port):
        self.service_port = service_port
        self.faults = []          # (status, headers) to answer the next picture requests with
        self.picture_times = []   # when each picture request arrived (monotonic seconds)
        self._lock = threading.Lock()
        proxy = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                proxy._answer(self)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self._thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self._thread.start()

    def fail_pictures(self, faults):
        with self._lock:
            self.faults = list(faults)
            self.picture_times = []

    def _answer(self, handler):
        fault = None
        if handler.path.startswith("/zb/hf/toutu.php"):
            with self._lock:
                self.picture_times.append(time.monotonic())
                fault = self.faults.pop(0) if self.faults else None
        if fault:
            status, headers = fault
            body = b"<!DOCTYPE html><title>busy</title>"
            handler.send_response(status)
            for key, value in headers.items():
                handler.send_header(key, value)
            handler.send_header("Content-Type", "text/html; charset=utf-8")
            handler.send_header("Content-Length", str(len(body)))
            handler.end_headers()
            handler.wfile.write(body)
            return
        connection = http.client.HTTPConnection("127.0.0.1", self.service_port, timeout=30)
        connection.request("GET", handler.path)
        response = connection.getresponse()
        body = response.read()
        connection.close()
        handler.send_response(response.status)
        for key, value in response.getheaders():
            if key.lower() not in ("connection", "keep-alive", "server", "date"):
                handler.send_header(key, value)
        handler.end_headers()
        handler.wfile.write(body)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
