"""Writers of the song files chiptoon plays and of the LHA archives they
come in, shared by the tools (tools/make_*.py), tools/make_lha_fixtures.sh
and bench/whole_program.sh. Everything here is plain byte building, so the
files the tools write stay byte for byte the same.

  numbers          be16, be32, le32, text
  register dumps   register-major frames; short_dump ("YM2!", "YM3!",
                   "YM3b"); LongDump ("YM5!", "YM6!") and read_long_dump;
                   small example frames
  sample songs     DigiMix ("MIX1"), Tracker ("YMT1", "YMT2")
  LHA              LH5 stream writers, a level-0 member header, jlha_pack
                   for archives made by jlha, member_stream to take one apart
  SNDH             Sndh (68000 programs behind a tag header), ice_pack
                   (Pack-Ice "ICE!" of literal runs only)

Each song class starts as a small valid song of its kind, with every field
open to change; build() gives the file's bytes.
"""

import os
import shutil
import struct
import subprocess

# The converter's stamp after the tag of the kinds that carry one.
SIGNATURE = b"PeLoRiN!"

# ---------------------------------------------------------------- numbers


def be16(value):
    return struct.pack(">H", value & 0xFFFF)


def be32(value):
    return struct.pack(">I", value & 0xFFFFFFFF)


def le32(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def text(value):
    return value + b"\0"


# ---------------------------------------------------------- register dumps

INTERLEAVED = 1
FOUR_BIT_DRUMS = 4


def interleave(frames):
    """Frame rows to register-major streams, as the files store them."""
    width = len(frames[0]) if frames else 0
    return bytes(frame[r] for r in range(width) for frame in frames)


def quiet_frames(count, width):
    """Frames of silence that leave the envelope alone (byte 13 = 0xFF)."""
    frame = [0] * width
    frame[7] = 0x3F
    frame[13] = 0xFF
    return [bytes(frame) for _ in range(count)]


def tone_frames(count, width):
    """A short arpeggio on channel A with noise on B: something to hear."""
    periods = [284, 225, 190, 142]
    frames = []
    for f in range(count):
        frame = [0] * width
        period = periods[f % 4]
        frame[0], frame[1] = period & 0xFF, period >> 8
        frame[2], frame[3] = 0x40, 0x01
        frame[6] = 7
        frame[7] = 0x2C
        frame[8], frame[9] = 15 - f % 8, 0x10
        frame[11], frame[12], frame[13] = 0x80, 0x02, 0x0E if f % 4 == 0 else 0xFF
        frames.append(bytes(frame))
    return frames


def short_dump(tag, frames, loop_frame=None):
    """A "YM2!", "YM3!" or "YM3b" file; "YM3b" ends with its loop frame."""
    data = tag + interleave(frames)
    if tag == b"YM3b":
        data += le32(0 if loop_frame is None else loop_frame)
    return data


class LongDump:
    """The fields of a "YM5!"/"YM6!" file, each one open to change."""

    def __init__(self, ym6=True, frames=None):
        self.ym6 = ym6
        self.frames = tone_frames(8, 16) if frames is None else frames
        self.attributes = INTERLEAVED
        self.drums = [bytes(range(0, 256, 8))]
        self.clock = 2000000
        self.rate = 50
        self.loop = 0
        self.extra = b""
        self.texts = [b"name", b"author", b"comment"]
        self.frame_count = None  # the header field, when not len(frames)
        self.drum_count = None
        self.drum_sizes = None   # size fields, when not the real sizes

    def header(self):
        count = len(self.frames) if self.frame_count is None else self.frame_count
        drums = len(self.drums) if self.drum_count is None else self.drum_count
        return ((b"YM6!" if self.ym6 else b"YM5!") + SIGNATURE + be32(count) + be32(self.attributes) +
                be16(drums) + be32(self.clock) + be16(self.rate) + be32(self.loop) + be16(len(self.extra)) +
                self.extra)

    def drum_table(self):
        out = b""
        for i, drum in enumerate(self.drums):
            size = len(drum) if self.drum_sizes is None else self.drum_sizes[i]
            out += be32(size) + drum
        return out

    def frame_bytes(self):
        if self.attributes & INTERLEAVED:
            return interleave(self.frames)
        return b"".join(self.frames)

    def build(self):
        return self.header() + self.drum_table() + b"".join(map(text, self.texts)) + self.frame_bytes()

    def boundaries(self):
        """Offsets where each header field, drum, text and the frames begin."""
        marks = [0, 4, 12, 16, 20, 22, 26, 28, 32, 34]
        at = 34 + len(self.extra)
        marks.append(at)
        for drum in self.drums:
            marks += [at + 2, at + 4]
            at += 4 + len(drum)
            marks.append(at)
        for value in self.texts:
            at += len(value) + 1
            marks.append(at)
        marks.append(len(self.build()) - 1)
        return sorted(set(marks))


def effect_frames(ym6, drum_count):
    """Frames that start every effect the frame player knows, on every voice."""
    frames = []
    for f in range(16):
        frame = list(tone_frames(1, 16)[0])
        voice = f % 3
        code = f % 4  # SID, digidrum, sinus SID, sync buzzer
        frame[1] = (frame[1] & 0x0F) | ((voice + 1) << 4) | ((code << 6) if ym6 else 0)
        frame[3] = (frame[3] & 0x0F) | ((((voice + 1) % 3) + 1) << 4) | ((1 << 6) if ym6 else 0)
        frame[6] = (frame[6] & 0x1F) | ((f % 8) << 5)
        frame[8] = (frame[8] & 0x1F) | (((f + 3) % 8) << 5)
        frame[8 + voice] = (frame[8 + voice] & 0xE0) | (f % (drum_count + 1))
        frame[14], frame[15] = (f * 37) & 0xFF, (f * 53 + 1) & 0xFF
        frames.append(bytes(frame))
    return frames


def ym2_drum_frames():
    """ "YM2!" drum triggers: a valid drum, drum 40 (none), and timer count 0 or 1."""
    rows = []
    for byte10, byte12 in [(0x85, 0x20), (0xA8, 0x20), (0x85, 0x00), (0xA7, 0x01), (0xFF, 0xFF)]:
        frame = list(tone_frames(1, 14)[0])
        frame[10], frame[12], frame[13] = byte10, byte12, 0x00
        rows.append(bytes(frame))
    return rows


def read_long_dump(data):
    """The fields of a "YM5!"/"YM6!" file, as a LongDump that builds it again."""
    song = LongDump(data[:4] == b"YM6!", [])
    count, song.attributes, drums, song.clock, song.rate, song.loop, extra = struct.unpack(
        ">IIHIHIH", data[12:34])
    at = 34
    song.extra = data[at:at + extra]
    at += extra
    song.drums = []
    for _ in range(drums):
        size = struct.unpack(">I", data[at:at + 4])[0]
        song.drums.append(data[at + 4:at + 4 + size])
        at += 4 + size
    song.texts = []
    for _ in range(3):
        end = data.index(b"\0", at)
        song.texts.append(data[at:end])
        at = end + 1
    width = 16
    if song.attributes & INTERLEAVED:
        streams = [data[at + r * count: at + (r + 1) * count] for r in range(width)]
        song.frames = [bytes(streams[r][f] for r in range(width)) for f in range(count)]
    else:
        song.frames = [data[at + f * width: at + (f + 1) * width] for f in range(count)]
    return song


# ------------------------------------------------------------ sample songs

class DigiMix:
    def __init__(self):
        self.attributes = 0
        self.samples = bytes((128 + ((i * 9) % 64) - 32) & 0xFF for i in range(256))
        # start, length, repeat count, replay frequency
        self.blocks = [(0, 128, 2, 11025), (128, 128, 0, 22050)]
        self.texts = [b"mix", b"author", b"comment"]
        self.sample_size = None
        self.block_count = None

    def build(self):
        size = len(self.samples) if self.sample_size is None else self.sample_size
        count = len(self.blocks) if self.block_count is None else self.block_count
        out = b"MIX1" + SIGNATURE + be32(self.attributes) + be32(size) + be32(count)
        for start, length, repeats, freq in self.blocks:
            out += be32(start) + be32(length) + be16(repeats) + be16(freq)
        return out + b"".join(map(text, self.texts)) + self.samples

    def boundaries(self):
        marks = [0, 4, 12, 16, 20, 24]
        at = 24
        for _ in self.blocks:
            marks += [at + 4, at + 8, at + 10]
            at += 12
            marks.append(at)
        for value in self.texts:
            at += len(value) + 1
            marks.append(at)
        marks.append(len(self.build()) - 1)
        return sorted(set(marks))


def tracker_entry(sample, volume, frequency, loop=False):
    return bytes([sample, (volume & 0x3F) | (0x40 if loop else 0), frequency >> 8, frequency & 0xFF])


class Tracker:
    def __init__(self, ymt2=False, voices=2):
        self.ymt2 = ymt2
        self.voices = voices
        self.rate = 50
        self.loop = 0
        self.attributes = 0
        self.shift = 1 if ymt2 else 0
        ramp = bytes((i * 4) & 0xFF for i in range(64))
        # sample bytes, repeat length ("YMT2")
        self.samples = [(ramp, 32), (bytes([128, 255, 128, 0] * 16), 64)]
        self.texts = [b"tracker", b"author", b"comment"]
        self.rows = []
        for f in range(6):
            row = b""
            for v in range(voices):
                if f % 3 == 0:
                    row += tracker_entry((f + v) % 2, 40 + v, 8363 + 1000 * v, loop=(v % 2 == 1))
                else:
                    row += tracker_entry(0xFF, 30, 11025 + 500 * f)
            self.rows.append(row)
        self.frame_count = None
        self.voice_count = None
        self.sample_count = None
        self.sample_sizes = None

    def frame_bytes(self):
        if self.attributes & INTERLEAVED:
            width = len(self.rows[0]) if self.rows else 0
            return bytes(row[j] for j in range(width) for row in self.rows)
        return b"".join(self.rows)

    def build(self):
        count = len(self.rows) if self.frame_count is None else self.frame_count
        voices = self.voices if self.voice_count is None else self.voice_count
        samples = len(self.samples) if self.sample_count is None else self.sample_count
        attributes = self.attributes | ((self.shift << 28) if self.ymt2 else 0)
        out = ((b"YMT2" if self.ymt2 else b"YMT1") + SIGNATURE + be16(voices) + be16(self.rate) + be32(count) +
               be32(self.loop) + be16(samples) + be32(attributes))
        out += b"".join(map(text, self.texts))
        for i, (data, repeat) in enumerate(self.samples):
            size = len(data) if self.sample_sizes is None else self.sample_sizes[i]
            out += be16(size)
            if self.ymt2:
                out += be16(repeat) + be16(0)
            out += data
        return out + self.frame_bytes()

    def boundaries(self):
        marks = [0, 4, 12, 14, 16, 20, 24, 26, 30]
        at = 30
        for value in self.texts:
            at += len(value) + 1
            marks.append(at)
        for data, _ in self.samples:
            header = 6 if self.ymt2 else 2
            marks += [at + 1, at + header]
            at += header + len(data)
            marks.append(at)
        marks.append(len(self.build()) - 1)
        return sorted(set(marks))


# -------------------------------------------------------------------- LHA

LHA_FIXED_HEADER = 22  # level-0 header bytes before the member's name
LHA_HEADER_CRC = 2     # the CRC after the name


class BitWriter:
    """Most significant bit first, as the LH5 decoder reads."""

    def __init__(self):
        self.bits = []

    def put(self, value, width):
        for i in range(width - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def put_bits(self, pattern):
        for ch in pattern:
            self.bits.append(1 if ch == "1" else 0)

    def bytes(self):
        padded = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, padded[i:i + 8])), 2) for i in range(0, len(padded), 8))


MAX_BLOCK_SYMBOLS = 0xFFFF
RUN_SYMBOL = 509      # match of 256 bytes
RUN_LENGTH = 256


def literal_block_header(out, symbols):
    """A block whose 256 literals all have 8-bit codes equal to their value.

    The code-length code is a single symbol (10, meaning length 8) that takes
    no bits, so every literal length costs nothing; no position code."""
    out.put(symbols, 16)
    out.put(0, 5)
    out.put(10, 5)      # code-length code: symbol 10 only
    out.put(256, 9)     # 256 literal lengths follow, all 8
    out.put(0, 4)
    out.put(0, 4)       # position code: symbol 0 only


def run_block_header(out, symbols):
    """Literals with 9-bit codes ("1" + the byte) and a 1-bit code "0" for a
    256-byte match at distance 1: a run of the byte last written."""
    out.put(symbols, 16)
    # Code-length code: symbol 11 (length 9) "0", 2 (zero run) "10", 3 (length 1) "11".
    out.put(12, 5)
    for length in [0, 0, 2]:
        out.put(length, 3)
    out.put(0, 2)       # no zero run after the third length
    for length in [2, 0, 0, 0, 0, 0, 0, 0, 1]:
        out.put(length, 3)
    out.put(510, 9)
    for _ in range(256):
        out.put_bits("0")           # length 9
    out.put_bits("10")
    out.put(253 - 20, 9)            # 253 zero lengths: symbols 256..508
    out.put_bits("11")              # symbol 509: length 1
    out.put(0, 4)
    out.put(0, 4)                   # position code: symbol 0 (distance 1) only


def lh5_literals(data):
    out = BitWriter()
    for start in range(0, max(len(data), 1), MAX_BLOCK_SYMBOLS):
        chunk = data[start:start + MAX_BLOCK_SYMBOLS]
        if not chunk:
            break
        literal_block_header(out, len(chunk))
        for byte in chunk:
            out.put(byte, 8)
    return out.bytes()


def lh5_runs(data):
    """Encodes data with runs of a repeated byte as 1-bit matches."""
    symbols = []
    i = 0
    while i < len(data):
        if i > 0 and data[i:i + RUN_LENGTH] == bytes([data[i - 1]]) * RUN_LENGTH:
            symbols.append(None)
            i += RUN_LENGTH
        else:
            symbols.append(data[i])
            i += 1
    out = BitWriter()
    for start in range(0, len(symbols), MAX_BLOCK_SYMBOLS):
        chunk = symbols[start:start + MAX_BLOCK_SYMBOLS]
        run_block_header(out, len(chunk))
        for symbol in chunk:
            if symbol is None:
                out.put_bits("0")
            else:
                out.put_bits("1")
                out.put(symbol, 8)
    return out.bytes()


class CanonicalCode:
    """The code a table of lengths gives: shorter codes first, then by symbol."""

    def __init__(self, lengths):
        self.lengths = lengths
        self.codes = {}
        code = 0
        for length in range(1, 17):
            for symbol, symbol_length in enumerate(lengths):
                if symbol_length == length:
                    self.codes[symbol] = (code, length)
                    code += 1
            code <<= 1

    def put(self, out, symbol):
        code, length = self.codes[symbol]
        out.put(code, length)


def put_pt_lengths(out, lengths, count_bits, special):
    out.put(len(lengths), count_bits)
    for i, length in enumerate(lengths):
        if length < 7:
            out.put(length, 3)
        else:
            out.put_bits("111" + "1" * (length - 7) + "0")
        if i + 1 == special:
            out.put(0, 2)


def lh5_deep(data):
    """LZSS with greedy matches and codes of every length up to 16: the
    code-length and position codes are so skewed that their long codes
    need the decoder's trees, not just its tables."""
    length_code = [i + 1 for i in range(16)] + [16]           # 17 code-length symbols
    position_code = [j + 1 for j in range(13)] + [13]          # 14 position symbols
    char_lengths = [9] * 256 + [2, 2]                           # literals, matches of 3 and 4
    tokens = []
    i = 0
    recent = {}
    while i < len(data):
        best = None
        key = data[i:i + 4]
        if len(key) == 4:
            for start in reversed(recent.get(key, [])[-8:]):
                distance = i - start
                if distance <= 8192:
                    best = (4, distance)
                    break
        for j in range(i, min(i + (best[0] if best else 1), len(data) - 3)):
            recent.setdefault(data[j:j + 4], []).append(j)
        if best:
            tokens.append(best)
            i += best[0]
        else:
            tokens.append(data[i])
            i += 1
    pt = CanonicalCode(length_code)
    chars = CanonicalCode(char_lengths)
    positions = CanonicalCode(position_code)
    out = BitWriter()
    for start in range(0, len(tokens), MAX_BLOCK_SYMBOLS):
        block = tokens[start:start + MAX_BLOCK_SYMBOLS]
        out.put(len(block), 16)
        put_pt_lengths(out, length_code, 5, 3)
        out.put(len(char_lengths), 9)
        for length in char_lengths:
            pt.put(out, length + 2)
        put_pt_lengths(out, position_code, 4, -1)
        for token in block:
            if isinstance(token, int):
                chars.put(out, token)
                continue
            length, distance = token
            chars.put(out, length - 3 + 256)
            code = distance - 1
            symbol = code.bit_length()
            positions.put(out, symbol)
            if symbol > 1:
                out.put(code - (1 << (symbol - 1)), symbol - 1)
    return out.bytes()


def lha_member(unpacked_size, packed, name=b"song.ym", level=0, method=b"-lh5-", packed_size=None):
    """A level-0 style LHA header followed by the packed data."""
    size = len(packed) if packed_size is None else packed_size
    header = (bytes([(22 + len(name)) & 0xFF or 1, 0]) + method + le32(size) + le32(unpacked_size) + le32(0x58210000) +
              bytes([0x20, level, len(name)]) + name + b"\0\0")
    return header + packed


def packed(data, encoder=lh5_runs, **options):
    return lha_member(len(data), encoder(data), **options)


def jlha_pack(name, data, work):
    """The level-0 -lh5- archive that jlha makes of data, or None without jlha."""
    if shutil.which("jlha") is None:
        return None
    path = os.path.join(work, name)
    with open(path, "wb") as member:
        member.write(data)
    os.utime(path, (1704110400, 1704110400))  # a fixed time stamp: 2024-01-01
    archive = name + ".lha"
    subprocess.run(["jlha", "c0o5q", archive, name], cwd=work, check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(work, archive), "rb") as packed:
        return packed.read()


def member_stream(archive):
    """(unpacked size, packed stream) of a level-0 archive's first member."""
    name_length = archive[21]
    packed_size = int.from_bytes(archive[7:11], "little")
    unpacked_size = int.from_bytes(archive[11:15], "little")
    start = LHA_FIXED_HEADER + name_length + LHA_HEADER_CRC
    return unpacked_size, archive[start:start + packed_size]


# ---------------------------------------------------------------- SNDH

# 68000 words: move.b #8,$ffff8800.w; move.b #15,$ffff8802.w; rts (INIT sets
# channel A's volume), then rts for EXIT and PLAY.
SNDH_CODE = bytes([0x11, 0xFC, 0x00, 0x08, 0x88, 0x00, 0x11, 0xFC, 0x00, 0x0F, 0x88, 0x02, 0x4E, 0x75,
                   0x4E, 0x75, 0x4E, 0x75])
SNDH_INIT, SNDH_EXIT, SNDH_PLAY = 0, 14, 16  # offsets of the routines in SNDH_CODE


class Sndh:
    """An SNDH file: three bra.w to the code after the tags, "SNDH", the tags
    (bytes as given, NUL padding to an even code start), the code."""

    def __init__(self):
        self.tags = b"TITL" + b"Tune\0" + b"COMM" + b"Composer\0" + b"TC50\0" + b"HDNS"
        self.code = SNDH_CODE
        self.entries = [SNDH_INIT, SNDH_EXIT, SNDH_PLAY]  # in the code
        self.displacements = None  # the three branch displacements, to override
        self.magic = b"SNDH"

    def build(self):
        start = 16 + len(self.tags)
        start += start % 2
        displacements = self.displacements or [start + entry - (slot * 4 + 2) for slot, entry in enumerate(self.entries)]
        out = b"".join(be16(0x6000) + be16(d) for d in displacements) + self.magic + self.tags
        return out + bytes(start - len(out)) + self.code


def ice_pack(data, picture=False):
    """A Pack-Ice "ICE!" file of data as literal runs only (each at most
    33,037 bytes, a length-2 match between two runs, as two runs may not
    follow each other; data must allow that: len(data) <= 33,037 here).
    The bit stream is read from the last byte down, the output made from
    its last byte down."""
    assert 0 < len(data) <= 33037
    bits = []

    def put(value, width):
        bits.extend((value >> i) & 1 for i in range(width - 1, -1, -1))

    def literal_length(length):
        if length == 1:
            put(0, 1)
            return
        put(1, 1)
        for width, escape, base in ((2, 3, 2), (2, 3, 5), (3, 7, 8), (8, 255, 15)):
            if length < base + escape:
                put(length - base, width)
                return
            put(escape, width)
        put(length - 270, 15)

    put(1, 1)  # a literal run, the whole file
    literal_length(len(data))
    block_after = len(bits)
    put(1 if picture else 0, 1)  # the picture flag
    # The last packed byte holds the bits that do not fill a byte, then a
    # marker bit; the literal bytes follow in consumption order.
    first_bits = len(bits) % 8
    first = 0
    for i in range(first_bits):
        first |= bits[i] << (7 - i)
    first |= 1 << (7 - first_bits)
    chunks = [bytes([first])]
    placed = block_after <= first_bits
    if placed:
        chunks.append(data)
    for start in range(first_bits, len(bits), 8):
        byte = 0
        for i in range(8):
            byte |= bits[start + i] << (7 - i)
        chunks.append(bytes([byte]))
        if not placed and block_after <= start + 8:
            chunks.append(data)
            placed = True
    body = bytearray(sum(len(c) for c in chunks))
    top = len(body)
    for chunk in chunks:
        top -= len(chunk)
        body[top:top + len(chunk)] = chunk
    return b"ICE!" + be32(12 + len(body)) + be32(len(data)) + bytes(body)
