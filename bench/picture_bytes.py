"""Bytes per picture: 8 names on each of the 4 designs, as each given build of
the service draws them, against libjpeg-turbo's Huffman-optimised baseline
encoding (through Pillow) of the same decoded pixels at quality 90, 4:4:4.
Prints each build's median and range of that ratio, its median picture size
and how many median pictures a MiB of the picture cache holds.

  /usr/bin/python3 bench/picture_bytes.py OLD_BINARY NEW_BINARY ..."""
import io
import os
import statistics
import sys
import urllib.parse
import urllib.request

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from support.service_runner import RunningService  # noqa: E402

NAMES = ["张三", "李雷", "王小明", "欧阳娜娜", "Alice", "阿什拉夫·伊尔凡克特利克", "😀🌹", "王䶮"]


def optimised_baseline_size(jpeg):
    decoded = Image.open(io.BytesIO(jpeg))
    decoded.load()
    out = io.BytesIO()
    decoded.save(out, "JPEG", quality=90, subsampling=0, optimize=True)
    return len(out.getvalue())


def measure(binary):
    service = RunningService(binary, threads=1)
    try:
        sizes, ratios = [], []
        for template in range(1, 5):
            for name in NAMES:
                url = (f"http://127.0.0.1:{service.port}/zb/hf/toutu.php?id={template}&name="
                       + urllib.parse.quote(name))
                with urllib.request.urlopen(url, timeout=30) as answer:
                    jpeg = answer.read()
                sizes.append(len(jpeg))
                ratios.append(len(jpeg) / optimised_baseline_size(jpeg))
        return sizes, ratios
    finally:
        service.stop()


def main():
    for binary in sys.argv[1:]:
        sizes, ratios = measure(binary)
        median_size = statistics.median(sizes)
        print(f"{binary}\n  size / optimised baseline: median {statistics.median(ratios):.4f}, "
              f"range {min(ratios):.4f}–{max(ratios):.4f}, above 1.00: {sum(r > 1.0 for r in ratios)} of {len(ratios)}\n"
              f"  median {median_size / 1000:.1f} KB, {2**20 / median_size:.1f} pictures per MiB")


if __name__ == "__main__":
    main()
