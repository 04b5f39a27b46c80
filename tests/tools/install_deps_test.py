#!/usr/bin/env python3
"""tools/install-deps.sh: the run command (tools/run.sh) installs what building
and running the program needs and none of the tests' tools, several of which
change a machine (Debian starts an installed nginx on port 80 on every address);
tools/package.sh and tools/container.sh add only what making the .deb files and
the image needs; the test command (tools/test.sh) installs everything."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None

# Needed to configure the default preset, build the window and the service, and run them.
BUILD_AND_RUN = ("build-essential", "cmake", "ninja-build", "qt6-base-dev", "libwayland-dev", "libharfbuzz-dev",
                 "libboost-dev", "libgtest-dev", "libbenchmark-dev", "libsodium-dev", "libsystemd-dev",
                 "libxxhash-dev", "libjpeg62-turbo-dev", "qt6-wayland", "fonts-noto-cjk", "fonts-dejavu-core",
                 "fonts-wqy-microhei", "fonts-noto-color-emoji", "curl", "python3")
# Only the tests, the fuzzers and the packaging use these.
TEST_TOOLS = ("chromium", "chromium-driver", "sway", "fcitx5", "mmdebstrap", "lintian", "nginx-light", "xvfb",
              "openbox", "clang", "wrk", "npm", "dpkg-dev", "systemd-container", "podman")
# Each script, the set it asks for, and what that set adds to the run set:
# Debian's build flags, CPack's dpkg-shlibdeps and file(1); the Debian root and
# the image's tools.
PACKAGING = (("package.sh", "package", ("dpkg-dev", "file")),
             ("container.sh", "container", ("dpkg-dev", "file", "mmdebstrap", "buildah", "podman",
                                            "python3-fonttools")))


def listed(*arguments):
    result = subprocess.run([SCRIPT, "--list", *arguments], capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError(f"install-deps.sh --list {' '.join(arguments)}: {result.stderr}")
    return result.stdout.split()


class InstallDeps(unittest.TestCase):
    def test_the_run_set_builds_and_runs_without_the_tests_tools(self):
        run = listed("run")
        for package in BUILD_AND_RUN:
            self.assertIn(package, run)
        self.assertEqual([package for package in TEST_TOOLS if package in run], [])

    def test_the_full_set_is_the_run_set_and_every_test_tool(self):
        run, everything = listed("run"), listed()
        self.assertEqual(listed("all"), everything)
        self.assertEqual([package for package in run if package not in everything], [])
        for package in TEST_TOOLS:
            self.assertIn(package, everything)
        self.assertEqual(len(everything), len(set(everything)))

    def test_the_packaging_sets_add_their_tools_and_none_of_the_tests(self):
        run, everything = listed("run"), listed()
        for _, name, added in PACKAGING:
            with self.subTest(set=name):
                packages = listed(name)
                self.assertEqual(sorted(set(packages) - set(run)), sorted(added))
                self.assertEqual([package for package in run if package not in packages], [])
                self.assertEqual([package for package in packages if package not in everything], [])

    def test_the_packaging_scripts_ask_for_their_set(self):
        # Each script in a tree of its own beside an install-deps.sh that notes
        # what it was asked for and fails, which ends the script there.
        for script, name, _ in PACKAGING:
            with self.subTest(script=script), tempfile.TemporaryDirectory() as top:
                os.mkdir(os.path.join(top, "tools"))
                shutil.copy(os.path.join(os.path.dirname(SCRIPT), script), os.path.join(top, "tools"))
                asked = os.path.join(top, "asked")
                with open(os.path.join(top, "tools", "install-deps.sh"), "w") as f:
                    f.write(f'#!/bin/sh\necho "$@" > {asked}\nexit 9\n')
                os.chmod(os.path.join(top, "tools", "install-deps.sh"), 0o755)
                result = subprocess.run([shutil.which("bash"), os.path.join(top, "tools", script)],
                                        capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 9, result.stderr)
                with open(asked) as f:
                    self.assertEqual(f.read().split(), [name])

    def test_an_unknown_set_is_refused(self):
        result = subprocess.run([SCRIPT, "--list", "tests"], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage", result.stderr)

    def test_a_user_without_sudo_is_told_to_run_it_as_root(self):
        # A Debian installed with a root password: an ordinary user, packages
        # missing, and no sudo on the PATH (nor apt-get, so nothing is installed).
        with tempfile.TemporaryDirectory() as folder:
            stubs = {"id": "echo 1000", "dpkg-query": "exit 1"}
            for name, body in stubs.items():
                with open(os.path.join(folder, name), "w") as f:
                    f.write(f"#!/bin/sh\n{body}\n")
                os.chmod(os.path.join(folder, name), 0o755)
            for name in ["bash", "grep"]:
                os.symlink(shutil.which(name), os.path.join(folder, name))
            result = subprocess.run([shutil.which("bash"), SCRIPT, "run"], capture_output=True, text=True,
                                    timeout=60, env={"PATH": folder})
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("run this as root or install sudo", result.stderr)
        self.assertNotIn("command not found", result.stderr)


if __name__ == "__main__":
    SCRIPT = sys.argv.pop(1)
    unittest.main()
