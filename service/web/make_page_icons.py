#!/usr/bin/env python3
"""Draws the web page's icons for its manifest (add to home screen): the
program's own heart, as resources/biaobai.ico and the desktop icons draw it,
as PNG files at the sizes phones ask for.

Usage: service/web/make_page_icons.py OUTPUT_DIRECTORY
writes OUTPUT_DIRECTORY/icon-192.png and OUTPUT_DIRECTORY/icon-512.png.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging"))
import make_icons  # noqa: E402

SIZES = (192, 512)


def main(directory):
    os.makedirs(directory, exist_ok=True)
    for size in SIZES:
        make_icons.write(os.path.join(directory, f"icon-{size}.png"), make_icons.png(size))


if __name__ == "__main__":
    main(sys.argv[1])
