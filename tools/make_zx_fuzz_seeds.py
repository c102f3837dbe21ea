#!/usr/bin/env python3
"""Writes the seed corpus of the .ay machines' fuzz target into
tests/fuzz/corpus/ZxMachineFuzzer/: a flags byte (bit 0 the CPC, bit 1 its
300 Hz interrupt), HiReg, LoReg, Stack, Init, Interrupt and the block's
address (big-endian words), then the block's bytes.

  im1-counting   Spectrum: init selects register 8, the interrupt routine
                 counts and writes it through BFFDh
  im2-table      Spectrum: Interrupt 0, init sets I = 90h over a table at
                 90FFh, the handler writes through the Morpheus alias A0FDh
  beeper-loop    Spectrum: init toggles bit 4 of port FEh for ever
  outi-stream    Spectrum: OUTI with B = C0h, the 0xBEFD/0xBFFD forms
  cpc-ppi        CPC: the PPI sequence writing register 7, frame interrupt
  cpc-gate-array CPC: the same from the interrupt routine at 300 Hz
  over-stub      Spectrum: a block at 0001h bringing its own player
  di-halt        Spectrum: init runs DI; HALT

Usage: tools/make_zx_fuzz_seeds.py [output folder]
"""

import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def seed(flags, init, interrupt, address, code, stack=0xF000, hi=0, lo=0):
    return bytes([flags, hi, lo]) + struct.pack(">4H", stack, init, interrupt, address) + bytes(code)


def at(base, pieces):
    """One block from base: pieces of (address, bytes), the gaps zero."""
    end = max(address + len(code) for address, code in pieces)
    block = bytearray(end - base)
    for address, code in pieces:
        block[address - base:address - base + len(code)] = bytes(code)
    return bytes(block)


# LD A,(9000h); INC A; LD (9000h),A; LD BC,BFFDh; OUT (C),A; RET
COUNTING_PLAY = [0x3A, 0x00, 0x90, 0x3C, 0x32, 0x00, 0x90, 0x01, 0xFD, 0xBF, 0xED, 0x79, 0xC9]
# LD A,8; LD BC,FFFDh; OUT (C),A; RET
SELECTING_INIT = [0x3E, 0x08, 0x01, 0xFD, 0xFF, 0xED, 0x79, 0xC9]


def psg_write(reg, value):
    # LD B,F4h; LD A,reg; OUT (C),A; LD B,F6h; LD A,C0h; OUT (C),A; XOR A; OUT (C),A;
    # LD B,F4h; LD A,value; OUT (C),A; LD B,F6h; LD A,80h; OUT (C),A; XOR A; OUT (C),A; RET
    return [0x06, 0xF4, 0x3E, reg, 0xED, 0x79, 0x06, 0xF6, 0x3E, 0xC0, 0xED, 0x79, 0xAF, 0xED, 0x79, 0x06,
            0xF4, 0x3E, value, 0xED, 0x79, 0x06, 0xF6, 0x3E, 0x80, 0xED, 0x79, 0xAF, 0xED, 0x79, 0xC9]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "tests", "fuzz", "corpus", "ZxMachineFuzzer")
    os.makedirs(folder, exist_ok=True)
    # The IM 2 handler: the counting play with its data port at A0FDh.
    morpheus_play = list(COUNTING_PLAY)
    morpheus_play[9] = 0xA0
    seeds = {
        "im1-counting": seed(0, 0x8100, 0x8000, 0x8000, at(0x8000, [(0x8000, COUNTING_PLAY), (0x8100, SELECTING_INIT)])),
        # LD A,90h; LD I,A; then the selecting init
        "im2-table": seed(0, 0x8100, 0, 0x8000, at(0x8000, [(0x8000, morpheus_play),
                                                           (0x8100, [0x3E, 0x90, 0xED, 0x47] + SELECTING_INIT),
                                                           (0x90FF, [0x00, 0x80])])),
        # LD A,10h; loop: OUT (FEh),A; XOR 10h; JR loop
        "beeper-loop": seed(0, 0x8000, 0x001B, 0x8000, [0x3E, 0x10, 0xD3, 0xFE, 0xEE, 0x10, 0x18, 0xFA]),
        # LD BC,FFFDh; LD A,7; OUT (C),A; LD HL,8020h; LD B,C0h; OUTI; LD B,BFh; OUTD; RET
        "outi-stream": seed(0, 0x8000, 0x001B, 0x8000, at(0x8000, [(0x8000, [0x01, 0xFD, 0xFF, 0x3E, 0x07, 0xED,
                                                                             0x79, 0x21, 0x20, 0x80, 0x06, 0xC0,
                                                                             0xED, 0xA3, 0x06, 0xBF, 0xED, 0xAB,
                                                                             0xC9]),
                                                                  (0x8020, [0x38, 0x3F])])),
        "cpc-ppi": seed(1, 0x8000, 0x001B, 0x8000, psg_write(7, 0x38)),
        "cpc-gate-array": seed(3, 0x8100, 0x8000, 0x8000, at(0x8000, [(0x8000, psg_write(8, 0x0F)), (0x8100, [0xC9])])),
        # A player of its own at 0001h: IM 1; EI; loop: HALT; LD BC,FFFDh; OUT (C),A; JR loop
        "over-stub": seed(0, 0x8000, 0x8000, 0x0001, [0xED, 0x56, 0xFB, 0x76, 0x01, 0xFD, 0xFF, 0xED, 0x79, 0x18,
                                                      0xF8], hi=0x07, lo=0x07),
        "di-halt": seed(0, 0x8000, 0x001B, 0x8000, [0xF3, 0x76]),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
