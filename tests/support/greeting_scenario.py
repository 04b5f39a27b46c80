"""A person makes and saves a greeting with the window against a real picture
service: types 张三, chooses 我爱你, generates, sees the picture, saves it. Run by
the test of the program as built against the bundled service and by the test
of the installed packages."""
import subprocess
import urllib.request

from support.geometry import BESIDE_BOX, BOX_CENTRE, GENERATE, SAVE
from support.names import NAMES
from support.pictures import near, wait_for_new_pictures

# 张三 from the table of names, with the design chosen with it there (我爱你).
NAME = next(name for name in NAMES if name.typed == '张三')


def make_and_save_a_greeting(test, program, folder, address, before=frozenset(), screenshot=None):
    """Runs the scenario in `program` (an XProgram) and checks it through `test`
    (a TestCase): the picture shows, and 保存 writes one new file into `folder`
    with the bytes the service at `address` gives for the request. `before` is
    what the folder held (saved_pictures); `screenshot`, when given, is where
    the window is shot once the picture should show. Returns the new file."""
    program.type_name(NAME.typed)
    program.choose_template(NAME.position)
    background = program.pixel(BESIDE_BOX)
    program.click(GENERATE)
    shown = program.wait_for_pixel(BOX_CENTRE, lambda pixel: not near(pixel, background, tolerance=8))
    if screenshot:
        subprocess.run(['import-im6.q16', '-window', program.window, screenshot], check=True, timeout=30)
    test.assertTrue(shown, 'no picture in the window' + (f'; see {screenshot}' if screenshot else ''))

    program.click(SAVE)
    saved = wait_for_new_pictures(folder, before, 1)
    test.assertEqual(len(saved), 1, f'new in {folder}: {saved}')
    with urllib.request.urlopen(f'http://{address}{NAME.target()}', timeout=30) as answer, open(saved[0], 'rb') as f:
        test.assertEqual(f.read(), answer.read())
    return saved[0]
