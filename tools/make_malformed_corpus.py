#!/usr/bin/env python3
"""Writes tests/corpus/: small song files that are broken on purpose (and a
few valid ones at the limits), and manifest.txt, which says for each file
what loading it must give: the exact error message, or LOADS. The loader
test reads the manifest, loads every file and plays the ones that load.

Every case is built here from a valid song of its kind by changing one
thing, so the file shows one fault. The output is deterministic.

The song files and LH5 streams are built with tools/songfiles.py.

Usage: tools/make_malformed_corpus.py [output folder]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from songfiles import (  # noqa: E402
    FOUR_BIT_DRUMS, INTERLEAVED, SIGNATURE, BitWriter, DigiMix, LongDump, Tracker, be16, effect_frames, le32,
    Sndh, be32, ice_pack, lh5_deep, lh5_literals, lh5_runs, lha_member, literal_block_header, packed,
    run_block_header, short_dump, tone_frames, tracker_entry, ym2_drum_frames)

LOADS = "LOADS"


# --------------------------------------------------------------- the cases

def cases():
    """(file name, bytes, expected, why) for every case."""
    out = []

    def add(name, data, expected, why):
        out.append((name, data, expected, why))

    def add_base_and_cuts(kind, base, first_cut, base_why, expected_at=None):
        """The valid base song of a kind, and the base cut at every field
        boundary from first_cut on (File too small unless expected_at says)."""
        whole = base.build()
        add("%s-valid.bin" % kind, whole, LOADS, base_why)
        for cut in base.boundaries():
            if cut < first_cut or cut >= len(whole):
                continue
            add("%s-cut-at-%d.bin" % (kind, cut), whole[:cut], (expected_at or {}).get(cut, "File too small"),
                "cut at a field boundary, %d of %d bytes" % (cut, len(whole)))

    def add_variant(kind, make_song, why, expected, name, fields):
        """A fresh base song with some fields changed."""
        song = make_song()
        for key, value in fields.items():
            setattr(song, key, value)
        add("%s-%s.bin" % (kind, name), song.build(), expected, why)

    # --- tag dispatch and signature
    for n in range(4):
        add("tag-%d-bytes.bin" % n, b"YM6!"[:n], "File too small", "%d bytes: no whole tag" % n)
    add("tag-unknown.bin", b"XM6!" + bytes(40), "Unknown YM format !", "no song tag")
    add("tag-lower-case.bin", b"ym6!" + SIGNATURE + bytes(40), "Unknown YM format !", "tags are case-sensitive")
    add("tag-ym4.bin", b"YM4!" + SIGNATURE + bytes(40), "No more YM4! support. Use YM5! format.", "YM4! is refused")
    add("tag-ym7.bin", b"YM7!" + SIGNATURE + bytes(40), "Unknown YM format !", "no such version")
    add("tag-riff.bin", b"RIFF" + le32(36) + b"WAVEfmt " + bytes(28), "Unknown YM format !", "a WAV file")
    for tag in [b"YM5!", b"YM6!", b"MIX1", b"YMT1", b"YMT2"]:
        kind = tag.decode().rstrip("!").lower()
        add("signature-%s-11-bytes.bin" % kind, tag + SIGNATURE[:7], "File too small", "signature cut short")
        add("signature-%s-case.bin" % kind, tag + b"PeLoRIN!", "Not a valid YM format !",
            "12 bytes, one letter of the signature in the wrong case")
    # Whole songs under other stamps: converters write their own, and only
    # the shape counts (capital, small, ... capital, then "!").
    stamps = [
        ("other-converter", b"QuAcKeR!", LOADS, "another converter's stamp of the same shape"),
        ("all-capitals", b"PELORIN!", "Not a valid YM format !", "stamp in capitals only"),
        ("all-small", b"pelorin!", "Not a valid YM format !", "stamp in small letters only"),
        ("small-first", b"pElOrIn!", "Not a valid YM format !", "stamp starting with a small letter"),
        ("digit", b"PeLo4iN!", "Not a valid YM format !", "a digit in the stamp"),
        ("space", b"PeLo iN!", "Not a valid YM format !", "a space in the stamp"),
        ("high-byte", b"PeLo\xd2iN!", "Not a valid YM format !", "a byte above 0x7F in the stamp"),
        ("no-bang", b"PeLoRiNa", "Not a valid YM format !", "no '!' at the end of the stamp"),
    ]
    for kind, base in [("ym5", LongDump(False)), ("ym6", LongDump(True)), ("mix1", DigiMix()),
                       ("ymt1", Tracker(False)), ("ymt2", Tracker(True))]:
        whole = base.build()
        for name, stamp, expected, why in stamps:
            add("signature-%s-%s.bin" % (kind, name), whole[:4] + stamp + whole[12:], expected, why)

    # --- "YM2!", "YM3!", "YM3b"
    for tag, kind in [(b"YM2!", "ym2"), (b"YM3!", "ym3")]:
        whole = short_dump(tag, tone_frames(3, 14))
        add("%s-4-bytes.bin" % kind, tag, "No frames in file", "tag only")
        add("%s-17-bytes.bin" % kind, whole[:17], "No frames in file", "one byte short of a frame")
        add("%s-18-bytes.bin" % kind, short_dump(tag, tone_frames(1, 14)), LOADS, "exactly one frame")
        add("%s-trailing-bytes.bin" % kind, whole + b"\x01" * 13, LOADS, "bytes after the frames are ignored")
        add("%s-cut-inside-frames.bin" % kind, whole[:4 + 14 * 2 + 5], LOADS, "a cut file plays fewer frames")
    add("ym2-drum-triggers.bin", short_dump(b"YM2!", ym2_drum_frames()), LOADS,
        "built-in drums 5 and 39, drum 40, timer counts 0, 1 and 255")
    add("ym3b-21-bytes.bin", short_dump(b"YM3b", tone_frames(1, 14))[:21], "No frames in file",
        "one byte short of a frame and its loop frame")
    add("ym3b-22-bytes.bin", short_dump(b"YM3b", tone_frames(1, 14)), LOADS, "one frame and its loop frame")
    for loop, why in [(3, "the frame count"), (0x7FFFFFFF, "far past the end"), (0xFFFFFFFF, "negative as signed")]:
        add("ym3b-loop-%08x.bin" % loop, short_dump(b"YM3b", tone_frames(3, 14), loop), LOADS,
            "loop frame at %s" % why)

    # --- "YM5!" and "YM6!"
    for ym6 in [False, True]:
        kind = "ym6" if ym6 else "ym5"
        add_base_and_cuts(kind, LongDump(ym6), 4, "the base of the %s cases" % kind)

        def variant(why, expected, name, **fields):
            add_variant(kind, lambda: LongDump(ym6), why, expected, name, fields)

        variant("frame count 2^32 - 1", "Too many frames", "frames-ffffffff", frame_count=0xFFFFFFFF)
        variant("frame count 134217728: 16 x count leaves 31 bits", "Too many frames", "frames-134217728",
                frame_count=134217728)
        variant("frame count 134217727 with 8 frames of data", "File too small", "frames-134217727",
                frame_count=134217727)
        variant("frame count one above the frames present", "File too small", "frames-count-over-data",
                frame_count=9)
        variant("frame count 0 with bytes after the texts", LOADS, "no-frames", frame_count=0)
        variant("drum count 65535, one drum present", "File too small", "drums-65535", drum_count=65535)
        variant("drum size 2^31", "To big drumtab", "drum-2pow31", drum_sizes=[0x80000000])
        variant("drum size 2^32 - 1", "To big drumtab", "drum-ffffffff", drum_sizes=[0xFFFFFFFF])
        variant("drum size 2^31 - 1", "File too small", "drum-7fffffff", drum_sizes=[0x7FFFFFFF])
        song = LongDump(ym6)
        data = bytearray(song.build())
        data[32:34] = be16(0xFFFF)
        add("%s-extra-65535.bin" % kind, bytes(data), "File too small", "extra data of 65535 bytes announced")
        song = LongDump(ym6)
        song.frames = []
        add("%s-text-unended.bin" % kind, song.build()[:-1], "File too small",
            "the comment runs to the end of the file without its zero byte")
        variant("frame rate 0: no frame slot", "Invalid frame rate", "rate-0", rate=0)
        variant("frame rate 44101: no sample per frame", "Invalid frame rate", "rate-44101", rate=44101)
        variant("frame rate 65535", "Invalid frame rate", "rate-65535", rate=65535)
        variant("frame rate 44100: one sample per frame", LOADS, "rate-44100", rate=44100)
        variant("frame rate 1", LOADS, "rate-1", rate=1)
        variant("chip clock 0", LOADS, "clock-0", clock=0)
        variant("chip clock 2^32 - 1", LOADS, "clock-ffffffff", clock=0xFFFFFFFF)
        variant("chip clock 1 Hz", LOADS, "clock-1", clock=1)
        variant("loop frame at the frame count", LOADS, "loop-at-end", loop=8)
        variant("loop frame 2^32 - 1", LOADS, "loop-ffffffff", loop=0xFFFFFFFF)
        variant("frames stored frame-major", LOADS, "frame-major", attributes=0)
        variant("4-bit drums", LOADS, "four-bit-drums", attributes=INTERLEAVED | FOUR_BIT_DRUMS,
                frames=effect_frames(ym6, 1))
        variant("every effect on every voice, sample numbers up to the drum count", LOADS, "effects",
                frames=effect_frames(ym6, 1))
        variant("effects with a drum of size 0 and no drums", LOADS, "effects-empty-drum",
                frames=effect_frames(ym6, 2), drums=[b"", b"\x80"])
        variant("effects when the song has no drums", LOADS, "effects-no-drums",
                frames=effect_frames(ym6, 0), drums=[])
        variant("one-byte drum started by every frame", LOADS, "effects-one-byte-drum",
                frames=effect_frames(ym6, 0), drums=[b"\xff"])
        variant("attribute word with every bit set", LOADS, "attributes-ffffffff", attributes=0xFFFFFFFF,
                frames=effect_frames(ym6, 1))

    # --- "MIX1"
    # Numbers cut off read as 0.
    add_base_and_cuts("mix", DigiMix(), 12, "the base of the Digi-Mix cases",
                      {12: "Invalid sampleSize", 16: "Invalid sampleSize", 20: "Invalid number of mixblocks"})

    def mix_variant(why, expected, name, **fields):
        add_variant("mix", DigiMix, why, expected, name, fields)

    mix_variant("sample size 0", "Invalid sampleSize", "sample-size-0", sample_size=0)
    mix_variant("sample size 2^31, after the blocks and texts", "Invalid sampleSize", "sample-size-2pow31",
                sample_size=0x80000000)
    mix_variant("sample size 2^32 - 1", "Invalid sampleSize", "sample-size-ffffffff", sample_size=0xFFFFFFFF)
    mix_variant("sample data one byte short", "File too small", "samples-one-short", sample_size=257)
    mix_variant("block count 0", "Invalid number of mixblocks", "blocks-0", block_count=0)
    mix_variant("block count -1", "Invalid number of mixblocks", "blocks-minus-1", block_count=0xFFFFFFFF)
    mix_variant("block count 2^31 - 1 with two blocks in the file", "File too small", "blocks-7fffffff",
                block_count=0x7FFFFFFF)
    mix_variant("block count 2^31", "Invalid number of mixblocks", "blocks-2pow31", block_count=0x80000000)
    mix_variant("signed samples", LOADS, "signed", attributes=1)
    mix_variant("replay frequency 0: the first byte is held for ever", LOADS, "freq-0",
                blocks=[(0, 128, 1, 0), (128, 128, 1, 10)])
    mix_variant("replay frequency 65535", LOADS, "freq-65535", blocks=[(0, 256, 3, 65535)])
    mix_variant("block past the end of the samples: clipped", LOADS, "block-overhang",
                blocks=[(200, 1000, 1, 22050)])
    mix_variant("block starting past the samples next to a good one", LOADS, "block-outside",
                blocks=[(4096, 16, 1, 22050), (0, 16, 1, 22050)])
    mix_variant("start plus length wraps 32 bits", LOADS, "block-wraps",
                blocks=[(0xFFFFFFF0, 0x20, 1, 22050), (10, 0xFFFFFFFF, 1, 44100)])
    mix_variant("blocks of length 0 between good ones", LOADS, "block-empty",
                blocks=[(0, 0, 5, 22050), (16, 1, 0, 44100), (0, 0, 1, 8000)])
    mix_variant("every block outside the samples", "Invalid number of mixblocks", "blocks-all-outside",
                blocks=[(256, 10, 1, 22050), (0xFFFFFFFF, 1, 1, 22050)])
    mix_variant("every block empty", "Invalid number of mixblocks", "blocks-all-empty",
                blocks=[(0, 0, 1, 22050), (5, 0, 3, 0)])
    mix_variant("one-byte block repeated 65535 times", LOADS, "block-one-byte",
                blocks=[(255, 1, 65535, 44100)])
    mix_variant("texts without their zero bytes", "File too small", "texts-unended",
                texts=[], samples=b"\x01" * 256)

    # --- "YMT1" and "YMT2"
    for ymt2 in [False, True]:
        kind = "ymt2" if ymt2 else "ymt1"
        add_base_and_cuts(kind, Tracker(ymt2), 12, "the base of the %s cases" % kind)

        def tracker_variant(why, expected, name, **fields):
            add_variant(kind, lambda: Tracker(ymt2), why, expected, name, fields)

        tracker_variant("voice count 9", "Too many voices", "voices-9", voice_count=9)
        tracker_variant("voice count 65535", "Too many voices", "voices-65535", voice_count=65535)
        tracker_variant("voice count 0", "Invalid number of voices", "voices-0", voice_count=0)
        tracker_variant("frame count 67108864: 4 x 8 x count leaves 31 bits", "Too many frames",
                        "frames-67108864", frame_count=67108864)
        tracker_variant("frame count 2^32 - 1", "Too many frames", "frames-ffffffff", frame_count=0xFFFFFFFF)
        tracker_variant("frame count 67108863 with 6 frames of data", "File too small", "frames-67108863",
                        frame_count=67108863)
        tracker_variant("frame count 0", "No frames in file", "frames-0", frame_count=0)
        tracker_variant("frame data one byte short", "File too small", "frames-one-short", frame_count=7)
        tracker_variant("sample larger than the bytes left", "File too small", "sample-too-big",
                        sample_sizes=[64, 60000])
        tracker_variant("sample count 65535, two present", "File too small", "samples-65535",
                        sample_count=65535)
        tracker_variant("interleaved frames", LOADS, "interleaved", attributes=INTERLEAVED)
        tracker_variant("frame rate 0: no position", LOADS, "rate-0", rate=0)
        tracker_variant("frame rate 65535", LOADS, "rate-65535", rate=65535)
        tracker_variant("loop frame 2^32 - 1 (the tracker loops to frame 0)", LOADS, "loop-ffffffff",
                        loop=0xFFFFFFFF)
        eight = Tracker(ymt2, voices=8)
        add("%s-voices-8.bin" % kind, eight.build(), LOADS, "eight voices, the most")
        rows = [b"".join([tracker_entry(2, 63, 44100, loop=True), tracker_entry(7, 63, 8000),
                          tracker_entry(254, 10, 1), tracker_entry(1, 63, 65535, loop=True)])] * 4
        tracker_variant("entries naming samples the song lacks, an empty sample, a looping sample "
                        "with repeat length 0", LOADS, "bad-entries", voices=4, rows=rows,
                        samples=[(b"\x10" * 40, 0), (b"\x90" * 3, 0), (b"", 0)])
        rows = [tracker_entry(0, 63, 65535, loop=True) * 2] * 3
        tracker_variant("a one-byte looping sample at the highest frequency", LOADS, "one-byte-loop",
                        rows=rows, samples=[(b"\xff", 1), (b"\x00", 1)])
    shifted = Tracker(True)
    shifted.shift = 15
    shifted.rows = [tracker_entry(1, 63, 65535, loop=True) * 2] * 3
    add("ymt2-shift-15.bin", shifted.build(), LOADS, "frequency shift 15 at frequency 65535")

    # --- LHA members
    song = short_dump(b"YM3!", tone_frames(20, 14))
    add("lha-valid.bin", packed(song), LOADS, "a level-0 -lh5- member")
    add("lha-literals.bin", packed(song, lh5_literals), LOADS, "a member of literals only")
    add("lha-deep-codes.bin", packed(short_dump(b"YM3!", tone_frames(700, 14)), lh5_deep), LOADS,
        "codes of up to 16 bits in all three codes, matches at distances up to 8192")
    for level in [1, 2]:
        add("lha-level-%d.bin" % level, packed(song, level=level), "LHARC Header must be 0 !",
            "header level %d" % level)
    add("lha-lh6.bin", packed(song, method=b"-lh6-"), "Unknown YM format !", "-lh6- is not unpacked")
    add("lha-lh0.bin", lha_member(len(song), song, method=b"-lh0-"), "Unknown YM format !",
        "a stored member is not unpacked")
    add("lha-first-byte-0.bin", b"\0" + packed(song)[1:], "Unknown YM format !", "header size 0: not packed")
    archive = packed(song)
    name_length = archive[21]
    for cut in [2, 7, 11, 15, 19, 20, 21, 22, 22 + name_length, 24 + name_length, len(archive) - 1]:
        if cut < 22:
            expected, why = ("File too small" if cut <= 3 else "Unknown YM format !"), "too short for a header: not packed"
        else:
            expected, why = "File too small", "the packed data runs past the end"
        add("lha-cut-at-%d.bin" % cut, archive[:cut], expected, "cut at a header boundary, %s" % why)
    stream = lh5_runs(song)
    exact = lha_member(len(song), stream)
    add("lha-packed-size-exact.bin", exact, LOADS, "packed size ends at the end of the file")
    add("lha-packed-size-one-over.bin", lha_member(len(song), stream, packed_size=len(stream) + 1),
        "File too small", "packed size one byte past the end of the file")
    add("lha-packed-size-negative.bin", lha_member(len(song), stream, packed_size=0xFFFFFFFF),
        "Unknown YM format !", "negative packed size: no packed bytes, zero bits unpack to zero bytes")
    add("lha-unpacked-negative.bin", lha_member(0x80000000, stream), "MALLOC Failed !",
        "negative unpacked size")
    add("lha-unpacked-0.bin", lha_member(0, stream), "File too small", "a member of no bytes")
    add("lha-unpacked-over-64mib.bin", lha_member((64 << 20) + 1, stream), "MALLOC Failed !",
        "unpacked size above 64 MiB, more than any song needs")
    add("lha-fuzz-unpacked-1.8gb.bin",
        bytes.fromhex("594d2d6c68352da10000ff594d2d6c68352da10000ffff814d3362ff814d3362"), "MALLOC Failed !",
        "found by fuzzing: 32 bytes asking for 1.8 GB, which took 29 s and 1.7 GB to decode")
    add("lha-unpacked-short.bin", lha_member(17, stream), "No frames in file", "unpacks 17 bytes of the song")
    add("lha-cut-stream.bin", lha_member(len(song), stream[:len(stream) // 2]), LOADS,
        "stream cut in half: the rest is read as zero bits")
    add("lha-second-member.bin", exact + packed(short_dump(b"YM2!", tone_frames(2, 14))), LOADS,
        "the second member is ignored")
    add("lha-name-255.bin", packed(song, name=b"n" * 255), LOADS, "a 255-byte member name")
    add("lha-name-past-end.bin", bytes([22, 0]) + b"-lh5-" + le32(0x80000000) + le32(64) + le32(0) +
        bytes([0x20, 0, 200]) + b"ab", "Unknown YM format !",
        "name length past the end of the file and packed size -2^31: 64 zero bytes")
    big_mix = DigiMix()
    big_mix.samples = bytes([0x90]) * (1 << 20) + bytes(range(256)) * 16
    big_mix.blocks = [(0, (1 << 20) + 4096, 1, 65535), (100, 1 << 20, 1, 44100), (0xFFFF0, 0x20000, 2, 8000)]
    add("lha-mix-blocks-over-2pow20.bin", packed(big_mix.build()), LOADS,
        "Digi-Mix blocks of 2^20 bytes and more")
    big_tracker = Tracker(True, voices=3)
    big_tracker.samples = [(bytes([200]) * 65535, 65535), (bytes([60]) * 65534, 10), (bytes([90]) * 65535, 0)]
    big_tracker.rows = [b"".join(tracker_entry(v, 63, 65535, loop=True) for v in range(3))] * 40
    add("lha-tracker-samples-over-64k.bin", packed(big_tracker.build()), LOADS,
        "tracker samples of 65534 and 65535 bytes, the largest a 16.16 position reaches")
    return out


def broken_lh5_cases():
    """LH5 streams with code tables the decoder must refuse or survive."""
    song = short_dump(b"YM3!", tone_frames(4, 14))
    out = []

    def add(name, stream, expected, why):
        out.append((name, lha_member(len(song), stream), expected, why))

    def stream(build):
        writer = BitWriter()
        build(writer)
        writer.put(0, 64)
        return writer.bytes()

    # A single length-1 code among 19 symbols leaves half the code space empty.
    def half_full(w):
        w.put(1, 16)
        w.put(1, 5)
        w.put(1, 3)
    add("lh5-code-space-half.bin", stream(half_full), "LH5 Depacking Error !",
        "code-length code of one length-1 code")

    # Code lengths of 17: "111" followed by ten 1 bits and a 0.
    def too_long(w):
        w.put(1, 16)
        w.put(2, 5)
        for _ in range(2):
            w.put_bits("111" + "1" * 10 + "0")
        w.put(0, 2)
    add("lh5-length-17.bin", stream(too_long), "LH5 Depacking Error !", "code lengths above 16")

    # The 5-bit count allows 31 code-length lengths against a table of 19.
    def count_31(w):
        w.put(1, 16)
        w.put(31, 5)
        for i in range(31):
            w.put(5, 3)
            if i == 2:
                w.put(0, 2)
    add("lh5-ptcount-31.bin", stream(count_31), "LH5 Depacking Error !", "code-length count 31")

    # A literal/length count of 511 against 510 entries.
    def char_count_511(w):
        w.put(1, 16)
        w.put(0, 5)
        w.put(10, 5)    # every literal length is 8
        w.put(511, 9)
    add("lh5-charcount-511.bin", stream(char_count_511), "LH5 Depacking Error !", "literal count 511")

    # Zero runs that run past entry 510.
    def zero_run_past(w):
        w.put(1, 16)
        w.put(0, 5)
        w.put(2, 5)     # every entry is a zero run of getBits(9) + 20
        w.put(500, 9)
        w.put(0x1FF, 9)
    add("lh5-zero-run-past-510.bin", stream(zero_run_past), "LH5 Depacking Error !",
        "zero runs past the last literal/length entry")

    # Single-symbol codes whose symbol lies outside the code.
    def single_pt_19(w):
        w.put(1, 16)
        w.put(0, 5)
        w.put(19, 5)
    add("lh5-single-pt-19.bin", stream(single_pt_19), "LH5 Depacking Error !", "code-length symbol 19")

    def single_char_510(w):
        w.put(1, 16)
        w.put(0, 5)
        w.put(10, 5)
        w.put(0, 9)
        w.put(510, 9)
    add("lh5-single-char-510.bin", stream(single_char_510), "LH5 Depacking Error !", "literal symbol 510")

    def single_position_15(w):
        # Literal/length code of the one symbol 509 (a 256-byte match), position symbol 15.
        w.put(2, 16)
        w.put(0, 5)
        w.put(10, 5)
        w.put(0, 9)
        w.put(509, 9)
        w.put(0, 4)
        w.put(15, 4)
    add("lh5-single-position-15.bin", stream(single_position_15), "LH5 Depacking Error !",
        "position symbol 15")

    # A block count of 0 never ends: its tables serve the whole output.
    def count_0(w):
        literal_block_header(w, 0)
        for byte in song:
            w.put(byte, 8)
    add("lh5-block-count-0.bin", stream(count_0), LOADS, "block symbol count 0")

    # A position code whose count field says 15 reads 15 lengths; the 14
    # that count fill the code space (two of length 3, twelve of length 4).
    def position_15(w):
        w.put(len(song), 16)
        w.put(0, 5)
        w.put(10, 5)
        w.put(256, 9)
        w.put(15, 4)
        for length in [3, 3] + [4] * 12 + [6]:
            w.put(length, 3)
        for byte in song:
            w.put(byte, 8)
    add("lh5-position-count-15.bin", stream(position_15), LOADS,
        "position count 15: the 15th length is read and not used")

    # The first match reaches before the start of the output.
    def early_match(w):
        run_block_header(w, 2)
        w.put_bits("0")
        w.put_bits("1")
        w.put(0x41, 8)
    add("lh5-match-before-start.bin", stream(early_match), "Unknown YM format !",
        "the first symbol copies from the window before any output")
    return out


def sndh_and_ice_cases():
    """SNDH files (68000 programs) and Pack-Ice files around them."""
    out = []

    def add(name, data, expected, why):
        out.append((name, data, expected, why))

    def variant(**fields):
        song = Sndh()
        for key, value in fields.items():
            setattr(song, key, value)
        return song.build()

    valid = Sndh().build()
    add("sndh-valid.bin", valid, LOADS, "a small SNDH: INIT writes a volume, PLAY returns")
    add("sndh-magic-case.bin", variant(magic=b"sndh"), "Unknown YM format !", "the magic is case-sensitive")
    add("sndh-16-bytes.bin", valid[:16], "SNDH init branch points outside the file",
        "the branches and the magic, no code")
    add("sndh-init-outside.bin", variant(displacements=[0x7FF0, 0x20, 0x20]), "SNDH init branch points outside the file",
        "INIT's branch leads past the end")
    add("sndh-play-outside.bin", variant(displacements=[0x20, 0x20, 0x7FF0]), "SNDH play branch points outside the file",
        "PLAY's branch leads past the end")
    add("sndh-no-hdns.bin", variant(tags=b"TITL" + b"No end\0" + b"TC50\0"), LOADS, "no HDNS: the tags end at the code")
    add("sndh-unknown-tag.bin", variant(tags=b"TITL" + b"x\0" + b"WHAT" + b"ever\0" + b"HDNS"), LOADS,
        "bytes that are no tag end the header")
    add("sndh-tracks-99.bin", variant(tags=b"##99\0" + b"!#99\0" + b"TC50\0" + b"HDNS"), LOADS,
        "99 tracks, the last one the default")
    add("sndh-frms-past-bound.bin", variant(tags=b"##04\0" + b"TC50\0" + b"FRMS" + be32(100)), LOADS,
        "a FRMS table that runs into the code is ignored")
    add("sndh-rate-0.bin", variant(tags=b"TC0\0" + b"HDNS"), LOADS, "a replay rate of 0 plays at 50 Hz")

    add("ice-valid.bin", ice_pack(valid), LOADS, "the small SNDH, Pack-Ice packed")
    packed = ice_pack(valid)
    add("ice-11-bytes.bin", packed[:11], "ICE file too short", "less than the header")
    add("ice-packed-size-wrong.bin", packed[:4] + be32(len(packed) + 1) + packed[8:],
        "ICE packed size wrong or file truncated", "the packed size is one more than the file")
    add("ice-cut.bin", packed[:-1], "ICE packed size wrong or file truncated", "the file lost its last byte")
    add("ice-unpacked-0.bin", packed[:8] + be32(0) + packed[12:], "ICE unpacked size is 0", "nothing to unpack")
    add("ice-unpacked-impossible.bin", packed[:8] + be32(0x7FFFFFFF) + packed[12:],
        "ICE unpacked size too large for the packed data", "claims more than any stream of this size gives")
    add("ice-last-byte-zero.bin", packed[:-1] + b"\0", "ICE last data byte is 0", "no marker bit in the last byte")
    add("ice-unpacked-short.bin", packed[:8] + be32(len(valid) - 1) + packed[12:],
        "ICE literal run before the output start", "one byte less claimed than the run gives")
    longer = ice_pack(valid)
    longer = longer[:4] + be32(len(longer) + 4) + longer[8:12] + bytes([1, 2, 3, 4]) + longer[12:]
    add("ice-stream-short-of-header.bin", longer, "ICE stream does not end at its header",
        "four bytes between the header and the stream")
    add("ice-picture.bin", ice_pack(valid, picture=True), "ICE picture mode not supported", "the picture flag set")
    add("ice-inside-lha.bin", lha_member(len(ice_pack(valid)), lh5_runs(ice_pack(valid)), name=b"t.sndh"),
        LOADS, "an ICE-packed SNDH inside an LHA archive")
    add("sndh-inside-lha.bin", lha_member(len(valid), lh5_runs(valid), name=b"t.sndh"), LOADS,
        "an SNDH inside an LHA archive")
    damaged = ice_pack(valid)[:-1] + b"\0"
    add("ice-damaged-inside-lha.bin", lha_member(len(damaged), lh5_runs(damaged), name=b"t.sndh"),
        "ICE last data byte is 0", "a damaged ICE file inside an LHA archive")
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "tests", "corpus")
    os.makedirs(folder, exist_ok=True)
    everything = cases() + broken_lh5_cases() + sndh_and_ice_cases()
    names = [name for name, _, _, _ in everything]
    assert len(names) == len(set(names)), "case names repeat"
    for old in os.listdir(folder):
        if old.endswith(".bin"):
            os.remove(os.path.join(folder, old))
    lines = ["# file\texpected message, or LOADS\twhat the file shows"]
    for name, data, expected, why in everything:
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
        lines.append("%s\t%s\t%s" % (name, expected, why))
    with open(os.path.join(folder, "manifest.txt"), "w") as manifest:
        manifest.write("\n".join(lines) + "\n")
    print("%d files in %s" % (len(everything), folder))


if __name__ == "__main__":
    main()
