#!/usr/bin/env python3
"""Writes songs/chiptoon-demo.ym, the project's own demo tune, as an
uncompressed "YM6!" register dump (50 frames/s, 2 MHz chip clock).

The tune, "Circuit Sunrise", in A minor at 125 bpm (a 16th note is 6 frames):
  bars 0-3    intro: square-wave arpeggios, a plain envelope (sawtooth) bass,
              noise hats, then a kick; ends with a snare fill
  bars 4-11   main theme: SID lead, sync-buzzer bass, digidrums, hats
  bars 12-19  second theme, higher, with a brighter buzzer and claps
  bars 20-23  the main theme's opening, resolving on A
The song loops to bar 4 (frame 384).

Channels: A lead (tone, SID-gated in the themes), B bass (hardware envelope,
restarted by the sync buzzer in the themes), C digidrums and noise hats.

Each frame holds the 14 register values plus two effect slots:
  slot 1: code in byte 1 bits 4-7, timer predivisor index in byte 6 bits 5-7,
          timer count in byte 14
  slot 2: code in byte 3 bits 4-7, predivisor index in byte 8 bits 5-7,
          count in byte 15
  code bits 4-5 = voice + 1, bits 6-7 = effect (0 SID, 1 digidrum, 3 sync
  buzzer); effect frequency = 2457600 / (count * predivisor).
The effects' value comes from the amplitude byte 8 + voice: the SID volume,
or the digidrum's sample number. Slot 1 carries the lead's SID, or a drum
start on drum frames (the lead then sounds a plain square for that one
frame); slot 2 carries the sync buzzer, or the SID when the bass is silent.

Deterministic: the drum samples come from the built-in drum generator's
sound functions with its fixed noise seed; the rest is plain arithmetic.

Usage: tools/make_demo_song.py [output path]
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_builtin_drums as drumkit  # noqa: E402
import songfiles  # noqa: E402

# ---- format and chip constants ----
FRAME_RATE = 50
CHIP_CLOCK = 2000000
MFP_CLOCK = 2457600
MFP_PREDIVISORS = (0, 4, 10, 16, 50, 64, 100, 200)
FRAME_BYTES = 16
MAX_TIMER_COUNT = 255
ENVELOPE_UNCHANGED = 0xFF
MIN_ENVELOPE_PERIOD = 3
MAX_TONE_PERIOD = 4095

EFFECT_SID = 0
EFFECT_DIGIDRUM = 1
EFFECT_SYNC_BUZZER = 3
VOICE_A, VOICE_B, VOICE_C = 0, 1, 2

ENVELOPE_MODE = 0x10
SHAPE_SAWTOOTH_DOWN = 0x08  # repeating falls: the buzzer restarts each one
SHAPE_SAWTOOTH_UP = 0x0C    # repeating rises: the intro's plain envelope bass

# Mixer bits (a set bit switches the source off).
TONE_OFF = (0x01, 0x02, 0x04)
NOISE_OFF = (0x08, 0x10, 0x20)

# ---- tune layout ----
FRAMES_PER_STEP = 6           # one 16th note at 125 bpm
STEPS_PER_BAR = 16
FRAMES_PER_BAR = FRAMES_PER_STEP * STEPS_PER_BAR
INTRO_BARS = 4
LOOP_FRAME = INTRO_BARS * FRAMES_PER_BAR

SONG_NAME = "chiptoon demo: Circuit Sunrise"
SONG_AUTHOR = "chiptoon"
# Short enough for the player's panel (63 columns after the label).
SONG_COMMENT = "A minor, 125 bpm: SID lead, buzzer bass, digidrums, noise hats"

# ---- drums carried in the file ----
DRUM_RATE_PREDIVISOR_INDEX = 1  # predivisor 4
DRUM_RATE_COUNT = 61            # 2457600 / (4 * 61) = 10072 Hz, the kit's design rate
DRUM_SOUNDS = [  # (name, bytes, sound function of the drum kit)
    ("kick", 1200, lambda n, r: drumkit.kick(n, r, f_start=200, f_end=48, sweep=0.015,
                                             body=0.05, click=0.3)),
    ("snare", 1600, lambda n, r: drumkit.snare(n, r, body_freq=185, body=0.03, rattle=0.06)),
    ("clap", 1300, lambda n, r: drumkit.clap(n, r)),
    ("tom", 1500, lambda n, r: drumkit.tom(n, r, 170, 105, 0.05)),
]
KICK, SNARE, CLAP, TOM = range(len(DRUM_SOUNDS))


def build_drum_samples():
    rng = drumkit.Xorshift32(drumkit.NOISE_SEED)
    samples = []
    for _, length, sound in DRUM_SOUNDS:
        sounding = length - drumkit.RESTING_TAIL
        samples.append(drumkit.to_full_level_bytes(drumkit.fade_out(sound(sounding, rng)),
                                                   length))
    return samples


def drum_frames(length):
    """Frames a drum sample keeps channel C busy."""
    rate = MFP_CLOCK // (MFP_PREDIVISORS[DRUM_RATE_PREDIVISOR_INDEX] * DRUM_RATE_COUNT)
    return -(-length * FRAME_RATE // rate)


# ---- pitch helpers ----
NOTE_OFFSETS = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}


def note_number(name):
    """Semitones from A4: "A4" -> 0, "C#5" -> 4, "Bb3" -> -11."""
    letter, rest = name[0], name[1:]
    shift = 0
    while rest and rest[0] in "#b":
        shift += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    return NOTE_OFFSETS[letter] + shift + 12 * (int(rest) - 4)


def frequency(semitones):
    return 440.0 * 2 ** (semitones / 12.0)


def tone_period(freq):
    return max(1, min(MAX_TONE_PERIOD, int(round(CHIP_CLOCK / (16.0 * freq)))))


def tone_frequency(period):
    return CHIP_CLOCK / (16.0 * period)


def timer_setting(freq):
    """(predivisor index, count) whose timer frequency is nearest freq; on a tie
    the finer predivisor wins."""
    best = None
    for index in range(1, len(MFP_PREDIVISORS)):
        count = int(round(MFP_CLOCK / (MFP_PREDIVISORS[index] * freq)))
        if 1 <= count <= MAX_TIMER_COUNT:
            actual = MFP_CLOCK // (MFP_PREDIVISORS[index] * count)
            error = abs(actual - freq) / freq
            if best is None or error < best[0] - 1e-9:
                best = (error, index, count)
    if best is None:
        raise ValueError("no timer setting for %.1f Hz" % freq)
    return best[1], best[2]


def envelope_period(freq):
    """Period whose sawtooth repeats at freq: one ramp of 16 envelope steps
    lasts 256 * period / clock seconds."""
    return max(MIN_ENVELOPE_PERIOD, int(round(CHIP_CLOCK / (256.0 * freq))))


# ---- the score ----
CHORDS = {  # bass root, arpeggio tones
    "Am": ("A2", ("A4", "C5", "E5")),
    "F": ("F2", ("F4", "A4", "C5")),
    "C": ("C3", ("C5", "E5", "G5")),
    "G": ("G2", ("G4", "B4", "D5")),
    "E": ("E2", ("E4", "G#4", "B4")),
    "Dm": ("D3", ("D5", "F5", "A5")),
}

INTRO_CHORDS = ["Am", "F", "C", "G"]
THEME_A_CHORDS = ["Am", "F", "C", "G", "Am", "F", "G", "E"]
THEME_B_CHORDS = ["Dm", "Am", "F", "C", "Dm", "Am", "E", "E"]
CODA_CHORDS = ["Am", "F", "E", "Am"]

# Lead melody, bar by bar: (note or "r" for a rest, length in 16ths).
THEME_A_MELODY = [
    [("E5", 4), ("A4", 2), ("C5", 2), ("E5", 2), ("D5", 2), ("C5", 2), ("B4", 2)],
    [("C5", 6), ("A4", 2), ("F4", 4), ("A4", 2), ("C5", 2)],
    [("G5", 4), ("E5", 2), ("C5", 2), ("D5", 2), ("E5", 2), ("G5", 4)],
    [("D5", 8), ("B4", 4), ("G4", 4)],
    [("E5", 4), ("A5", 4), ("G5", 2), ("E5", 2), ("C5", 2), ("E5", 2)],
    [("F5", 6), ("E5", 2), ("C5", 4), ("A4", 4)],
    [("B4", 4), ("D5", 4), ("G5", 4), ("F5", 2), ("D5", 2)],
    [("E5", 8), ("G#4", 4), ("B4", 4)],
]
THEME_B_MELODY = [
    [("F5", 2), ("A5", 2), ("D6", 4), ("C6", 2), ("A5", 2), ("F5", 4)],
    [("E5", 2), ("A5", 2), ("C6", 4), ("B5", 2), ("A5", 2), ("E5", 4)],
    [("F5", 4), ("A5", 4), ("C6", 2), ("A5", 2), ("F5", 2), ("A5", 2)],
    [("G5", 6), ("E5", 2), ("G5", 4), ("C6", 4)],
    [("D6", 4), ("C6", 2), ("A5", 2), ("F5", 4), ("A5", 4)],
    [("C6", 4), ("B5", 2), ("A5", 2), ("E5", 4), ("C5", 4)],
    [("B4", 4), ("E5", 4), ("G#5", 4), ("B5", 4)],
    [("E6", 12), ("r", 4)],
]
CODA_MELODY = [
    THEME_A_MELODY[0],
    THEME_A_MELODY[1],
    [("B4", 4), ("G#4", 4), ("E5", 4), ("D5", 2), ("B4", 2)],
    [("A4", 12), ("r", 4)],
]

# Arpeggio order over the chord tones; 3 is the first tone an octave up.
ARPEGGIO_ORDER = [0, 1, 2, 3, 2, 1, 0, 1, 0, 1, 2, 3, 2, 1, 2, 3]
# Bass, one entry per 8th note: semitones above the chord's root.
BASS_INTRO = [0, 0, 0, 0, 0, 0, 0, 0]
BASS_THEME_A = [0, 12, 0, 12, 0, 12, 7, 12]
BASS_THEME_B = [0, 12, 7, 12, 0, 12, 7, 10]

# Drum grooves: step -> drum; the fill replaces the groove in a section's last bar.
GROOVE_INTRO = {0: KICK, 4: KICK, 8: KICK, 12: KICK}
GROOVE_A = {0: KICK, 4: SNARE, 8: KICK, 12: SNARE}
GROOVE_A_ALT = {0: KICK, 4: SNARE, 8: KICK, 10: KICK, 12: SNARE}
GROOVE_B = {0: KICK, 4: CLAP, 8: KICK, 10: KICK, 12: CLAP}
FILL = {0: KICK, 4: SNARE, 8: KICK, 10: TOM, 12: SNARE, 13: SNARE, 14: TOM, 15: SNARE}

LEAD_ATTACK = [15, 15, 15]  # volume over a note's first frames, then LEAD_SUSTAIN
LEAD_SUSTAIN = 14
LEAD_RELEASE = 10           # last frame of notes of a quarter or longer
ARPEGGIO_VOLUMES = [12, 10, 9, 8, 7, 6]
VIBRATO_DELAY = 14          # frames before a held note starts to waver
VIBRATO_RATE = 5.5          # Hz
VIBRATO_DEPTH = 0.006       # fraction of the pitch
SID_DETUNE = 1.003          # the gate runs a little sharp of the tone: slow phasing
BASS_GAP_FRAMES = 2         # silence at the end of each bass 8th
CLOSED_HAT = (3, [12, 10, 7, 4, 1, 0])   # noise period, volume per frame
ACCENT_HAT = (3, [13, 11, 8, 5, 2, 0])
OPEN_HAT = (5, [13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 2, 0])


class Section:
    def __init__(self, chords, melody, bass, grooves, fill, lead_sid, bass_sync, sweep,
                 bass_entry_bar=0):
        self.chords = chords
        self.melody = melody          # None: arpeggios
        self.bass = bass
        self.grooves = grooves        # bar -> groove, cycled; None entries have no drums
        self.fill = fill
        self.lead_sid = lead_sid
        self.bass_sync = bass_sync
        self.sweep = sweep            # buzzer envelope / pitch ratio over a bass note
        self.bass_entry_bar = bass_entry_bar


SECTIONS = [
    Section(INTRO_CHORDS, None, BASS_INTRO, [None, None, GROOVE_INTRO, GROOVE_INTRO], True,
            lead_sid=False, bass_sync=False, sweep=None, bass_entry_bar=1),
    Section(THEME_A_CHORDS, THEME_A_MELODY, BASS_THEME_A, [GROOVE_A, GROOVE_A_ALT], True,
            lead_sid=True, bass_sync=True, sweep=(1.0, 2.2)),
    Section(THEME_B_CHORDS, THEME_B_MELODY, BASS_THEME_B, [GROOVE_B], True,
            lead_sid=True, bass_sync=True, sweep=(0.7, 1.6)),
    Section(CODA_CHORDS, CODA_MELODY, BASS_THEME_A, [GROOVE_A, GROOVE_A_ALT], False,
            lead_sid=True, bass_sync=True, sweep=(1.0, 2.2)),
]


class Voices:
    """What each channel does in one frame, before it is packed into bytes."""

    def __init__(self):
        self.lead_freq = None      # None: lead silent
        self.lead_volume = 0
        self.lead_sid = False
        self.bass_on = False
        self.bass_restart = False  # write the envelope shape this frame
        self.bass_shape = SHAPE_SAWTOOTH_UP
        self.bass_envelope_period = 0
        self.bass_sync_freq = None
        self.drum = None           # sample number started this frame
        self.hat = None            # (noise period, volume)


def lead_volume(frame_in_note, note_frames):
    if note_frames >= 4 * FRAMES_PER_STEP and frame_in_note == note_frames - 1:
        return LEAD_RELEASE
    if frame_in_note < len(LEAD_ATTACK):
        return LEAD_ATTACK[frame_in_note]
    return LEAD_SUSTAIN


def vibrato(freq, frame_in_note):
    if frame_in_note < VIBRATO_DELAY:
        return freq
    t = (frame_in_note - VIBRATO_DELAY) / FRAME_RATE
    return freq * (1 + VIBRATO_DEPTH * math.sin(2 * math.pi * VIBRATO_RATE * t))


def schedule():
    """The whole tune as a list of Voices, one per frame."""
    frames = []
    for section in SECTIONS:
        bars = len(section.chords)
        first = len(frames)
        frames += [Voices() for _ in range(bars * FRAMES_PER_BAR)]
        place_lead(section, frames, first)
        place_bass(section, frames, first)
        place_drums(section, frames, first)
    return frames


def place_lead(section, frames, first):
    for bar, chord in enumerate(section.chords):
        bar_start = first + bar * FRAMES_PER_BAR
        if section.melody is None:
            tones = [note_number(n) for n in CHORDS[chord][1]]
            tones.append(tones[0] + 12)
            for step, which in enumerate(ARPEGGIO_ORDER):
                for k, volume in enumerate(ARPEGGIO_VOLUMES):
                    v = frames[bar_start + step * FRAMES_PER_STEP + k]
                    v.lead_freq = frequency(tones[which])
                    v.lead_volume = volume
            continue
        position = bar_start
        for note, steps in section.melody[bar]:
            length = steps * FRAMES_PER_STEP
            if note != "r":
                base = frequency(note_number(note))
                for k in range(length):
                    v = frames[position + k]
                    v.lead_freq = vibrato(base, k)
                    v.lead_volume = lead_volume(k, length)
                    v.lead_sid = section.lead_sid
            position += length
        assert position == bar_start + FRAMES_PER_BAR, "bar %d of a melody is not 16 steps" % bar


def place_bass(section, frames, first):
    eighth = 2 * FRAMES_PER_STEP
    for bar, chord in enumerate(section.chords):
        if bar < section.bass_entry_bar:
            continue
        root = note_number(CHORDS[chord][0])
        for i, offset in enumerate(section.bass):
            start = first + bar * FRAMES_PER_BAR + i * eighth
            freq = frequency(root + offset)
            sounding = eighth - BASS_GAP_FRAMES
            for k in range(sounding):
                v = frames[start + k]
                v.bass_on = True
                v.bass_restart = k == 0
                if section.bass_sync:
                    low, high = section.sweep
                    ratio = low + (high - low) * k / (sounding - 1)
                    v.bass_shape = SHAPE_SAWTOOTH_DOWN
                    v.bass_envelope_period = envelope_period(freq * ratio)
                    v.bass_sync_freq = freq
                else:
                    v.bass_shape = SHAPE_SAWTOOTH_UP
                    v.bass_envelope_period = envelope_period(freq)


def place_drums(section, frames, first):
    busy_until = first
    bars = len(section.chords)
    for bar in range(bars):
        groove = section.grooves[bar % len(section.grooves)]
        if section.fill and bar == bars - 1:
            groove = FILL
        for step in range(STEPS_PER_BAR):
            frame = first + bar * FRAMES_PER_BAR + step * FRAMES_PER_STEP
            if groove is not None and step in groove:
                drum = groove[step]
                frames[frame].drum = drum
                busy_until = frame + drum_frames(DRUM_SOUNDS[drum][1])
                continue
            if frame < busy_until:
                continue
            if step % 4 == 2:
                noise_period, volumes = OPEN_HAT if step == 14 and bar % 2 == 1 else ACCENT_HAT
            else:
                noise_period, volumes = CLOSED_HAT
            for k, volume in enumerate(volumes):
                if frame + k < len(frames):
                    frames[frame + k].hat = (noise_period, volume)


# ---- packing into frame bytes ----

def slot_code(effect, voice):
    return (effect << 6) | ((voice + 1) << 4)


def pack(v):
    b = [0] * FRAME_BYTES
    mixer = TONE_OFF[VOICE_B] | TONE_OFF[VOICE_C] | NOISE_OFF[VOICE_A] | NOISE_OFF[VOICE_B]
    slot1 = slot2 = None   # (code, predivisor index, count)

    if v.lead_freq is not None:
        period = tone_period(v.lead_freq)
        b[0], b[1] = period & 0xFF, period >> 8
        b[8] = v.lead_volume
    else:
        mixer |= TONE_OFF[VOICE_A]
    sid = None
    if v.lead_freq is not None and v.lead_sid and v.lead_volume > 0:
        # The gate flips twice per cycle, so it runs at twice the pitch; it follows
        # the tone the chip really plays, so every note phases at a similar pace.
        gate = 2 * tone_frequency(tone_period(v.lead_freq)) * SID_DETUNE
        sid = (slot_code(EFFECT_SID, VOICE_A),) + timer_setting(gate)

    if v.bass_on:
        b[9] = ENVELOPE_MODE
        b[11] = v.bass_envelope_period & 0xFF
        b[12] = v.bass_envelope_period >> 8
        b[13] = v.bass_shape if v.bass_restart else ENVELOPE_UNCHANGED
        if v.bass_sync_freq is not None:
            slot2 = (slot_code(EFFECT_SYNC_BUZZER, VOICE_B),) + timer_setting(v.bass_sync_freq)
    else:
        b[13] = ENVELOPE_UNCHANGED

    if v.drum is not None:
        b[10] = v.drum   # the digidrum's sample number rides in channel C's amplitude
        slot1 = (slot_code(EFFECT_DIGIDRUM, VOICE_C), DRUM_RATE_PREDIVISOR_INDEX,
                 DRUM_RATE_COUNT)
        if slot2 is None:
            slot2 = sid
    else:
        slot1 = sid
    if v.drum is None and v.hat is not None and v.hat[1] > 0:
        b[6] = v.hat[0]
        b[10] = v.hat[1]
    else:
        mixer |= NOISE_OFF[VOICE_C]
    b[7] = mixer

    if slot1 is not None:
        code, index, count = slot1
        b[1] |= code
        b[6] |= index << 5
        b[14] = count
    if slot2 is not None:
        code, index, count = slot2
        b[3] |= code
        b[8] |= index << 5
        b[15] = count
    return bytes(b)


def ym6_file(frames, drums):
    song = songfiles.LongDump(ym6=True, frames=frames)
    song.attributes = songfiles.INTERLEAVED
    song.drums = [bytes(data) for data in drums]
    song.clock = CHIP_CLOCK
    song.rate = FRAME_RATE
    song.loop = LOOP_FRAME
    song.texts = [text.encode("ascii") for text in (SONG_NAME, SONG_AUTHOR, SONG_COMMENT)]
    return song.build()


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "songs",
                                                              "chiptoon-demo.ym")
    frames = [pack(v) for v in schedule()]
    data = ym6_file(frames, build_drum_samples())
    with open(path, "wb") as out:
        out.write(data)
    print("wrote %s: %d frames (%.2f s), loop at frame %d, %d bytes"
          % (path, len(frames), len(frames) / FRAME_RATE, LOOP_FRAME, len(data)))


if __name__ == "__main__":
    main()
