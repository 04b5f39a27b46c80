"""The shell blocks of a Markdown file that tests run as they are written: the
fenced blocks whose info string is "sh TAG", in the file's order."""
import re

FENCE = re.compile(r"^```sh[ \t]+(\S+)[ \t]*\n(.*?)^```[ \t]*$", re.M | re.S)


def shell_blocks(path, tag):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    blocks = [body for found, body in FENCE.findall(text) if found == tag]
    if not blocks:
        raise AssertionError(f"{path} has no ```sh {tag} block")
    return blocks
