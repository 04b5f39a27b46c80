"""The art of the four designs is what tools/design-art paints: painted again
into a fresh folder, every picture has the committed one's pixels (its PNG's
bytes may differ with the zlib it was written with)."""
import os
import subprocess
import sys
import tempfile
import unittest
from PIL import Image, ImageChops

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support import test_exit  # noqa: E402

TOOL = None
COMMITTED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "service", "designs", "data")


class DesignArt(unittest.TestCase):
    def test_the_committed_art_is_what_its_painters_paint(self):
        with tempfile.TemporaryDirectory() as painted:
            subprocess.run([TOOL, painted], check=True, timeout=120, capture_output=True,
                           env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
            folders = sorted(os.listdir(painted))
            self.assertEqual(folders, ["1-rose", "2-red-wedding", "3-starry-night", "4-pastel-balloons"])
            for folder in folders:
                for name in ("backdrop.png", "card.png"):
                    with self.subTest(folder=folder, name=name):
                        now = Image.open(os.path.join(painted, folder, name)).convert("RGB")
                        committed = Image.open(os.path.join(COMMITTED, folder, name)).convert("RGB")
                        self.assertEqual(now.size, committed.size)
                        self.assertIsNone(ImageChops.difference(now, committed).getbbox(),
                                          f"{folder}/{name} differs: run make_design_art service/designs/data")


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    test_exit.main()
