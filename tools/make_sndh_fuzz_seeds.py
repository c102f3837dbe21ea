#!/usr/bin/env python3
"""Writes the seed corpus of the SNDH run fuzz target into
tests/fuzz/corpus/SndhRunFuzzer/: small tunes written here, assembled with
m68k-linux-gnu-as -m68000. Each seed is one choice byte (bits 0-6 the
track, 0 for the default; bit 7 the STE) followed by the SNDH file.

  timer-c         no timer tag: PLAY at Timer C's 50 Hz writes the tone,
                  mixer and volume of channel A
  tracks-ta200    three tracks on Timer A at 200 Hz, INIT picks a period by d0
  vbl             "!V50": PLAY from the vertical blank, movep.l writes
  os-calls        INIT calls XBIOS Giaccess and Dosound, GEMDOS Super and
                  Malloc; PLAY reads the 200 Hz counter
  own-timer       INIT programs Timer A itself (a timer effect): its handler
                  writes the volume register and clears the in-service bit
  fault-odd       PLAY reads a word at an odd address (address error)
  ste-dac         on an STE: INIT sends two LMC1992 commands through the
                  microwire, polling its mask, and loops a 2-byte DMA frame
                  at 50 kHz stereo; Timer A counts frame ends (TACR $08) and
                  its handler rewrites the frame's word; PLAY reads the
                  counter and turns the DMA mono and back
  ste-frames      on an STE: frames of 64 bytes played once from PLAY, the
                  next latched while one plays, GPIP 7 interrupting at each
                  end (AER bit 7)
  *.ice           the same files Pack-Ice packed as one literal run

Usage: tools/make_sndh_fuzz_seeds.py [output folder]
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import songfiles  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The three entry branches and the magic; the tags follow, then the code.
HEADER = """
    .text
start:
    bra.w   init
    bra.w   exit
    bra.w   play
    .ascii  "SNDH"
"""

# Selects YM register \\reg and writes \\value (a register or immediate).
YM_MACRO = """
    .macro  ymwrite reg, value
    move.b  #\\reg, 0xffff8800
    move.b  \\value, 0xffff8802
    .endm
"""

TUNES = {
    "timer-c": (0x00, """
    .asciz  "TITLTimer C"
    .asciz  "COMMSeed"
    .ascii  "HDNS"
    .even
init:
    lea     counter(pc), a0
    clr.w   (a0)
    ymwrite 7, #0x3e
exit:
    rts
play:
    lea     counter(pc), a0
    move.w  (a0), d0
    addq.w  #1, (a0)
    andi.w  #0x0f, d0
    ymwrite 0, d0
    ymwrite 1, #0
    ymwrite 8, #0x0c
    rts
counter:
    .word   0
"""),
    "tracks-ta200": (0x02, """
    .asciz  "TITLThree tracks"
    .asciz  "##03"
    .asciz  "!#02"
    .asciz  "TA200"
    .ascii  "HDNS"
    .even
init:
    subq.w  #1, d0
    andi.w  #3, d0
    add.w   d0, d0
    lea     periods(pc), a0
    move.w  0(a0,d0.w), d1
    lea     period(pc), a0
    move.w  d1, (a0)
    ymwrite 7, #0x3c
exit:
    rts
play:
    move.w  period(pc), d1
    ymwrite 2, d1
    lsr.w   #8, d1
    ymwrite 3, d1
    ymwrite 9, #0x0a
    lea     period(pc), a0
    subq.w  #1, (a0)
    rts
period:
    .word   0
periods:
    .word   0x11c, 0x0fd, 0x0e1, 0x0d5
"""),
    "vbl": (0x80, """
    .asciz  "TITLVBL"
    .asciz  "!V50"
    .ascii  "HDNS"
    .even
init:
exit:
    rts
play:
    lea     0xffff8800.w, a1
    move.l  #0x08000a00, d0
    movep.l d0, 0(a1)
    move.l  #0x09000b00, d0
    movep.l d0, 0(a1)
    rts
"""),
    "os-calls": (0x01, """
    .asciz  "TITLOS calls"
    .asciz  "TC50"
    .ascii  "HDNS"
    .even
init:
    move.w  #0x80+7, -(sp)
    move.w  #0xff, -(sp)
    move.w  #28, -(sp)
    trap    #14
    addq.l  #6, sp
    pea     sounds(pc)
    move.w  #32, -(sp)
    trap    #14
    addq.l  #6, sp
    pea     1
    move.w  #32, -(sp)
    trap    #1
    addq.l  #6, sp
    pea     256
    move.w  #72, -(sp)
    trap    #1
    addq.l  #6, sp
    lea     buffer(pc), a0
    move.l  d0, (a0)
exit:
    rts
play:
    move.l  0x4ba.w, d0
    ymwrite 4, d0
    move.l  buffer(pc), d1
    beq.s   1f
    movea.l d1, a0
    move.b  d0, (a0)
1:
    rts
buffer:
    .long   0
sounds:
    .byte   0, 0x40, 1, 0x01, 7, 0x3e, 8, 0x0f, 0xff, 2
    .byte   8, 0x00, 0xff, 0
    .even
"""),
    "own-timer": (0x00, """
    .asciz  "TITLOwn timer"
    .ascii  "HDNS"
    .even
init:
    move.w  sr, -(sp)
    ori.w   #0x0700, sr
    lea     handler(pc), a0
    move.l  a0, 0x134.w
    clr.b   0xfffffa19.w
    move.b  #100, 0xfffffa1f.w
    move.b  #1, 0xfffffa19.w
    bset    #5, 0xfffffa07.w
    bset    #5, 0xfffffa13.w
    bclr    #3, 0xfffffa17.w
    move.w  (sp)+, sr
exit:
    rts
play:
    ymwrite 7, #0x3f
    rts
handler:
    movem.l d0/a0, -(sp)
    move.w  level(pc), d0
    addq.w  #1, d0
    andi.w  #0x0f, d0
    lea     level(pc), a0
    move.w  d0, (a0)
    ymwrite 8, d0
    movem.l (sp)+, d0/a0
    bclr    #5, 0xfffffa0f.w
    rte
level:
    .word   0
"""),
    "fault-odd": (0x00, """
    .asciz  "TITLOdd access"
    .ascii  "HDNS"
    .even
init:
exit:
    rts
play:
    lea     data+1(pc), a0
    move.w  (a0), d0
    rts
data:
    .word   0, 0
"""),
    "ste-dac": (0x80, """
    .asciz  "TITLSTE DAC"
    .asciz  "FLAG~e"
    .asciz  "TC50"
    .ascii  "HDNS"
    .even
init:
    move.w  #0x07ff, 0xffff8924.w
    move.w  #0x04e8, 0xffff8922.w
1:
    cmp.w   #0x07ff, 0xffff8924.w
    bne.s   1b
    move.w  #0x0401, 0xffff8922.w
2:
    cmp.w   #0x07ff, 0xffff8924.w
    bne.s   2b
    lea     handler(pc), a0
    move.l  a0, 0x134.w
    clr.b   0xfffffa19.w
    move.b  #1, 0xfffffa1f.w
    move.b  #8, 0xfffffa19.w
    bset    #5, 0xfffffa07.w
    bset    #5, 0xfffffa13.w
    bclr    #3, 0xfffffa17.w
    lea     dac(pc), a0
    move.l  a0, d0
    move.b  d0, 0xffff8907.w
    lsr.l   #8, d0
    move.b  d0, 0xffff8905.w
    lsr.l   #8, d0
    move.b  d0, 0xffff8903.w
    lea     dac+2(pc), a0
    move.l  a0, d0
    move.b  d0, 0xffff8913.w
    lsr.l   #8, d0
    move.b  d0, 0xffff8911.w
    lsr.l   #8, d0
    move.b  d0, 0xffff890f.w
    move.b  #3, 0xffff8921.w
    move.b  #3, 0xffff8901.w
exit:
    rts
play:
    move.b  0xffff8909.w, d0
    move.b  0xffff890b.w, d0
    move.b  0xffff890d.w, d0
    eori.b  #0x80, 0xffff8921.w
    lea     dac(pc), a0
    addq.w  #3, (a0)
    rts
handler:
    move.l  a0, -(sp)
    lea     dac(pc), a0
    addi.w  #0x1111, (a0)
    move.l  (sp)+, a0
    rte
    .even
dac:
    .word   0x4000
"""),
    "ste-frames": (0x80, """
    .asciz  "TITLSTE frames"
    .asciz  "FLAG~e"
    .asciz  "TC50"
    .ascii  "HDNS"
    .even
init:
    lea     handler(pc), a0
    move.l  a0, 0x13c.w
    bset    #7, 0xfffffa03.w
    bset    #7, 0xfffffa07.w
    bset    #7, 0xfffffa13.w
    bclr    #3, 0xfffffa17.w
    move.b  #0x82, 0xffff8921.w
exit:
    rts
play:
    lea     frames(pc), a0
    move.l  a0, d0
    bsr.s   setframe
    move.b  #1, 0xffff8901.w
    lea     frames+64(pc), a0
    move.l  a0, d0
    bsr.s   setframe
    rts
setframe:
    move.b  d0, 0xffff8907.w
    lsr.l   #8, d0
    move.b  d0, 0xffff8905.w
    lsr.l   #8, d0
    move.b  d0, 0xffff8903.w
    move.l  a0, d0
    addi.l  #64, d0
    move.b  d0, 0xffff8913.w
    lsr.l   #8, d0
    move.b  d0, 0xffff8911.w
    lsr.l   #8, d0
    move.b  d0, 0xffff890f.w
    rts
handler:
    move.l  a0, -(sp)
    lea     frames(pc), a0
    not.l   (a0)
    move.l  (sp)+, a0
    rte
    .even
frames:
    .fill   128, 1, 0x30
"""),
}


def assemble(source):
    with tempfile.TemporaryDirectory() as folder:
        asm = os.path.join(folder, "tune.s")
        obj = os.path.join(folder, "tune.o")
        binary = os.path.join(folder, "tune.bin")
        with open(asm, "w") as f:
            f.write(YM_MACRO + HEADER + source)
        subprocess.run(["m68k-linux-gnu-as", "-m68000", "--register-prefix-optional", "-o", obj, asm], check=True)
        subprocess.run(["m68k-linux-gnu-objcopy", "-O", "binary", "-j", ".text", obj, binary], check=True)
        with open(binary, "rb") as f:
            return f.read()


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "tests", "fuzz", "corpus", "SndhRunFuzzer")
    os.makedirs(folder, exist_ok=True)
    for name, (choice, source) in TUNES.items():
        tune = assemble(source)
        with open(os.path.join(folder, name + ".sndh"), "wb") as f:
            f.write(bytes([choice]) + tune)
        if name in ("timer-c", "own-timer"):
            with open(os.path.join(folder, name + ".ice"), "wb") as f:
                f.write(bytes([choice]) + songfiles.ice_pack(tune))


if __name__ == "__main__":
    main()
