#!/usr/bin/env python3
"""The Debian packages that tools/package.sh leaves in build/, checked without
installing them: lintian, the desktop entry, the AppStream metainfo, the icons,
the manual pages and the systemd units (systemd-analyze verify and security).

Usage: package_contents_test.py DIRECTORY-WITH-THE-DEB-FILES VERSION
Exits 77 when the packages have not been built.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support import test_exit  # noqa: E402

DEBS, VERSION = sys.argv[1:3]
del sys.argv[1:3]
APP_ID = "io.biaobai.Biaobai"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
# The highest exposure (systemd-analyze security) the service unit may reach.
EXPOSURE_LIMIT = 2.0


def package(name):
    found = sorted(glob.glob(os.path.join(DEBS, f"{name}_{VERSION}_*.deb")))
    return found[-1] if found else None


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=600, **kwargs)


class PackageContents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.window, cls.service = package("biaobai"), package("biaobai-service")
        if not cls.window or not cls.service:
            raise unittest.SkipTest(f"no biaobai {VERSION} packages in {DEBS}: tools/package.sh builds them")
        cls.tmp = tempfile.TemporaryDirectory()
        cls.root = cls.tmp.name
        for deb in (cls.window, cls.service):
            subprocess.run(["dpkg-deb", "-x", deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def field(self, deb, name):
        return run("dpkg-deb", "-f", deb, name).stdout.strip()

    def test_lintian_finds_no_errors(self):
        result = run("lintian", "--info", "--display-info", self.window, self.service)
        print(result.stdout, file=sys.stderr)
        errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [])

    def test_dependencies_name_the_libraries_and_fonts(self):
        window_depends = self.field(self.window, "Depends")
        service_depends = self.field(self.service, "Depends")
        for library in ("libqt6widgets6", "libcurl4", "libc6"):
            self.assertIn(library, window_depends)
        for library in ("libqt6gui6", "libjpeg62-turbo", "libsystemd0", "libsodium23", "libxxhash0", "libpng16-16",
                        "libtomlplusplus3"):
            self.assertIn(library, service_depends)
        self.assertIn("fonts-noto-cjk", window_depends)
        self.assertIn("qt6-translations-l10n", window_depends)  # Qt's own texts in Chinese
        for font in ("fonts-noto-cjk", "fonts-noto-color-emoji", "fonts-hanazono", "fonts-babelstone-han",
                     "fonts-dejavu-core", "fonts-wqy-microhei"):
            self.assertIn(font, service_depends)
        self.assertEqual(self.field(self.window, "Recommends"), "biaobai-service, qt6-wayland")

    def test_the_designs_are_installed_where_the_service_reads_them_and_pass_its_check(self):
        designs = os.path.join(self.root, "usr/share/biaobai-service/designs")
        self.assertEqual(sorted(os.listdir(designs)), ["1-rose", "2-red-wedding", "3-starry-night", "4-pastel-balloons"])
        program = os.path.join(self.root, "usr/bin/biaobai-service")
        self.assertIn("(default /usr/share/biaobai-service/designs)", run(program, "--help").stdout)
        result = run(program, "--check-designs", designs)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("4 designs", result.stdout)

    def test_desktop_entry_and_metainfo_are_valid(self):
        desktop = os.path.join(self.root, "usr/share/applications", APP_ID + ".desktop")
        result = run("desktop-file-validate", desktop)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")
        with open(desktop, encoding="utf-8") as f:
            entry = f.read()
        self.assertIn("\nName=表白\n", entry)
        self.assertIn(f"\nIcon={APP_ID}\n", entry)
        self.assertRegex(entry, r"\nKeywords=[^\n]*\bbiaobai;")

        metainfo = os.path.join(self.root, "usr/share/metainfo", APP_ID + ".metainfo.xml")
        result = run("appstreamcli", "validate", "--no-net", metainfo)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(metainfo, encoding="utf-8") as f:
            text = f.read()
        self.assertIn('<release version="1.0.0.0"', text)
        self.assertIn(f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>', text)

    def test_icons_cover_every_size(self):
        icons = os.path.join(self.root, "usr/share/icons/hicolor")
        for size in ICON_SIZES:
            path = os.path.join(icons, f"{size}x{size}/apps/{APP_ID}.png")
            description = run("file", "-b", path).stdout
            self.assertIn(f"PNG image data, {size} x {size}", description)
        with open(os.path.join(icons, f"scalable/apps/{APP_ID}.svg"), encoding="utf-8") as f:
            self.assertIn("<svg", f.read())

    def test_manual_pages_render_without_warnings(self):
        for page, section in (("biaobai", 1), ("biaobai-service", 8)):
            with self.subTest(page=page):
                path = os.path.join(self.root, f"usr/share/man/man{section}/{page}.{section}.gz")
                result = run("man", "--warnings", "-E", "UTF-8", "-l", path,
                             env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "")
                self.assertIn(page, result.stdout)

    def test_units_verify_and_the_service_is_sandboxed(self):
        # The units as installed, but with the program where it was unpacked.
        units = os.path.join(self.root, "units")
        os.makedirs(units, exist_ok=True)
        for name in ("biaobai-service.socket", "biaobai-service.service"):
            with open(os.path.join(self.root, "usr/lib/systemd/system", name), encoding="utf-8") as f:
                text = f.read().replace("ExecStart=/usr/bin/", f"ExecStart={self.root}/usr/bin/")
            with open(os.path.join(units, name), "w", encoding="utf-8") as f:
                f.write(text)
        with open(os.path.join(units, "biaobai-service.socket"), encoding="utf-8") as f:
            self.assertIn("ListenStream=127.0.0.1:8936\n", f.read())  # the window's compiled-in address
        env = dict(os.environ, MANPATH=os.path.join(self.root, "usr/share/man") + ":", SYSTEMD_LOG_LEVEL="notice")
        result = run("systemd-analyze", "verify", os.path.join(units, "biaobai-service.socket"),
                     os.path.join(units, "biaobai-service.service"), env=env)
        print("systemd-analyze verify:", result.returncode, result.stdout + result.stderr, file=sys.stderr)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout + result.stderr, "")

        result = run("systemd-analyze", "security", "--offline=true", os.path.join(units, "biaobai-service.service"))
        exposure = re.search(r"Overall exposure level for \S+: (\d+\.\d+)", result.stdout)
        self.assertIsNotNone(exposure, result.stdout + result.stderr)
        print("systemd-analyze security exposure:", exposure.group(1), file=sys.stderr)
        self.assertLessEqual(float(exposure.group(1)), EXPOSURE_LIMIT)


if __name__ == "__main__":
    test_exit.main()
