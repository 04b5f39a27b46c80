#!/usr/bin/env python3
"""Draws the hicolor theme's icons of the program: the heart of
tools/make_icon.py (the one in resources/biaobai.ico) as PNG files at every
size the theme asks for, and as a scalable SVG that traces the same curve.

Usage: packaging/make_icons.py OUTPUT_DIRECTORY ICON_NAME
writes OUTPUT_DIRECTORY/<size>x<size>/apps/ICON_NAME.png and
OUTPUT_DIRECTORY/scalable/apps/ICON_NAME.svg.
"""
import math
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import make_icon  # noqa: E402

SIZES = (16, 24, 32, 48, 64, 128, 256)


def png(size):
    """An RGBA PNG of the heart at this size, pixel for pixel as the .ico draws it."""
    # A bytearray grows in place; bytes concatenation copied the whole image per pixel.
    raw = bytearray()
    for row in make_icon.draw(size):
        raw += b"\0"  # no filter
        for index in row:
            raw += b"\0\0\0\0" if index is None else bytes(make_icon.PALETTE[index]) + b"\xff"

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def outline(size, steps=360):
    """Points on the heart's edge: along rays from the centre of the square,
    the farthest point that make_icon.inside_heart still counts as inside."""
    centre = size / 2
    points = []
    for step in range(steps):
        angle = 2 * math.pi * step / steps
        dx, dy = math.cos(angle), math.sin(angle)
        outside, inside = size, 0.0
        # The farthest inside point, found by walking in from the edge of the square.
        for r in [size * i / 400 for i in range(400, -1, -1)]:
            if make_icon.inside_heart(size, centre + r * dx - 0.5, centre + r * dy - 0.5):
                inside, outside = r, r + size / 400
                break
        for _ in range(30):  # then bisection to the exact edge
            middle = (inside + outside) / 2
            if make_icon.inside_heart(size, centre + middle * dx - 0.5, centre + middle * dy - 0.5):
                inside = middle
            else:
                outside = middle
        points.append((centre + inside * dx, centre + inside * dy))
    return points


def svg(size=256):
    colour = "#{:02x}{:02x}{:02x}".format
    red = colour(*make_icon.PALETTE[make_icon.RED])
    dark_red = colour(*make_icon.PALETTE[make_icon.DARK_RED])
    white = colour(*make_icon.PALETTE[make_icon.WHITE])
    path = "M" + " L".join(f"{x:.2f},{y:.2f}" for x, y in outline(size)) + " Z"
    # The highlight: where make_icon.draw puts its white spot near the upper left lobe.
    spot_x, spot_y, spot_r = 0.3 * size, 0.3 * size, math.sqrt(0.005) * size
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 {size} {size}">\n'
            f'  <path d="{path}" fill="{red}" stroke="{dark_red}" stroke-width="{size / 48:.2f}"'
            f' stroke-linejoin="round"/>\n'
            f'  <circle cx="{spot_x:.2f}" cy="{spot_y:.2f}" r="{spot_r:.2f}" fill="{white}"/>\n'
            "</svg>\n")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main(directory, name):
    for size in SIZES:
        write(os.path.join(directory, f"{size}x{size}", "apps", name + ".png"), png(size))
    write(os.path.join(directory, "scalable", "apps", name + ".svg"), svg().encode())


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
