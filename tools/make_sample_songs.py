#!/usr/bin/env python3
"""Writes the project's own small sample-based songs into songs/samples/:

  tracker8.ymt   "YMT1", 8 voices, column-major (interleaved) frames,
                 4 bars at 125 bpm (384 frames, 7.7 s): kick, snare, hat,
                 bass, lead, arpeggio and a two-voice pad.
  tracker4.ymt   "YMT2", 4 voices, frame-major frames, frequency shift 1,
                 samples with an attack and a looped tail (repeat lengths),
                 2 bars (192 frames, 3.8 s).
  digimix.mix    "MIX1", unsigned sample data, 9 blocks at rates from 8000
                 to 22050 Hz with repeat counts, about 3.5 s.
  tracker8-bench.ymt
                 "YMT2", 8 voices that all sound nearly all the time, with
                 instruments of tracker size: one-shot drums (an open hat) of
                 2800 to 5400 bytes retriggered before they end, and pitched
                 samples of 1024 to 3072 bytes looping tails of 256 to 1024
                 bytes; 4 bars (384 frames, 7.7 s). Only the benchmarks use it.

They feed the benchmarks, the fuzz seeds and the end-to-end tests, so the
output is deterministic: plain arithmetic and a fixed-seed noise source.

Usage: tools/make_sample_songs.py [output folder]
"""

import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import songfiles  # noqa: E402

FRAME_RATE = 50
FRAMES_PER_SIXTEENTH = 6  # 125 bpm at 50 frames a second
ZERO_LEVEL = 128
KEEP = 0xFF               # entry sample byte: go on with the current sample
LOOP = 0x40               # entry volume byte: loop the sample
CYCLE_BYTES = 32          # one period of a pitched waveform


class Noise:
    """A small linear congruential generator, fixed seed."""

    def __init__(self, seed=0x1234567):
        self.state = seed

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) / float(1 << 23) * 2.0 - 1.0


def to_unsigned(values):
    """Floats in -1..1 to unsigned bytes around 128."""
    return bytes(max(0, min(255, ZERO_LEVEL + int(round(v * 127)))) for v in values)


def kick(n=1600, rate=11025):
    out, phase = [], 0.0
    for i in range(n):
        t = i / rate
        phase += 2 * math.pi * (150 * math.exp(-t * 25) + 45) / rate
        out.append(math.sin(phase) * math.exp(-t * 9))
    return to_unsigned(out[:-8] + [0.0] * 8)


def snare(n=1800, rate=11025):
    noise = Noise(77)
    out = []
    for i in range(n):
        t = i / rate
        body = math.sin(2 * math.pi * 190 * t) * math.exp(-t * 30)
        out.append((0.7 * noise.next() + 0.5 * body) * math.exp(-t * 14))
    return to_unsigned(out[:-8] + [0.0] * 8)


def hat(n=500, decay=90.0):
    noise = Noise(5)
    out, last = [], 0.0
    for i in range(n):
        value = noise.next()
        out.append((value - last) * 0.5 * math.exp(-i / decay))  # high-passed
        last = value
    return to_unsigned(out[:-8] + [0.0] * 8)


def cycle(shape, n=CYCLE_BYTES):
    """One period of a waveform, for looping the whole sample."""
    out = []
    for i in range(n):
        x = i / n
        if shape == "square":
            out.append(0.8 if x < 0.5 else -0.8)
        elif shape == "saw":
            out.append(1.6 * x - 0.8)
        elif shape == "triangle":
            out.append(0.9 * (4 * x - 1 if x < 0.5 else 3 - 4 * x))
        else:  # soft, two harmonics
            out.append(0.6 * math.sin(2 * math.pi * x) + 0.25 * math.sin(6 * math.pi * x))
    return to_unsigned(out)


def plucked(shape, attack_cycles=12):
    """An attack of decaying cycles, then one steady cycle to loop."""
    steady = [b - ZERO_LEVEL for b in cycle(shape)]
    out = []
    for c in range(attack_cycles):
        gain = 1.0 + 0.6 * (1 - c / attack_cycles)
        out.extend(max(-127, min(127, int(v * gain))) for v in steady)
    out.extend(steady)
    return bytes(v + ZERO_LEVEL for v in out), CYCLE_BYTES


def plucked_tail(shape, period, attack_periods, tail_periods, decay=0.6):
    """An attack of decaying periods, then tail_periods steady periods that
    a voice loops (the repeat length)."""
    steady = [b - ZERO_LEVEL for b in cycle(shape, period)]
    out = []
    for c in range(attack_periods):
        gain = 1.0 + decay * (1 - c / attack_periods)
        out.extend(max(-127, min(127, int(v * gain))) for v in steady)
    out.extend(steady * tail_periods)
    return bytes(v + ZERO_LEVEL for v in out), period * tail_periods


def note_hz(semitones_from_a4):
    return 440.0 * 2 ** (semitones_from_a4 / 12.0)


def replay(semitones, shift=0, period=CYCLE_BYTES):
    """Entry frequency that plays a waveform of period bytes at that pitch."""
    value = int(round(note_hz(semitones) * period / (1 << shift)))
    assert 0 < value < 65536, value
    return value


# Notes as semitones from A4; None is a rest.
A2, C3, D3, E3, F3, G3 = -24, -21, -19, -17, -16, -14
A3, C4, D4, E4, F4, G4, A4, C5, D5, E5 = -12, -9, -7, -5, -4, -2, 0, 3, 5, 7

BASS = [A2, None, A2, A2, C3, None, A2, None, D3, None, D3, E3, F3, None, E3, D3] * 2
LEAD = [E5, None, D5, C5, A4, None, None, C5, D5, None, E5, None, D5, C5, A4, None,
        C5, None, A4, G4, A4, None, None, None, E4, G4, A4, C5, A4, None, None, None]
CHORDS = [(A3, E4), (A3, E4), (F3, C4), (G3, D4)]  # one per bar
ARPEGGIO = [A3, C4, E4, A4]


class Pattern:
    """The entries of a tracker song, voice by voice; a slot left empty
    goes on with the voice's sample."""

    def __init__(self, voices, frames):
        self.voices = voices
        self.entries = [[None] * voices for _ in range(frames)]

    def put(self, frame, voice, sample, volume, frequency, loop=False):
        if frame < len(self.entries):
            self.entries[frame][voice] = (sample, volume | (LOOP if loop else 0), frequency)

    def cut(self, frame, voice):
        self.put(frame, voice, KEEP, 0, 0)

    def rows(self):
        # Every entry sets volume and frequency, so an empty slot repeats
        # the voice's last ones with sample KEEP; a voice never started or
        # cut stays off (frequency 0).
        state = [(0, 0)] * self.voices
        rows = []
        for row in self.entries:
            data = bytearray()
            for voice, entry in enumerate(row):
                if entry:
                    sample, volume, frequency = entry
                    state[voice] = (volume, frequency)
                else:
                    sample = KEEP
                    volume, frequency = state[voice]
                data += struct.pack(">BBH", sample, volume, frequency)
            rows.append(bytes(data))
        return rows


def tracker_file(ymt2, pattern, samples, name, comment, shift=0, interleaved=False):
    """samples: (bytes, repeat length); "YMT1" files have no repeat length."""
    song = songfiles.Tracker(ymt2, pattern.voices)
    song.rate = FRAME_RATE
    song.loop = 0
    song.attributes = songfiles.INTERLEAVED if interleaved else 0
    song.shift = shift
    song.samples = samples
    song.texts = [name.encode("ascii"), b"chiptoon", comment.encode("ascii")]
    song.rows = pattern.rows()
    return song.build()


def eight_voice_song():
    KICK, SNARE, HAT, BASS_WAVE, LEAD_WAVE, ARP_WAVE, PAD_WAVE = range(7)
    samples = [(kick(), 0), (snare(), 0), (hat(), 0), (cycle("saw"), 0),
               (cycle("square"), 0), (cycle("triangle"), 0), (cycle("soft"), 0)]
    bars, sixteenths_per_bar = 4, 16
    t = Pattern(8, bars * sixteenths_per_bar * FRAMES_PER_SIXTEENTH)
    for step in range(bars * sixteenths_per_bar):
        f = step * FRAMES_PER_SIXTEENTH
        beat = step % 16
        if beat in (0, 6, 10):
            t.put(f, 0, KICK, 63, 11025)
        if beat in (4, 12):
            t.put(f, 1, SNARE, 50, 11025)
        if beat % 2 == 0:
            t.put(f, 2, HAT, 40 if beat % 4 else 28, 22050)
        bass = BASS[step % len(BASS)]
        if bass is not None:
            t.put(f, 3, BASS_WAVE, 48, replay(bass), loop=True)
            t.cut(f + 4, 3)
        lead = LEAD[step % len(LEAD)]
        if lead is not None:
            t.put(f, 4, LEAD_WAVE, 36, replay(lead), loop=True)
            t.put(f + 3, 4, KEEP, 26, replay(lead), loop=True)  # softer tail
        t.put(f, 5, ARP_WAVE, 30, replay(ARPEGGIO[step % 4] + 12), loop=True)
        if beat == 0:
            low, high = CHORDS[step // 16 % len(CHORDS)]
            t.put(f, 6, PAD_WAVE, 34, replay(low), loop=True)
            t.put(f, 7, PAD_WAVE, 30, replay(high), loop=True)
    return tracker_file(False, t, samples, "Eight Wires", "8-voice tracker test song", interleaved=True)


def four_voice_song():
    shift = 1
    KICK, HAT, BASS_WAVE, LEAD_WAVE = range(4)
    bass_wave, bass_tail = plucked("saw")
    lead_wave, lead_tail = plucked("square", attack_cycles=20)
    # Drums play once; an over-long repeat length is cut to the size.
    samples = [(kick(), 0), (hat(), 0xFFFF), (bass_wave, bass_tail), (lead_wave, lead_tail)]
    bars = 2
    t = Pattern(4, bars * 16 * FRAMES_PER_SIXTEENTH)
    for step in range(bars * 16):
        f = step * FRAMES_PER_SIXTEENTH
        if step % 4 == 0:
            t.put(f, 0, KICK, 63, 11025 >> shift)
        if step % 2 == 1:
            t.put(f, 1, HAT, 36, 22050 >> shift)
        bass = BASS[step % len(BASS)]
        if bass is not None:
            t.put(f, 2, BASS_WAVE, 50, replay(bass, shift), loop=True)
        lead = LEAD[(step * 2) % len(LEAD)]
        if lead is not None and step % 2 == 0:
            t.put(f, 3, LEAD_WAVE, 40, replay(lead, shift), loop=True)
        elif step % 2 == 1:
            t.cut(f + 3, 3)
    return tracker_file(True, t, samples, "Four Wires", "YMT2 test song: shift 1, looped tails", shift=shift)


def eight_voice_bench_song():
    KICK, SNARE, HAT, BASS_WAVE, LEAD_WAVE, ARP_WAVE, PAD_LOW, PAD_HIGH = range(8)
    bass_wave, bass_tail = plucked_tail("saw", 64, 16, 8)          # 1536 bytes, tail 512
    lead_wave, lead_tail = plucked_tail("square", 32, 52, 12)      # 2048 bytes, tail 384
    arp_wave, arp_tail = plucked_tail("triangle", 32, 24, 8)       # 1024 bytes, tail 256
    pad_low, pad_low_tail = plucked_tail("soft", 64, 32, 16, 0.3)  # 3072 bytes, tail 1024
    pad_high, pad_high_tail = plucked_tail("saw", 64, 28, 12, 0.3) # 2560 bytes, tail 768
    # Drums play once, each long enough to outlast the gap to its next hit.
    samples = [(kick(5400), 0), (snare(3000), 0), (hat(2800, decay=700.0), 0), (bass_wave, bass_tail),
               (lead_wave, lead_tail), (arp_wave, arp_tail), (pad_low, pad_low_tail),
               (pad_high, pad_high_tail)]
    bars, sixteenths_per_bar = 4, 16
    t = Pattern(8, bars * sixteenths_per_bar * FRAMES_PER_SIXTEENTH)
    for step in range(bars * sixteenths_per_bar):
        f = step * FRAMES_PER_SIXTEENTH
        beat = step % 16
        if beat % 4 == 0:                 # 0.48 s apart, the kick lasts 0.49 s
            t.put(f, 0, KICK, 63, 11025)
        if beat % 2 == 0:                 # backbeat and ghost notes, 0.24 s apart
            t.put(f, 1, SNARE, 50 if beat % 8 == 4 else 22, 11025)
        t.put(f, 2, HAT, 34 if beat % 2 else 24, 22050)  # 0.12 s apart, lasts 0.127 s
        bass = BASS[step % len(BASS)]
        if bass is not None:
            t.put(f, 3, BASS_WAVE, 48, replay(bass, period=64), loop=True)
        lead = LEAD[step % len(LEAD)]
        if lead is not None:
            t.put(f, 4, LEAD_WAVE, 36, replay(lead), loop=True)
            t.put(f + 3, 4, KEEP, 26, replay(lead), loop=True)  # softer tail
        t.put(f, 5, ARP_WAVE, 30, replay(ARPEGGIO[step % 4] + 12), loop=True)
        if beat == 0:
            low, high = CHORDS[step // 16 % len(CHORDS)]
            t.put(f, 6, PAD_LOW, 34, replay(low, period=64), loop=True)
            t.put(f, 7, PAD_HIGH, 30, replay(high, period=64), loop=True)
    return tracker_file(True, t, samples, "Eight Busy Wires", "8-voice tracker benchmark song")


def digimix_song():
    data = bytearray()

    def add(sound):
        start = len(data)
        data.extend(sound)
        return start, len(sound)

    kick_at = add(kick())
    snare_at = add(snare())
    hat_at = add(hat())
    bass_cycle = cycle("saw", 64)
    bass_at = add(bass_cycle)
    chord = bytes(to_unsigned([
        0.3 * math.sin(2 * math.pi * 220 * i / 11025) + 0.3 * math.sin(2 * math.pi * 277.2 * i / 11025) +
        0.3 * math.sin(2 * math.pi * 329.6 * i / 11025) for i in range(2205)]))
    chord_at = add(chord)

    song = songfiles.DigiMix()
    song.attributes = 0  # unsigned samples
    song.samples = bytes(data)
    # start, length, repeat count, replay frequency
    song.blocks = [
        kick_at + (1, 11025),
        hat_at + (2, 11025),
        snare_at + (1, 11025),
        hat_at + (2, 16000),
        bass_at + (220, 7040),   # A2 saw, 64-byte cycle
        chord_at + (3, 11025),
        kick_at + (2, 8000),
        snare_at + (1, 22050),
        chord_at + (1, 22050),
    ]
    song.texts = [b"Mixed Signals", b"chiptoon", b"Digi-Mix test song"]
    return song.build()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "songs", "samples")
    os.makedirs(folder, exist_ok=True)
    for name, build in (("tracker8.ymt", eight_voice_song), ("tracker4.ymt", four_voice_song),
                        ("digimix.mix", digimix_song),
                        ("tracker8-bench.ymt", eight_voice_bench_song)):
        path = os.path.join(folder, name)
        with open(path, "wb") as out:
            out.write(build())
        print(path, os.path.getsize(path))


if __name__ == "__main__":
    main()
