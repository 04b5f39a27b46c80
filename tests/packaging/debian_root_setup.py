#!/usr/bin/env python3
"""Builds the Debian root of debian_container.py for the packages' tests ahead
of them. The tests that boot it run one at a time (RUN_SERIAL), so a root built
inside them keeps the other core idle while mmdebstrap downloads and unpacks;
built here, alongside the other tests, they find it ready and only boot it.
Skips (77) when they would: not root, no packages, no mirror; they then build
or skip again themselves.

Usage: debian_root_setup.py DEBS VERSION CACHE-DIRECTORY
"""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from support.test_exit import run_script, skip  # noqa: E402

import debian_container  # noqa: E402


def main(debs_directory, version, cache):
    if os.geteuid() != 0:
        skip("building the container's root needs root (CI runs this as root)")
    debs, missing = debian_container.built_packages(debs_directory, version)
    if missing:
        skip(missing)
    started = time.monotonic()
    try:
        root = debian_container.build_root(cache, debian_container.depends_of(debs))
    except debian_container.Unavailable as reason:
        skip(str(reason))
    print(f"{root} ready after {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    sys.path.insert(0, HERE)
    run_script(main, *sys.argv[1:4])
