"""Pictures for the picture server to answer with, and ways to look at what the
window shows and saves."""
import glob
import io
import os
import re

from PIL import Image

from support.waiting import wait_for

PICTURE = (752, 288)
RED_COLOUR = (220, 20, 40)


def jpeg(colour=RED_COLOUR, size=PICTURE, stripe=False):
    """A JPEG of one colour; `stripe` adds a gradient along the top row, so that a
    picture that is merely the right colour does not pass for it."""
    picture = Image.new('RGB', size, colour)
    if stripe:
        for x in range(size[0]):
            picture.putpixel((x, 0), (x % 256, 255 - x % 256, 0))
    out = io.BytesIO()
    picture.save(out, 'JPEG', quality=95)
    return out.getvalue()


def checkerboard():
    """A BMP whose neighbouring pixels all differ: any resampling shows at once.
    Returns the file's bytes and the PIL image."""
    image = Image.new('RGB', PICTURE)
    image.putdata([(230, 30, 40) if (x + y) % 2 else (30, 40, 230)
                   for y in range(PICTURE[1]) for x in range(PICTURE[0])])
    out = io.BytesIO()
    image.save(out, 'BMP')
    return out.getvalue(), image


def near(a, b, tolerance=24):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def saved_pictures(directory):
    return set(glob.glob(os.path.join(directory, '*.jpg')))


def locked_inodes():
    """The inodes of the files a lock is held on: the window holds one on a file
    from just after making it until its bytes are written."""
    try:
        with open('/proc/locks', encoding='ascii') as f:
            return {int(found.group(1)) for found in re.finditer(r'\b[0-9a-f]+:[0-9a-f]+:(\d+)\b', f.read())}
    except OSError:
        return set()


def wait_for_new_pictures(directory, before, count, timeout=15):
    """The pictures in `directory` that are not in `before` (as saved_pictures
    gave it), sorted, once there are `count` of them, none is locked and two
    looks in a row find them at the same sizes; what is there when `timeout`
    seconds have passed otherwise."""
    last = None

    def written():
        nonlocal last
        now = {path: os.stat(path) for path in saved_pictures(directory) - before}
        sizes = {path: status.st_size for path, status in now.items()}
        done = (len(now) >= count and sizes == last
                and not {status.st_ino for status in now.values()} & locked_inodes())
        last = sizes
        return done

    wait_for(written, timeout)
    return sorted(saved_pictures(directory) - before)
