#!/usr/bin/python3
"""How far one service's pictures are from another's: PSNR over the whole
picture for every design, the reference names and the empty name, at scale 1,
scale 2 and as a card. For a change that draws the same pictures another way
(the designs' art read from their folders rather than painted at start).

  bench/design_psnr.py OLD_BINARY NEW_BINARY [OUT_DIR]

Prints one line per picture and the smallest figure per kind; with OUT_DIR,
writes each pair there side by side (old above, new below) to look at.
"""
import http.client
import io
import math
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from PIL import Image  # noqa: E402
from support.service_runner import RunningService  # noqa: E402

NAMES = ["李雷 & 韩梅梅", "王😀𠀀䶮 Zoë", "陈静", ""]
KINDS = {"scale 1": "", "scale 2": "&scale=2", "card": "&card=1"}


def fetch(port, design, name, kind):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    connection.request("GET", f"/zb/hf/toutu.php?id={design}&name={urllib.parse.quote(name)}{KINDS[kind]}")
    response = connection.getresponse()
    body = response.read()
    connection.close()
    if response.status != 200:
        raise RuntimeError(f"{response.status} for design {design} {name!r} {kind}")
    return Image.open(io.BytesIO(body)).convert("RGB")


def psnr(a, b):
    if a.size != b.size:
        raise RuntimeError(f"sizes differ: {a.size} {b.size}")
    squares = 0
    count = 0
    for channel_a, channel_b in zip(a.split(), b.split()):
        pa, pb = channel_a.tobytes(), channel_b.tobytes()
        squares += sum((x - y) * (x - y) for x, y in zip(pa, pb))
        count += len(pa)
    mean = squares / count
    return 99.0 if mean == 0 else 10 * math.log10(255 * 255 / mean)


def main():
    old_binary, new_binary = sys.argv[1], sys.argv[2]
    out = sys.argv[3] if len(sys.argv) > 3 else None
    if out:
        os.makedirs(out, exist_ok=True)
    old, new = RunningService(old_binary), RunningService(new_binary)
    try:
        lowest = {}
        for design in range(1, 5):
            for kind in KINDS:
                for index, name in enumerate(NAMES):
                    a, b = fetch(old.port, design, name, kind), fetch(new.port, design, name, kind)
                    figure = psnr(a, b)
                    lowest[kind] = min(lowest.get(kind, 99.0), figure)
                    print(f"design {design} {kind:7} {name or '(no name)':14} {figure:5.1f} dB")
                    if out:
                        pair = Image.new("RGB", (a.width, a.height * 2))
                        pair.paste(a, (0, 0))
                        pair.paste(b, (0, a.height))
                        pair.save(os.path.join(out, f"design{design}-{kind.replace(' ', '')}-{index}.png"))
        for kind, figure in lowest.items():
            print(f"lowest, {kind}: {figure:.1f} dB")
    finally:
        old.stop()
        new.stop()


if __name__ == "__main__":
    main()
