#!/usr/bin/env python3
"""Synthesizes the 40 built-in drum samples of "YM2!" songs and writes them
as C++ arrays to loader/BuiltinDrums.cpp.

Every sound is made here from oscillators and noise; nothing is sampled.
The output is deterministic: the noise comes from a fixed-seed xorshift
generator, so running the script again rewrites the same file.

Byte format: unsigned 8-bit levels, resting level 128. Each sample ends in
RESTING_TAIL bytes of exactly 128, so a drum that has played out leaves its
channel at the resting level.

Full-level members are scaled with one gain for the swing above 128 and one
for the swing below, so the loudest point of each side lands exactly on 255
and on 0.

Quieter copies: byte = 128 + floor(((twin - 128) * num + den // 2) / den),
that is the twin's swing times num/den rounded half up (toward +infinity),
computed in integers. The copies and their fractions are QUIET_COPIES.

Usage: tools/make_builtin_drums.py [output path]
"""

import math
import os
import sys

NOMINAL_RATE = 10000  # Hz the sounds are designed for; songs pick the real rate
RESTING_LEVEL = 128
RESTING_TAIL = 8      # trailing bytes of exactly RESTING_LEVEL (at least 7 needed)
FADE_SAMPLES = 24     # linear fade into the tail, so no drum ends on a click
NOISE_SEED = 0x5EED1E5
VALUES_PER_LINE = 16

# Byte counts by index; songs depend on these exact lengths.
LENGTHS = [
    631, 631, 490, 490, 699, 505, 727, 480, 2108, 4231,
    378, 1527, 258, 258, 451, 1795, 271, 633, 1379, 147,
    139, 85, 150, 507, 230, 120, 271, 293, 391, 391,
    391, 407, 407, 407, 317, 407, 311, 459, 329, 656,
]

# quiet index: (louder twin, numerator, denominator)
QUIET_COPIES = {
    1: (0, 5, 16),
    3: (2, 5, 16),
    13: (12, 1, 2),
    29: (28, 5, 8),
    30: (28, 3, 8),
    32: (31, 5, 8),
    33: (31, 5, 16),
}


class Xorshift32:
    """Small deterministic noise source, independent of Python's own RNG."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF or 1

    def next_bipolar(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x / 2147483648.0 - 1.0


# ---- building blocks (lists of floats, nominally within -1..1) ----

def seconds(n):
    return [i / NOMINAL_RATE for i in range(n)]


def sweep_tone(n, f_start, f_end, sweep_time, harmonics=((1, 1.0),)):
    """Sine partials whose fundamental glides exponentially from f_start to f_end."""
    out = []
    phase = 0.0
    for t in seconds(n):
        f = f_end + (f_start - f_end) * math.exp(-t / sweep_time)
        phase += 2 * math.pi * f / NOMINAL_RATE
        out.append(sum(w * math.sin(k * phase) for k, w in harmonics))
    return out


def square_bank(n, freqs):
    """Sum of square waves at unrelated frequencies: the metallic ring of cymbals and bells."""
    out = []
    for t in seconds(n):
        s = 0.0
        for f in freqs:
            s += 1.0 if math.sin(2 * math.pi * f * t) >= 0 else -1.0
        out.append(s / len(freqs))
    return out


def noise(n, rng):
    return [rng.next_bipolar() for _ in range(n)]


def lowpass(x, cutoff):
    a = 1.0 - math.exp(-2 * math.pi * cutoff / NOMINAL_RATE)
    y, out = 0.0, []
    for v in x:
        y += a * (v - y)
        out.append(y)
    return out


def highpass(x, cutoff):
    low = lowpass(x, cutoff)
    return [v - l for v, l in zip(x, low)]


def bandpass(x, low_cut, high_cut):
    return lowpass(highpass(x, low_cut), high_cut)


def decay(n, time_constant, attack=0.0):
    """Exponential decay, optionally after a linear attack (both in seconds)."""
    out = []
    for t in seconds(n):
        rise = min(1.0, t / attack) if attack > 0 else 1.0
        out.append(rise * math.exp(-t / time_constant))
    return out


def bursts(n, starts, time_constant):
    """Re-struck decays, as the several hands of a clap or the jingles of a tambourine."""
    out = [0.0] * n
    for start in starts:
        first = int(start * NOMINAL_RATE)
        for i in range(first, n):
            out[i] = max(out[i], math.exp(-(i - first) / NOMINAL_RATE / time_constant))
    return out


def times(a, b):
    return [x * y for x, y in zip(a, b)]


def mix(*weighted):
    n = len(weighted[0][1])
    return [sum(w * part[i] for w, part in weighted) for i in range(n)]


def saturate(x, drive):
    return [math.tanh(drive * v) for v in x]


# ---- the sounds; each takes the sounding length (samples) and the noise source ----

def kick(n, rng, f_start=180, f_end=50, sweep=0.012, body=0.035, click=0.25):
    tone = times(sweep_tone(n, f_start, f_end, sweep), decay(n, body))
    snap = times(highpass(noise(n, rng), 1500), decay(n, 0.002))
    return mix((1.0, tone), (click, snap))


def snare(n, rng, body_freq=190, body=0.02, rattle=0.045, rattle_cut=1500, body_level=0.6):
    tone = times(sweep_tone(n, body_freq * 1.3, body_freq, 0.005, ((1, 1.0), (2, 0.3))),
                 decay(n, body))
    hiss = times(highpass(noise(n, rng), rattle_cut), decay(n, rattle))
    return mix((body_level, tone), (1.0, hiss))


def tom(n, rng, f_start, f_end, body):
    tone = times(sweep_tone(n, f_start, f_end, 0.03, ((1, 1.0), (2, 0.15))), decay(n, body))
    skin = times(bandpass(noise(n, rng), 300, 2000), decay(n, 0.004))
    return mix((1.0, tone), (0.3, skin))


def cymbal(n, rng, ring_freqs, body, brightness=2500, ring_level=0.6):
    ring = highpass(square_bank(n, ring_freqs), brightness)
    wash = highpass(noise(n, rng), brightness)
    return times(mix((ring_level, ring), (1.0, wash)), decay(n, body))


def hat(n, rng, body, cut=3000):
    ring = highpass(square_bank(n, (2050, 2730, 3310, 3870)), cut)
    wash = highpass(noise(n, rng), cut)
    return times(mix((0.5, ring), (1.0, wash)), decay(n, body))


def clap(n, rng):
    hands = bursts(n, (0.0, 0.009, 0.018, 0.027), 0.004)
    tail = decay(n, 0.03)
    shape = [max(h, 0.6 * t) for h, t in zip(hands, tail)]
    return times(bandpass(noise(n, rng), 800, 2400), shape)


def pitched_hit(n, rng, partials, body, click=0.2):
    """Struck wood, metal or glass: a few fixed partials and a noise click."""
    tone = [0.0] * n
    for freq, weight, partial_decay in partials:
        part = times(sweep_tone(n, freq, freq, 1.0), decay(n, body * partial_decay))
        tone = [a + weight * b for a, b in zip(tone, part)]
    tap = times(highpass(noise(n, rng), 2000), decay(n, 0.0015))
    return mix((1.0, tone), (click, tap))


def cowbell(n, rng):
    ring = bandpass(square_bank(n, (540, 800)), 400, 3000)
    return times(ring, mix((0.6, decay(n, 0.01)), (0.4, decay(n, 0.05))))


def shaker(n, rng):
    return times(bandpass(noise(n, rng), 2500, 4500), decay(n, 0.004, attack=0.003))


def zap(n, rng):
    return times(sweep_tone(n, 2500, 100, 0.006), decay(n, 0.02))


def tambourine(n, rng):
    jingles = bursts(n, (0.0, 0.012, 0.024), 0.008)
    ring = highpass(square_bank(n, (3100, 3730, 4270)), 2500)
    wash = highpass(noise(n, rng), 3000)
    return times(mix((0.6, ring), (1.0, wash)), [max(j, 0.5 * d) for j, d in
                                                   zip(jingles, decay(n, 0.03))])


def electro_kick(n, rng):
    tone = times(sweep_tone(n, 120, 45, 0.02), decay(n, 0.05))
    return saturate(tone, 2.0)


def punchy_kick(n, rng):
    return saturate(kick(n, rng, f_start=300, f_end=55, sweep=0.008, body=0.03, click=0.4), 1.8)


def electro_snare(n, rng):
    return snare(n, rng, body_freq=200, body=0.015, rattle=0.03, rattle_cut=1000, body_level=0.8)


# Index: (name, sound). Quieter copies are left out here: they come from their twin.
SOUNDS = {
    0: ("kick", lambda n, r: kick(n, r)),
    2: ("tight kick", lambda n, r: kick(n, r, f_start=220, f_end=65, sweep=0.008, body=0.02)),
    4: ("snare", lambda n, r: snare(n, r)),
    5: ("bright snare", lambda n, r: snare(n, r, body_freq=230, body=0.012, rattle=0.03,
                                           rattle_cut=2200, body_level=0.4)),
    6: ("low tom", lambda n, r: tom(n, r, 150, 95, 0.04)),
    7: ("high tom", lambda n, r: tom(n, r, 260, 180, 0.03)),
    8: ("crash cymbal", lambda n, r: cymbal(n, r, (305, 407, 533, 587, 727, 845), 0.07)),
    9: ("ride cymbal", lambda n, r: cymbal(n, r, (587, 845, 1092, 1476, 1830, 2320), 0.12,
                                           brightness=2000, ring_level=1.0)),
    10: ("closed hat", lambda n, r: hat(n, r, 0.008)),
    11: ("open hat", lambda n, r: hat(n, r, 0.04)),
    12: ("rim shot", lambda n, r: pitched_hit(n, r, ((1700, 1.0, 1.0), (820, 0.7, 1.5)), 0.005, 0.6)),
    14: ("clap", lambda n, r: clap(n, r)),
    15: ("deep boom", lambda n, r: tom(n, r, 90, 40, 0.07)),
    16: ("wood block", lambda n, r: pitched_hit(n, r, ((900, 1.0, 1.0), (2480, 0.3, 0.5)), 0.01)),
    17: ("cowbell", lambda n, r: cowbell(n, r)),
    18: ("splash cymbal", lambda n, r: cymbal(n, r, (1092, 1476, 2050, 2730), 0.04,
                                              brightness=3000)),
    19: ("tick", lambda n, r: times(highpass(noise(n, r), 3500), decay(n, 0.002))),
    20: ("short hat", lambda n, r: hat(n, r, 0.003, cut=3500)),
    21: ("click", lambda n, r: pitched_hit(n, r, ((3000, 1.0, 1.0),), 0.001, 1.0)),
    22: ("blip", lambda n, r: pitched_hit(n, r, ((1200, 1.0, 1.0),), 0.004, 0.0)),
    23: ("mid tom", lambda n, r: tom(n, r, 200, 130, 0.03)),
    24: ("clave", lambda n, r: pitched_hit(n, r, ((2500, 1.0, 1.0),), 0.006, 0.1)),
    25: ("shaker", lambda n, r: shaker(n, r)),
    26: ("side stick", lambda n, r: pitched_hit(n, r, ((1100, 1.0, 1.0), (1900, 0.4, 0.6)),
                                             0.004, 0.8)),
    27: ("finger snap", lambda n, r: times(bandpass(noise(n, r), 1800, 3500), decay(n, 0.006))),
    28: ("electro snare", lambda n, r: electro_snare(n, r)),
    31: ("punchy kick", lambda n, r: punchy_kick(n, r)),
    34: ("zap", lambda n, r: zap(n, r)),
    35: ("conga", lambda n, r: pitched_hit(n, r, ((330, 1.0, 1.0), (660, 0.2, 0.5)), 0.03, 0.3)),
    36: ("bongo", lambda n, r: pitched_hit(n, r, ((480, 1.0, 1.0), (1010, 0.25, 0.5)), 0.02, 0.3)),
    37: ("tambourine", lambda n, r: tambourine(n, r)),
    38: ("metal ping", lambda n, r: pitched_hit(n, r, ((1000, 1.0, 1.0), (1470, 0.6, 0.7),
                                                      (2100, 0.4, 0.5)), 0.012, 0.1)),
    39: ("electro kick", lambda n, r: electro_kick(n, r)),
}


def fade_out(x):
    n = len(x)
    fade = min(FADE_SAMPLES, n // 4)
    return [v * min(1.0, (n - 1 - i) / fade) if fade else v for i, v in enumerate(x)]


def to_full_level_bytes(signal, length):
    """Scales each side of the swing to reach exactly 0 and 255, then adds the resting tail."""
    peak_up = max(signal)
    peak_down = -min(signal)
    if peak_up <= 0 or peak_down <= 0:
        raise ValueError("a drum needs swing on both sides of the resting level")
    out = []
    for v in signal:
        scaled = v * (127.0 / peak_up if v >= 0 else 128.0 / peak_down)
        out.append(max(0, min(255, RESTING_LEVEL + int(math.floor(scaled + 0.5)))))
    out += [RESTING_LEVEL] * RESTING_TAIL
    assert len(out) == length
    return out


def quieter_copy(twin, num, den):
    return [RESTING_LEVEL + ((b - RESTING_LEVEL) * num + den // 2) // den for b in twin]


def build_set():
    rng = Xorshift32(NOISE_SEED)
    drums = [None] * len(LENGTHS)
    names = [None] * len(LENGTHS)
    for index in sorted(SOUNDS):
        name, sound = SOUNDS[index]
        sounding = LENGTHS[index] - RESTING_TAIL
        drums[index] = to_full_level_bytes(fade_out(sound(sounding, rng)), LENGTHS[index])
        names[index] = name
    for index, (twin, num, den) in sorted(QUIET_COPIES.items()):
        drums[index] = quieter_copy(drums[twin], num, den)
        names[index] = "%s at %d/%d" % (names[twin], num, den)
    assert all(d is not None for d in drums)
    return drums, names


def write_cpp(path, drums, names):
    lines = [
        "// Generated by tools/make_builtin_drums.py; edit the generator, not this file.",
        "// The 40 built-in drum samples of \"YM2!\" songs: unsigned 8-bit levels around",
        "// 128, each ending at rest. Quieter copies are 128 + floor(((twin - 128) * num",
        "// + den / 2) / den) of their twin, i.e. the swing scaled and rounded half up.",
        "#include \"BuiltinDrums.h\"",
        "",
        "namespace {",
        "",
    ]
    for index, data in enumerate(drums):
        lines.append("// %d: %s" % (index, names[index]))
        lines.append("const ymu8 drum%02d[] = {" % index)
        for start in range(0, len(data), VALUES_PER_LINE):
            chunk = data[start:start + VALUES_PER_LINE]
            lines.append("    " + " ".join("%3d," % b for b in chunk))
        lines.append("};")
        lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    lines.append("const DrumOrInstrument builtinDrumSet[BUILTIN_DRUM_COUNT] = {")
    for index in range(len(drums)):
        lines.append("    {drum%02d, sizeof drum%02d, 0}," % (index, index))
    lines.append("};")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "loader",
                                                              "BuiltinDrums.cpp")
    drums, names = build_set()
    write_cpp(path, drums, names)
    print("wrote %d drums, %d bytes, to %s" % (len(drums), sum(map(len, drums)), path))


if __name__ == "__main__":
    main()
