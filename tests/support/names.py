"""Names as people type them, with the bytes the window reads (GB18030) and the
name= that the window and the web page send: names.tsv beside this file, which
the C++ tests read too (names_table.h)."""
import os
from typing import NamedTuple

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'names.tsv')


class Name(NamedTuple):
    typed: str
    gb18030: str      # upper-case hex
    url: str          # the name= of the picture's URL
    position: int     # chosen in 离婚 with it; the URL's id is one more

    def target(self):
        return f'/zb/hf/toutu.php?id={self.position + 1}&name={self.url}'


def _read():
    with open(TABLE, encoding='utf-8', newline='\n') as f:
        lines = [line.rstrip('\n') for line in f if not line.startswith('#')]
    rows = []
    for line in lines:
        typed, gb18030, url, position = line.split('\t')
        rows.append(Name(typed, gb18030, url, int(position)))
    return rows


NAMES = _read()
