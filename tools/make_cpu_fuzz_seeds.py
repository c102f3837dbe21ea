#!/usr/bin/env python3
"""Writes the seed corpus of the 68000 fuzz target into
tests/fuzz/corpus/M68000Fuzzer/: a start state (registers, SR, pc, the
interrupt-level byte) followed by a memory image from address 0.

  replay-loop   the benchmarks' replay-like loop, exception vectors to a STOP
  user-mode     the same loop entered in user mode (privilege and stack paths)
  interrupts    the loop with interrupts coming and going at levels 6 and 7
  odd-pc        a start at an odd address (address error on the first fetch)
  random        fixed pseudo-random memory, for the decoder's odd corners

Usage: tools/make_cpu_fuzz_seeds.py [output folder]
"""

import os
import random
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The words of bench/CpuReplayLoop.h's loop (its assembly is there).
REPLAY_LOOP = [
    0x41FA, 0x0048, 0x43F9, 0x0000, 0x8000, 0x45F9, 0x0000, 0x9000, 0x7E3F, 0x48E7, 0xF000, 0x3018,
    0xD240, 0xE549, 0x1281, 0x1368, 0x0002, 0x0002, 0x2401, 0xE682, 0x0242, 0x0F0F, 0x0C42, 0x0100,
    0x6502, 0x9441, 0x3582, 0x3000, 0x5443, 0x0243, 0x003E, 0x4CDF, 0x000F, 0x5284, 0x51CF, 0xFFCC,
    0x60B6]
PROGRAM = 0x1000
FAULT_STOP = 0x0800


def memory():
    image = bytearray(0x1200)
    for vector in range(2, 256):
        struct.pack_into(">I", image, 4 * vector, FAULT_STOP)
    struct.pack_into(">HH", image, FAULT_STOP, 0x4E72, 0x2700)  # stop #$2700
    for i, word in enumerate(REPLAY_LOOP):
        struct.pack_into(">H", image, PROGRAM + 2 * i, word)
    return image


def seed(sr, pc, levels, image, a7=0x7000, usp=0x6000):
    registers = [0] * 7 + [0] + [0] * 7 + [a7]
    header = struct.pack(">16I", *registers) + struct.pack(">I", usp) + struct.pack(">HIB", sr, pc, levels)
    return header + bytes(image)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "tests", "fuzz", "corpus", "M68000Fuzzer")
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(68000)
    seeds = {
        "replay-loop": seed(0x2700, PROGRAM, 0, memory()),
        "user-mode": seed(0x0000, PROGRAM, 0, memory()),
        "interrupts": seed(0x2300, PROGRAM, 0x6B, memory()),
        "odd-pc": seed(0x2700, PROGRAM + 1, 0, memory()),
        "random": seed(0x2000, 0x400, 0xF5, bytes(rng.randrange(256) for _ in range(4096))),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
