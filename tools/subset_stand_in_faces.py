#!/usr/bin/python3
"""Cuts the picture service's stand-in faces down to what the designs draw with them.

   tools/subset_stand_in_faces.py ROOT

ROOT is a Debian root with the service's fonts installed (tools/container.sh
runs this on the image's root before fontconfig's caches are made). The service
draws each character with the first face of a design's list that has it; a
stand-in face further down the list is only ever asked for the characters no
face before it has, and for the combining marks that follow one of its own
characters. WenQuanYi Micro Hei adds six characters to the faces before it,
HanaMinA about 4,700 and BabelStone Han about 9,400, out of 35,000, 41,000 and
64,000: keeping only those makes the image about 70 MB smaller, and every
picture stays byte for byte the same (tests/packaging/container_test.py draws
with each of these faces inside and outside the image and compares).

Coverage is what fontconfig reports inside ROOT, as the service sees it. The
sans-serif list is the shortest before each stand-in (the serif designs put more
faces in front), so what it leaves to a stand-in is all any design can ask of it.
"""
import os
import subprocess
import sys
import unicodedata

# The sans-serif designs' faces, in the order the service tries them.
FACES = ["Noto Sans CJK SC", "Noto Color Emoji", "DejaVu Sans", "WenQuanYi Micro Hei",
         "HanaMinA", "HanaMinB", "BabelStone Han"]
# HanaMinB gives almost all of its characters (extensions B to F) to the
# pictures, so it stays whole.
CUT = {"WenQuanYi Micro Hei", "HanaMinA", "BabelStone Han"}
# Characters that join the one before them in a grapheme cluster without being
# combining marks: the service draws them with their base's face when it has them.
CLUSTER_EXTENDERS = set(range(0xFF9E, 0xFFA0)) | set(range(0x1F3FB, 0x1F400)) | set(range(0xE0020, 0xE0080))
# What HarfBuzz falls back on inside the face itself: the space for the other
# spaces it lacks, the dotted circle for a mark without a base.
SHAPING_FALLBACKS = {0x20, 0xA0, 0x25CC}


def in_root(root, *command):
    return subprocess.run(["chroot", root, *command], check=True, capture_output=True, text=True).stdout


def match(root, family):
    """The file, face index and characters fontconfig gives for the family at bold weight."""
    answer = in_root(root, "fc-match", "-f", "%{family}|%{file}|%{index}|%{charset}", f"{family}:weight=bold")
    families, path, index, charset = answer.split("|", 3)
    if family not in families.split(","):
        sys.exit(f"subset_stand_in_faces: {family} is not installed in {root}")
    characters = set()
    for span in charset.split():
        first, _, last = span.partition("-")
        characters.update(range(int(first, 16), int(last or first, 16) + 1))
    return path, int(index), characters


def joins_its_base(code):
    category = unicodedata.category(chr(code))
    return category.startswith("M") or category == "Cf" or code in CLUSTER_EXTENDERS


def canonical_decomposition(code):
    """The characters `code` decomposes into canonically, in order, or none."""
    decomposition = unicodedata.decomposition(chr(code))
    if not decomposition or decomposition.startswith("<"):
        return []
    return [int(part, 16) for part in decomposition.split()]


def with_normalisation(keep, characters):
    """HarfBuzz normalises a cluster with the face it draws it with: it may take
    a character's canonical decomposition, or the composition of a base and its
    marks, where the face has their glyphs (U+FAA1 with U+3099 shapes through
    U+7471, which Noto CJK also has). Whatever of those the face has stays."""
    keep = set(keep)
    while True:
        grown = set(keep)
        for code in keep:
            grown.update(part for part in canonical_decomposition(code) if part in characters)
        for code in characters:
            parts = canonical_decomposition(code)
            if parts and parts[0] in keep:
                grown.add(code)
        if grown == keep:
            return keep
        keep = grown


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: subset_stand_in_faces.py ROOT")
    root = sys.argv[1]
    before = set()
    cuts = []
    for family in FACES:
        path, index, characters = match(root, family)
        if family in CUT:
            keep = (characters - before) | (characters & SHAPING_FALLBACKS) | \
                   {code for code in characters if joins_its_base(code)}
            keep = with_normalisation(keep, characters)
            cuts.append((family, in_root(root, "readlink", "-f", path).strip(), index, keep))
        before |= characters

    running = []
    for family, path, index, keep in cuts:
        target = root + path
        listing = f"{target}.keep"
        with open(listing, "w") as out:
            out.write(" ".join(f"{code:X}" for code in sorted(keep)))
        # Layout tables, names, hinting and metrics stay as they are; only
        # glyphs (and their cmap entries) no picture can reach go.
        command = [sys.executable, "-m", "fontTools.subset", target, f"--unicodes-file={listing}",
                   f"--font-number={index}", f"--output-file={target}.cut", "--layout-features=*",
                   "--glyph-names", "--notdef-outline", "--name-IDs=*", "--name-languages=*", "--name-legacy",
                   "--legacy-cmap", "--symbol-cmap", "--no-prune-unicode-ranges", "--ignore-missing-glyphs"]
        running.append((family, target, listing, len(keep), subprocess.Popen(command, stderr=subprocess.PIPE, text=True)))
    for family, target, listing, kept, process in running:
        _, errors = process.communicate()
        if process.returncode != 0:
            sys.exit(f"subset_stand_in_faces: cutting {family} failed:\n{errors}")
        before_size = os.path.getsize(target)
        os.replace(f"{target}.cut", target)
        os.remove(listing)
        print(f"subset_stand_in_faces: {family}: {kept} characters kept, "
              f"{before_size // 1000000} MB -> {os.path.getsize(target) // 1000000} MB", file=sys.stderr)


if __name__ == "__main__":
    main()
