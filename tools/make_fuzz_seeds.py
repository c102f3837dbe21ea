#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/:

  SongLoadFuzzer/       whole small songs of every kind, plain and packed
  Lh5DepackFuzzer/      2-byte unpacked size (little-endian) + an LH5 stream
  FormatDecoderFuzzer/  1 byte picking the tag + the file after its tag
                        (and after "PeLoRiN!" for the kinds that carry it);
                        for SNDH the 12 bytes before the magic + the rest
  SndhPlayFuzzer/       whole small SNDH files (the target puts the magic)

The songs come from the byte builders of tools/songfiles.py, the
project's sample songs and demo archive, and jlha (jlha-utils) where it is
installed, for streams with real dynamic Huffman codes. The output is
deterministic for one jlha version.

Usage: tools/make_fuzz_seeds.py [output folder]
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import songfiles  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
# The order of the decoder target's tag table.
DECODER_TAGS = [b"YM2!", b"YM3!", b"YM3b", b"YM4!", b"YM5!", b"YM6!", b"MIX1", b"YMT1", b"YMT2", b"SNDH"]
SIGNATURE_TAGS = {b"YM5!", b"YM6!", b"MIX1", b"YMT1", b"YMT2"}
MAX_LH5_SEED_UNPACKED = 0xFFFF
MAX_SONG_SEED = 20000


def small_songs():
    """(name, bytes) of small valid songs of every kind."""
    out = [
        ("ym2.ym", songfiles.short_dump(b"YM2!", songfiles.ym2_drum_frames() + songfiles.tone_frames(6, 14))),
        ("ym3.ym", songfiles.short_dump(b"YM3!", songfiles.tone_frames(12, 14))),
        ("ym3b.ym", songfiles.short_dump(b"YM3b", songfiles.tone_frames(12, 14), loop_frame=5)),
    ]
    for ym6 in [False, True]:
        kind = "ym6" if ym6 else "ym5"
        song = songfiles.LongDump(ym6, songfiles.effect_frames(ym6, 2))
        song.drums = [bytes(range(0, 256, 16)), bytes([0x80, 0xF0, 0x10] * 5)]
        song.loop = 3
        out.append(("%s-effects.ym" % kind, song.build()))
        song.attributes = songfiles.INTERLEAVED | songfiles.FOUR_BIT_DRUMS
        out.append(("%s-four-bit-drums.ym" % kind, song.build()))
        song.attributes = 0
        song.extra = b"extra"
        out.append(("%s-frame-major.ym" % kind, song.build()))
    out.append(("mix.mix", songfiles.DigiMix().build()))
    signed = songfiles.DigiMix()
    signed.attributes = 1
    signed.blocks = [(0, 16, 3, 44100), (250, 100, 0, 0), (8, 1, 1, 65535)]
    out.append(("mix-signed.mix", signed.build()))
    for ymt2 in [False, True]:
        kind = "ymt2" if ymt2 else "ymt1"
        out.append(("%s.ymt" % kind, songfiles.Tracker(ymt2).build()))
        interleaved = songfiles.Tracker(ymt2, voices=8)
        interleaved.attributes = songfiles.INTERLEAVED
        out.append(("%s-8-voices-interleaved.ymt" % kind, interleaved.build()))
    return out


def sndh_songs():
    """(name, bytes) of small SNDH programs: the plain one, one with tracks,
    durations and flags, one whose PLAY writes the chip at 200 Hz, and one
    with its own Timer A interrupt (hand-assembled 68000 words)."""
    plain = songfiles.Sndh()
    tracks = songfiles.Sndh()
    tracks.tags = (b"TITL" + b"Tracks\0" + b"##03\0" + b"!#02\0" + b"TC50\0" + b"FRMS" +
                   songfiles.be32(100) + songfiles.be32(0) + songfiles.be32(7) + b"FLAG~ay\0" + b"HDNS")
    playing = songfiles.Sndh()
    playing.tags = b"TC200\0" + b"HDNS"
    # PLAY: move.b #0,$ffff8800.w; addq.b #1,$ffff8802.w (a read-modify-write of the port); rts
    playing.code = songfiles.SNDH_CODE[:14] + bytes([0x4E, 0x75, 0x11, 0xFC, 0x00, 0x00, 0x88, 0x00,
                                                     0x52, 0x38, 0x88, 0x02, 0x4E, 0x75])
    drum = songfiles.Sndh()
    drum.tags = b"TC50\0" + b"FLAG~ay\0" + b"HDNS"
    # INIT: lea timera(pc),a0; move.l a0,$134.w; move.b #64,$fffffa1f.w;
    # move.b #1,$fffffa19.w; bset #5,$fffffa07.w; bset #5,$fffffa13.w; rts
    # EXIT, PLAY: rts. timera: move.b #8,$ffff8800.w; move.b #15,$ffff8802.w;
    # bclr #5,$fffffa0f.w; rte
    init = bytes([0x41, 0xFA, 0x00, 0x24, 0x21, 0xC8, 0x01, 0x34, 0x11, 0xFC, 0x00, 0x40, 0xFA, 0x1F,
                  0x11, 0xFC, 0x00, 0x01, 0xFA, 0x19, 0x08, 0xF8, 0x00, 0x05, 0xFA, 0x07, 0x08, 0xF8,
                  0x00, 0x05, 0xFA, 0x13, 0x4E, 0x75])
    handler = bytes([0x11, 0xFC, 0x00, 0x08, 0x88, 0x00, 0x11, 0xFC, 0x00, 0x0F, 0x88, 0x02, 0x08, 0xB8,
                     0x00, 0x05, 0xFA, 0x0F, 0x4E, 0x73])
    drum.code = init + bytes([0x4E, 0x75, 0x4E, 0x75]) + handler
    drum.entries = [0, len(init), len(init) + 2]
    return [("plain.sndh", plain.build()), ("tracks.sndh", tracks.build()), ("play-200hz.sndh", playing.build()),
            ("timer-a.sndh", drum.build())]


def read(path):
    with open(path, "rb") as source:
        return source.read()


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "tests", "fuzz", "corpus")
    targets = {name: {} for name in ["SongLoadFuzzer", "Lh5DepackFuzzer", "FormatDecoderFuzzer", "SndhPlayFuzzer"]}
    plain = small_songs()
    project = [(os.path.basename(p), read(os.path.join(ROOT, p)))
               for p in ["songs/samples/tracker4.ymt", "songs/samples/digimix.mix", "songs/chiptoon-demo.lha"]]

    with tempfile.TemporaryDirectory() as work:
        archives = []
        for name, data in plain:
            packed = songfiles.jlha_pack(name, data, work)
            if packed is not None:
                archives.append((name + ".lha", packed))
        demo_part = songfiles.short_dump(b"YM3!", songfiles.tone_frames(700, 14))  # over one 8192-byte chunk
        packed = songfiles.jlha_pack("long.ym", demo_part, work)
        if packed is not None:
            archives.append(("ym3-long.ym.lha", packed))
        own = [(name + ".runs.lha", songfiles.packed(data)) for name, data in plain[:4]]
        own += [(name + ".literals.lha", songfiles.packed(data, songfiles.lh5_literals)) for name, data in plain[4:6]]
        own += [(name + ".deep.lha", songfiles.packed(data, songfiles.lh5_deep)) for name, data in plain[1:8:3]]
        own.append(("ym3-long.ym.deep.lha", songfiles.packed(demo_part, songfiles.lh5_deep)))

        for name, data in plain + project + archives + own:
            if len(data) <= MAX_SONG_SEED:
                targets["SongLoadFuzzer"][name] = data
        for name, data in archives + own + [p for p in project if p[0].endswith(".lha")]:
            unpacked, stream = songfiles.member_stream(data)
            if unpacked <= MAX_LH5_SEED_UNPACKED:
                targets["Lh5DepackFuzzer"][name.replace(".lha", ".lh5")] = unpacked.to_bytes(2, "little") + stream
        for name, data in plain + [p for p in project if not p[0].endswith(".lha")]:
            tag = data[:4]
            body = data[12:] if tag in SIGNATURE_TAGS else data[4:]
            targets["FormatDecoderFuzzer"][name] = bytes([DECODER_TAGS.index(tag)]) + body

    for name, data in sndh_songs():
        targets["SndhPlayFuzzer"][name] = data
        targets["SongLoadFuzzer"][name] = data
        targets["SongLoadFuzzer"][name + ".ice"] = songfiles.ice_pack(data)
        targets["FormatDecoderFuzzer"][name] = bytes([DECODER_TAGS.index(b"SNDH")]) + data[:12] + data[16:]

    for target, seeds in targets.items():
        path = os.path.join(folder, target)
        if os.path.isdir(path):
            shutil.rmtree(path)
        os.makedirs(path)
        for name, data in sorted(seeds.items()):
            with open(os.path.join(path, name), "wb") as seed:
                seed.write(data)
        print("%-20s %3d seeds" % (target, len(seeds)))


if __name__ == "__main__":
    main()
