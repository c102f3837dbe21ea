#!/usr/bin/env python3
"""Writes the seed corpus of the Z80 fuzz target into
tests/fuzz/corpus/Z80Fuzzer/: a start state (register pairs, I, R, the
latches, the INT and NMI schedules, the acknowledge's bus byte, 16 port
bytes) followed by a memory image from address 0.

  ay-stub       the .ay players' stub at 0 (DI; CALL init; IM 1; EI; HALT;
                CALL play; JR loop) with a small init and play routine
                that write the AY's ports, INT held in every other slice
  im2-table     the IM 2 stub form, with a vector table at I x 256
  block-io      LDIR, CPIR, INIR and OTIR loops, an NMI arriving in them
  prefix-chain  DD, FD and ED prefixes in chains, DD CB forms, a HALT
  random        fixed pseudo-random memory, for the decoder's odd corners

Usage: tools/make_z80_fuzz_seeds.py [output folder]
"""

import os
import random
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Init and play sit low, so that the seeds stay within the fuzzer's 8 KiB inputs.
INIT = 0x1000
PLAY = 0x1010
TABLE = 0x1100


def header(pc=0, sp=0xF000, i=3, r=0, latches=0, ints=0, nmis=0, bus_byte=0xFF, pairs=0x1234):
    registers = [pairs] * 10 + [sp, pc]
    ports = bytes(range(0x10, 0x20))
    return struct.pack(">12H", *registers) + bytes([i, r, latches, ints, nmis, bus_byte]) + ports


def ay_memory(stub):
    image = bytearray([0xC9] * 0x100) + bytearray([0xFF] * (INIT - 0x100)) + bytearray(0x100)
    image[0x38] = 0xFB  # EI, then the RET at 0x39
    image[0:len(stub)] = stub
    # init: LD BC,FFFDh; LD A,7; OUT (C),A; RET
    image[INIT:INIT + 8] = bytes([0x01, 0xFD, 0xFF, 0x3E, 0x07, 0xED, 0x79, 0xC9])
    # play: LD BC,FFFDh; LD A,(5000h); INC A; LD (5000h),A; OUT (C),A; LD B,BFh; OUT (C),A; RET
    image[PLAY:PLAY + 17] = bytes([0x01, 0xFD, 0xFF, 0x3A, 0x00, 0x50, 0x3C, 0x32, 0x00, 0x50,
                                   0xED, 0x79, 0x06, 0xBF, 0xED, 0x79, 0xC9])
    return image


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "tests", "fuzz", "corpus", "Z80Fuzzer")
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(80)
    im1_stub = bytes([0xF3, 0xCD, INIT & 0xFF, INIT >> 8, 0xED, 0x56, 0xFB, 0x76, 0xCD,
                      PLAY & 0xFF, PLAY >> 8, 0x18, 0xF7])
    im2_stub = bytes([0xF3, 0xCD, INIT & 0xFF, INIT >> 8, 0xED, 0x5E, 0xFB, 0x76, 0x18, 0xFA])
    im2 = ay_memory(im2_stub) + bytearray(0x102)
    for n in range(129):  # a vector table at I x 256 = 1100h, every entry the play routine
        struct.pack_into("<H", im2, TABLE + 2 * n, PLAY)
    im2[PLAY + 16:PLAY + 18] = bytes([0xED, 0x4D])  # play ends in RETI
    block = bytearray(0x200)
    # LD HL,100h; LD DE,180h; LD BC,20h; LDIR; LD A,55h; LD HL,100h; LD BC,40h; CPIR;
    # LD BC,0410h; LD HL,1C0h; INIR; LD BC,0410h; LD HL,100h; OTIR; JR 0
    program = [0x21, 0x00, 0x01, 0x11, 0x80, 0x01, 0x01, 0x20, 0x00, 0xED, 0xB0, 0x3E, 0x55, 0x21, 0x00,
               0x01, 0x01, 0x40, 0x00, 0xED, 0xB1, 0x01, 0x10, 0x04, 0x21, 0xC0, 0x01, 0xED, 0xB2, 0x01,
               0x10, 0x04, 0x21, 0x00, 0x01, 0xED, 0xB3, 0x18, 0xDB]
    block[0:len(program)] = bytes(program)
    block[0x66:0x68] = bytes([0xED, 0x45])  # RETN
    block[0x100:0x140] = bytes(rng.randrange(256) for _ in range(0x40))
    chains = bytearray(0x80)
    program = [0xDD, 0xDD, 0xFD, 0x21, 0x34, 0x12, 0xDD, 0xED, 0x44, 0xFD, 0xCB, 0x05, 0x16, 0xDD, 0xCB,
               0xFE, 0x7E, 0xDD, 0x66, 0x03, 0xFD, 0x6C, 0xED, 0x70, 0xED, 0x71, 0xED, 0x77, 0xCB, 0x37,
               0xDD, 0xE3, 0xED, 0x6F, 0x27, 0x37, 0x3F, 0xED, 0x57, 0xED, 0x5F, 0xFB, 0x76, 0x18, 0xD2]
    chains[0:len(program)] = bytes(program)
    chains[0x38] = 0xFB
    chains[0x39] = 0xC9
    seeds = {
        "ay-stub": header(latches=0, ints=0x55) + bytes(ay_memory(im1_stub)),
        "im2-table": header(i=TABLE >> 8, ints=0xAA, bus_byte=0x20) + bytes(im2),
        "block-io": header(latches=0x03 | 0x04, ints=0x0F, nmis=0x24) + bytes(block),
        "prefix-chain": header(sp=0x0100, latches=0x03 | 0x04, ints=0xFF, bus_byte=0xE7) + bytes(chains),
        "random": header(pc=0x0400, latches=0x0B, ints=0x5A, nmis=0x81, bus_byte=0x00, pairs=0x8000)
        + bytes(rng.randrange(256) for _ in range(4096)),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
