"""The main window's geometry, written out once in window_layout.json beside this
file: main_window_test checks the program against it, and the window tests aim
their clicks by it, so a control out of place fails rather than moves the aim."""
import json
import os

LAYOUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'window_layout.json')


def _read():
    with open(LAYOUT, encoding='utf-8') as f:
        layout = json.load(f)
    return tuple(layout['outer']), {name: tuple(box) for name, box in layout['controls'].items()}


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
