"""The main window's geometry as app/window_description.h declares it, read from
that header so that the tests aim where the program puts its controls."""
import os
import re

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'app', 'window_description.h')


def _read():
    with open(HEADER, encoding='utf-8') as f:
        text = f.read()
    outer = re.search(r'kMainWindowDescription\{"[^"]*",\s*(\d+),\s*(\d+)\}', text)
    controls = {name: tuple(int(v) for v in box)
                for name, *box in re.findall(r'\{ControlName::\w+,\s*"([^"]+)",\s*ControlKind::\w+,'
                                             r'\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)', text)}
    if not outer or len(controls) != 7:
        raise RuntimeError(f'{HEADER} no longer reads as a window description')
    return (int(outer.group(1)), int(outer.group(2))), controls


OUTER, CONTROLS = _read()   # frame and title bar included; name: (left, top, width, height)


def centre(name):
    left, top, width, height = CONTROLS[name]
    return left + width // 2, top + height // 2


# Client-area points of the controls, as a person aims at them.
BOX = CONTROLS['表白']
NAME_BOX = centre('名字')
GENERATE = centre('按钮1')
SAVE = centre('按钮2')
BOX_CENTRE = centre('表白')
# Window background, between the picture box and the labels, above the box.
BESIDE_BOX = ((BOX[0] + BOX[2] + CONTROLS['透明标签1'][0]) // 2, BOX[1] // 2)
