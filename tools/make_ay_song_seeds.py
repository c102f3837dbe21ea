#!/usr/bin/env python3
"""Writes small playable .ay (ZXAYEMUL) songs, built here from Z80 code
(never copies of real ones), into tests/fuzz/corpus/SongLoadFuzzer/: they
seed the song-loading fuzz target and, as every file there does, give the
golden digests their .ay entries.

  ay-interrupt.ay  two songs: Init sets tones on A and B, the IM 1
                   interrupt routine counts and writes the count to channel
                   A's period (song 2: channel C's level through 0xBEFD, as
                   OUTI leaves B); lengths and a fade
  ay-beeper.ay     a beeper tune playing in Init with interrupts off: a
                   square wave on port 0xFE whose half period grows
  ay-stops.ay      a tone, a delay, then DI; HALT: the tune ends itself
  ay-cpc.ay        the CPC's PPI sequence from the interrupt routine

Usage: tools/make_ay_song_seeds.py [output folder]
"""

import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build(songs, author="chiptoon", misc="test song", first=0):
    """songs: dicts of name, length, fade, hi, lo, stack, init, interrupt, blocks [(address, bytes)]."""
    data = bytearray(b"ZXAYEMUL") + bytearray(12)
    data[9] = 3
    data[16] = len(songs) - 1
    data[17] = first

    def word(at, value):
        data[at:at + 2] = struct.pack(">H", value & 0xFFFF)

    def point(field, target):
        word(field, target - field)

    def grow(n):
        at = len(data)
        data.extend(bytes(n))
        return at

    def text(t):
        at = len(data)
        data.extend(t.encode("latin-1") + b"\0")
        return at

    table = grow(4 * len(songs))
    point(18, table)
    for s, song in enumerate(songs):
        point(table + 4 * s, text(song["name"]))
        record = grow(14)
        point(table + 4 * s + 2, record)
        data[record:record + 4] = bytes([0, 1, 2, 3])
        word(record + 4, song.get("length", 0))
        word(record + 6, song.get("fade", 0))
        data[record + 8] = song.get("hi", 0)
        data[record + 9] = song.get("lo", 0)
        points = grow(6)
        point(record + 10, points)
        word(points, song.get("stack", 0xF000))
        word(points + 2, song.get("init", 0x8000))
        word(points + 4, song.get("interrupt", 0x001B))
        blocks = song["blocks"]
        listing = grow(6 * len(blocks) + 2)
        point(record + 12, listing)
        for k, (address, code) in enumerate(blocks):
            entry = listing + 6 * k
            word(entry, address)
            word(entry + 2, len(code))
            at = len(data)
            data.extend(code)
            point(entry + 4, at)
    point(12, text(author))
    point(14, text(misc))
    return bytes(data)


def ay_write(reg, value):
    # LD BC,FFFDh; LD A,reg; OUT (C),A; LD B,BFh; LD A,value; OUT (C),A
    return bytes([0x01, 0xFD, 0xFF, 0x3E, reg, 0xED, 0x79, 0x06, 0xBF, 0x3E, value, 0xED, 0x79])


def psg_write(reg, value):
    # The CPC's PPI: port A the register, port C latch, inactive, port A the value, port C write, inactive.
    return bytes([0x06, 0xF4, 0x3E, reg, 0xED, 0x79, 0x06, 0xF6, 0x3E, 0xC0, 0xED, 0x79, 0xAF, 0xED, 0x79,
                  0x06, 0xF4, 0x3E, value, 0xED, 0x79, 0x06, 0xF6, 0x3E, 0x80, 0xED, 0x79, 0xAF, 0xED, 0x79])


RET = bytes([0xC9])
# LD A,(9000h); INC A; LD (9000h),A; LD D,A
COUNT = bytes([0x3A, 0x00, 0x90, 0x3C, 0x32, 0x00, 0x90, 0x57])


def counting_interrupt(reg, select_high=0xFF, data_high=0xBF):
    # COUNT; LD BC,(select)FDh; LD A,reg; OUT (C),A; LD B,data; OUT (C),D; RET
    return COUNT + bytes([0x01, 0xFD, select_high, 0x3E, reg, 0xED, 0x79, 0x06, data_high, 0xED, 0x51]) + RET


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "tests", "fuzz", "corpus", "SongLoadFuzzer")
    os.makedirs(folder, exist_ok=True)
    tones = ay_write(0, 0x40) + ay_write(8, 15) + ay_write(2, 0x90) + ay_write(9, 12) + ay_write(7, 0x3C)
    songs = {
        "ay-interrupt.ay": build([
            {"name": "Counting (AY)", "length": 250, "fade": 50,
             "blocks": [(0x8000, tones + RET), (0x8800, counting_interrupt(0))], "interrupt": 0x8800},
            {"name": "Levels (AY)", "length": 150, "init": 0x8000, "interrupt": 0x8800,
             "blocks": [(0x8000, tones + ay_write(4, 0x20) + ay_write(7, 0x38) + RET),
                        (0x8800, COUNT + bytes([0x7A, 0xE6, 0x0F, 0x57]) +
                         bytes([0x01, 0xFD, 0xFF, 0x3E, 10, 0xED, 0x79, 0x06, 0xBE, 0xED, 0x51]) + RET)]},
        ], author="Jos\xe9", misc="chiptoon test\r\n2027", first=1),
        # LD E,20; loop: LD A,10h; OUT (FEh),A; LD B,E; DJNZ $; XOR A; OUT (FEh),A; LD B,E; DJNZ $;
        # INC E; JR loop (the half period grows, wrapping at 256)
        "ay-beeper.ay": build([
            {"name": "Rising (Beeper)",
             "blocks": [(0x8000, bytes([0x1E, 20, 0x3E, 0x10, 0xD3, 0xFE, 0x43, 0x10, 0xFE, 0xAF, 0xD3, 0xFE,
                                        0x43, 0x10, 0xFE, 0x1C, 0x18, 0xF0]))]},
        ]),
        # a tone, LD HL,0; loop: DEC HL; LD A,H; OR L; JR NZ,loop; DI; HALT
        "ay-stops.ay": build([
            {"name": "Stops", "length": 500,
             "blocks": [(0x8000, ay_write(0, 0x60) + ay_write(8, 14) + ay_write(7, 0x3E) +
                         bytes([0x21, 0x00, 0x00, 0x2B, 0x7C, 0xB5, 0x20, 0xFB, 0xF3, 0x76]))]},
        ]),
        "ay-cpc.ay": build([
            {"name": "PPI (CPC)", "length": 200, "interrupt": 0x8800,
             "blocks": [(0x8000, psg_write(0, 0x50) + psg_write(8, 15) + psg_write(7, 0x3E) + RET),
                        (0x8800, COUNT + psg_write(1, 0) + RET)]},
        ]),
    }
    for name, data in songs.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
