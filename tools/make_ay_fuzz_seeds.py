#!/usr/bin/env python3
"""Writes the seed corpus of the .ay file fuzz target into
tests/fuzz/corpus/AyFileFuzzer/: small ZXAYEMUL files written here (never
copies of real ones). Each seed is one choice byte, then the file: 0x01 and
the whole file, or 0x00 and the file after "ZXAYEMUL" (the target puts it
back), so that mutations reach past the signature.

  one-song        one song, one block, stack/init/interrupt set
  three-songs     FirstSong 2, per-song HiReg/LoReg, init 0 (the first
                  block's address), interrupt 0, lengths and fades
  odd-offsets     every record at an odd offset
  cut-twice       a block at 0xC000 of 65,347 bytes with a few bytes there
  unterminated    the last block list runs to the file end without its 0
  faults          song 1 has no points, song 2 a block of length 0 and
                  an offset outside the file, texts point outside

Usage: tools/make_ay_fuzz_seeds.py [output folder]
"""

import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIGNATURE = b"ZXAYEMUL"


class AyFile:
    """Bytes with named positions and 16-bit pointers relative to their field."""

    def __init__(self):
        self.data = bytearray()
        self.labels = {}
        self.pointers = []  # (field, label or absolute target)

    def label(self, name):
        self.labels[name] = len(self.data)

    def byte(self, *values):
        self.data += bytes(values)

    def word(self, *values):
        for value in values:
            self.data += struct.pack(">H", value & 0xFFFF)

    def pointer(self, target):
        self.pointers.append((len(self.data), target))
        self.word(0)

    def text(self, name, value):
        self.label(name)
        self.data += value + b"\0"

    def build(self):
        out = bytearray(self.data)
        for field, target in self.pointers:
            where = self.labels[target] if isinstance(target, str) else target
            out[field:field + 2] = struct.pack(">h", where - field)
        return bytes(out)


def header(f, songs, first=0, file_version=1, player_version=3, author="author", misc="misc"):
    f.data += SIGNATURE
    f.byte(file_version, player_version)
    f.word(0)  # no 68000 player
    f.pointer(author)
    f.pointer(misc)
    f.byte(songs - 1, first)
    f.pointer("table")


def song_data(f, index, length=0, fade=0, hi=0, lo=0, points=None, blocks=None):
    f.label("data%d" % index)
    f.byte(0, 1, 2, 3)
    f.word(length, fade)
    f.byte(hi, lo)
    # A pointer given as 0 is written as 0: absent.
    for target, default in ((points, "points%d"), (blocks, "blocks%d")):
        if target == 0:
            f.word(0)
        else:
            f.pointer(target if target is not None else default % index)


def table(f, songs):
    f.label("table")
    for index in range(songs):
        f.pointer("name%d" % index)
        f.pointer("data%d" % index)


# A Z80 tune in a few bytes: init returns, the interrupt writes AY register
# 7 through 0xFFFD/0xBFFD and returns.
PLAYER = bytes([0xC9, 0x01, 0xFD, 0xFF, 0x3E, 0x07, 0xED, 0x79, 0x06, 0xBF, 0x3E, 0x38, 0xED, 0x79, 0xC9])


def one_song():
    f = AyFile()
    header(f, 1)
    table(f, 1)
    song_data(f, 0, length=1500, fade=50, hi=0x12, lo=0x34)
    f.label("points0")
    f.word(0xFF00, 0x8000, 0x8001)
    f.label("blocks0")
    f.word(0x8000, len(PLAYER))
    f.pointer("code")
    f.word(0)
    f.text("author", b"Seed Author")
    f.text("misc", b"Seed (c) 2024")
    f.text("name0", b"Title (AY)")
    f.label("code")
    f.data += PLAYER
    return f.build()


def three_songs(odd=False):
    f = AyFile()
    header(f, 3, first=2, author="author", misc="misc")
    if odd:
        f.byte(0xEE)
    table(f, 3)
    for index in range(3):
        song_data(f, index, length=100 * index, fade=50 if index else 0, hi=index, lo=index + 1)
        f.label("points%d" % index)
        f.word(0, 0 if index == 1 else 0x8000, 0 if index == 2 else 0x8001)
        f.label("blocks%d" % index)
        f.word(0x8000, len(PLAYER))
        f.pointer("code")
        f.word(0x0038, 2)
        f.pointer("rom")
        f.word(0)
    f.text("author", b"?")
    f.text("misc", b"Game\r\n")
    f.text("name0", b"Caf\xe9 (AY)")
    f.text("name1", b"I\xb4m here (Beeper)")
    f.text("name2", b"")
    f.label("code")
    f.data += PLAYER
    f.label("rom")
    f.byte(0xF5, 0xC9)
    return f.build()


def cut_twice():
    f = AyFile()
    header(f, 1)
    table(f, 1)
    song_data(f, 0)
    f.label("points0")
    f.word(0, 0xC000, 0xC001)
    f.label("blocks0")
    f.word(0xC000, 65347)
    f.pointer("code")
    f.word(0xFFFE, 8)
    f.pointer("code")
    f.word(0)
    f.text("author", b"SLaM")
    f.text("misc", b"")
    f.text("name0", b"Cut")
    f.label("code")
    f.data += PLAYER + bytes(48)
    return f.build()


def unterminated():
    f = AyFile()
    header(f, 1)
    table(f, 1)
    song_data(f, 0)
    f.label("points0")
    f.word(0, 0x8000, 0x8001)
    f.text("author", b"A")
    f.text("misc", b"M")
    f.text("name0", b"N")
    f.label("code")
    f.data += PLAYER
    f.label("blocks0")
    f.word(0x8000, len(PLAYER))
    f.pointer("code")
    f.word(0x9000, 4)
    f.pointer("code")
    f.byte(0x40)
    return f.build()


def faults():
    f = AyFile()
    header(f, 3)
    table(f, 3)
    song_data(f, 0)
    song_data(f, 1, points=0)
    song_data(f, 2)
    f.label("points0")
    f.word(0, 0x8000, 0x8001)
    f.label("points2")
    f.word(0, 0, 0)
    f.label("blocks0")
    f.word(0x8000, len(PLAYER))
    f.pointer("code")
    f.word(0)
    f.label("blocks1")
    f.word(0)
    f.label("blocks2")
    f.word(0x8000, 0)
    f.pointer("code")
    f.word(0x9000, 4)
    f.word(0x7FFF)
    f.word(0)
    f.text("name0", b"ok")
    f.text("name1", b"no points")
    f.text("name2", b"bad blocks")
    f.label("code")
    f.data += PLAYER
    f.labels["author"] = len(f.data) + 40  # outside the file
    f.labels["misc"] = len(f.data)  # at the very end: nothing there
    return f.build()


SEEDS = {
    "one-song": one_song(),
    "three-songs": three_songs(),
    "odd-offsets": three_songs(odd=True),
    "cut-twice": cut_twice(),
    "unterminated": unterminated(),
    "faults": faults(),
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "tests", "fuzz", "corpus", "AyFileFuzzer")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        assert data.startswith(SIGNATURE)
        with open(os.path.join(folder, name + ".ay"), "wb") as out:
            out.write(b"\x01" + data)
        with open(os.path.join(folder, name + ".body"), "wb") as out:
            out.write(b"\x00" + data[len(SIGNATURE):])
    print("wrote %d seeds into %s" % (2 * len(SEEDS), folder))


if __name__ == "__main__":
    main()
