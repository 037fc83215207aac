#!/usr/bin/env python3
"""Synthesises the game's sound effects and its music loop into assets/sounds/.

Effects are 22050 Hz mono 16-bit; the music loop is 11025 Hz mono 8-bit so it stays small. The output
is the same on every run (the noise comes from a fixed-seed generator), so regenerating does not churn
the committed files.

    tools/gen_sounds.py [output-folder]
"""
import math
import os
import struct
import sys
import wave

SFX_RATE = 22050
MUSIC_RATE = 11025


class Noise:
    """Small linear congruential generator: white noise in -1..1, repeatable."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) / float(1 << 23) - 1.0


def osc(kind, phase):
    """One period of a waveform over phase 0..1."""
    p = phase % 1.0
    if kind == "square":
        return 1.0 if p < 0.5 else -1.0
    if kind == "pulse":
        return 1.0 if p < 0.25 else -1.0
    if kind == "tri":
        return 4.0 * p - 1.0 if p < 0.5 else 3.0 - 4.0 * p
    if kind == "saw":
        return 2.0 * p - 1.0
    return math.sin(2.0 * math.pi * p)


def envelope(i, n, attack, release):
    """Linear attack and release in samples, flat between."""
    a = min(1.0, i / attack) if attack > 0 else 1.0
    r = min(1.0, (n - i) / release) if release > 0 else 1.0
    return max(0.0, min(a, r))


def tone(rate, seconds, f0, f1=None, kind="square", volume=0.5, attack=0.005, release=0.05, vibrato=0.0):
    """A note gliding from f0 to f1 (exponentially), with an optional vibrato depth in semitones."""
    f1 = f0 if f1 is None else f1
    n = int(rate * seconds)
    out = []
    phase = 0.0
    for i in range(n):
        t = i / max(1, n - 1)
        f = f0 * (f1 / f0) ** t
        if vibrato:
            f *= 2.0 ** (vibrato * math.sin(2 * math.pi * 7.0 * i / rate) / 12.0)
        phase += f / rate
        out.append(volume * osc(kind, phase) * envelope(i, n, attack * rate, release * rate))
    return out


def noise(rate, seconds, volume=0.5, decay=8.0, seed=1, smooth=0.0):
    """Noise with an exponential decay; `smooth` (0..1) is a one-pole low-pass for rumble."""
    gen = Noise(seed)
    n = int(rate * seconds)
    out = []
    last = 0.0
    for i in range(n):
        x = gen.next()
        last = last * smooth + x * (1.0 - smooth)
        out.append(volume * last * math.exp(-decay * i / rate))
    return out


def mix(*tracks, at=None):
    """Sums tracks; `at` gives each one's start in samples."""
    at = at or [0] * len(tracks)
    n = max(a + len(t) for a, t in zip(at, tracks))
    out = [0.0] * n
    for a, t in zip(at, tracks):
        for i, x in enumerate(t):
            out[a + i] += x
    return out


def concat(*tracks):
    out = []
    for t in tracks:
        out.extend(t)
    return out


def note(name):
    """Frequency of a note such as "A4" or "C#5"."""
    names = {"C": -9, "C#": -8, "D": -7, "D#": -6, "E": -5, "F": -4, "F#": -3, "G": -2, "G#": -1, "A": 0,
             "A#": 1, "B": 2}
    pitch, octave = name[:-1], int(name[-1])
    return 440.0 * 2.0 ** ((names[pitch] + 12 * (octave - 4)) / 12.0)


def write(folder, name, samples, rate=SFX_RATE, bits=16):
    peak = max(1e-9, max(abs(x) for x in samples))
    gain = min(1.0, 0.95 / peak)  # never clip
    path = os.path.join(folder, name + ".wav")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(bits // 8)
        w.setframerate(rate)
        if bits == 16:
            data = struct.pack("<%dh" % len(samples), *(int(round(x * gain * 32767)) for x in samples))
        else:
            data = bytes(int(round(128 + x * gain * 127)) for x in samples)
        w.writeframes(data)
    return path


# ---- effects --------------------------------------------------------------------------------------------

def level_up():
    r = SFX_RATE
    notes = [note(n) for n in ("C5", "E5", "G5", "C6")]
    run = concat(*(tone(r, 0.11, f, kind="square", volume=0.35, release=0.02) for f in notes))
    held = tone(r, 0.45, note("C6"), kind="pulse", volume=0.3, release=0.3, vibrato=0.15)
    return concat(run, held)


def level_fail():
    r = SFX_RATE
    notes = [note(n) for n in ("G4", "E4", "C4")]
    run = concat(*(tone(r, 0.2, f, kind="square", volume=0.35, release=0.04) for f in notes))
    slump = tone(r, 0.6, note("C4"), note("C3"), kind="tri", volume=0.45, release=0.3, vibrato=0.3)
    return concat(run, slump)


def button_sound():
    return tone(SFX_RATE, 0.07, 1320, 990, kind="square", volume=0.3, attack=0.001, release=0.03)


def clanks(count, spacing, seed):
    r = SFX_RATE
    parts = [noise(r, 0.06, volume=0.5, decay=60, seed=seed + i, smooth=0.3) for i in range(count)]
    return mix(*parts, at=[int(i * spacing * r) for i in range(count)])


def robot_to_car():
    r = SFX_RATE
    whirr = tone(r, 0.9, 180, 520, kind="saw", volume=0.25, release=0.1)
    return mix(whirr, clanks(5, 0.16, 11))


def car_to_robot():
    r = SFX_RATE
    whirr = tone(r, 0.9, 520, 180, kind="saw", volume=0.25, release=0.1)
    return mix(whirr, clanks(5, 0.16, 23))


def robot_to_fly():
    r = SFX_RATE
    lift = tone(r, 1.0, 300, 1200, kind="tri", volume=0.35, release=0.15, vibrato=0.5)
    return mix(lift, clanks(3, 0.12, 37))


def fly_to_robot():
    r = SFX_RATE
    drop = tone(r, 1.0, 1200, 300, kind="tri", volume=0.35, release=0.15, vibrato=0.5)
    return mix(drop, clanks(3, 0.12, 41))


def punch(pitch, seed):
    r = SFX_RATE
    thump = tone(r, 0.16, pitch, pitch * 0.5, kind="sine", volume=0.7, attack=0.001, release=0.08)
    smack = noise(r, 0.12, volume=0.45, decay=35, seed=seed, smooth=0.2)
    return mix(thump, smack)


def kick():
    r = SFX_RATE
    thump = tone(r, 0.28, 140, 45, kind="sine", volume=0.8, attack=0.001, release=0.12)
    swish = noise(r, 0.1, volume=0.25, decay=30, seed=59, smooth=0.1)
    return mix(swish, thump, at=[0, int(0.04 * r)])


def shoot():
    r = SFX_RATE
    return tone(r, 0.2, 1600, 220, kind="square", volume=0.35, attack=0.001, release=0.06)


def low_health():
    # two short falling beeps: the alarm of a form about to fall
    beep = tone(SFX_RATE, 0.09, 1320, 990, kind="square", volume=0.28, release=0.02)
    gap = [0.0] * int(SFX_RATE * 0.06)
    return concat(beep, gap, beep)


def explosion():
    r = SFX_RATE
    boom = noise(r, 1.2, volume=0.9, decay=3.5, seed=71, smooth=0.85)
    crack = noise(r, 0.15, volume=0.4, decay=25, seed=73, smooth=0.0)
    sub = tone(r, 0.5, 70, 35, kind="sine", volume=0.5, attack=0.002, release=0.3)
    return mix(boom, crack, sub)


def hit():
    """A metal clang: a short ring over a crack of noise."""
    r = SFX_RATE
    ring = mix(tone(r, 0.25, 880, 700, kind="square", volume=0.18, attack=0.001, release=0.18),
               tone(r, 0.25, 1320, 1100, kind="tri", volume=0.16, attack=0.001, release=0.2))
    crack = noise(r, 0.1, volume=0.6, decay=40, seed=101, smooth=0.05)
    return mix(crack, ring)


def jump():
    r = SFX_RATE
    hiss = noise(r, 0.25, volume=0.3, decay=10, seed=103, smooth=0.6)
    rise = tone(r, 0.22, 180, 520, kind="tri", volume=0.3, attack=0.005, release=0.1)
    return mix(hiss, rise)


def swing():
    """The whoosh of a fist or foot through the air."""
    r = SFX_RATE
    return noise(r, 0.18, volume=0.45, decay=14, seed=107, smooth=0.75)


# ---- music ----------------------------------------------------------------------------------------------

def music():
    """Eight bars at 96 beats a minute: 20 seconds that loop end to start."""
    r = MUSIC_RATE
    beat = 60.0 / 96.0
    bars = [("A2", ["A4", "C5", "E5", "C5"]), ("F2", ["F4", "A4", "C5", "A4"]),
            ("C3", ["G4", "C5", "E5", "G5"]), ("G2", ["G4", "B4", "D5", "B4"]),
            ("A2", ["E5", "C5", "A4", "C5"]), ("F2", ["C5", "A4", "F4", "A4"]),
            ("C3", ["E5", "G5", "C5", "E5"]), ("G2", ["D5", "B4", "G4", "D5"])]
    total = int(round(len(bars) * 4 * beat * r))
    out = [0.0] * total
    hat = Noise(97)

    def put(samples, start):
        for i, x in enumerate(samples):
            if start + i < total:
                out[start + i] += x

    for b, (root, arp) in enumerate(bars):
        bar_start = b * 4 * beat
        for q in range(4):
            t = bar_start + q * beat
            # Bass on each beat, an octave jump on the off-beat.
            put(tone(r, beat * 0.45, note(root), kind="tri", volume=0.35, release=0.04), int(t * r))
            up = root[:-1] + str(int(root[-1]) + 1)
            put(tone(r, beat * 0.45, note(up), kind="tri", volume=0.25, release=0.04), int((t + beat / 2) * r))
            # Lead arpeggio in eighths.
            put(tone(r, beat * 0.45, note(arp[q]), kind="pulse", volume=0.18, release=0.05), int(t * r))
            put(tone(r, beat * 0.4, note(arp[(q + 2) % 4]), kind="pulse", volume=0.12, release=0.05),
                int((t + beat / 2) * r))
            # Hi-hat on the off-beat.
            start = int((t + beat / 2) * r)
            for i in range(int(0.04 * r)):
                if start + i < total:
                    out[start + i] += 0.08 * hat.next() * math.exp(-60.0 * i / r)
    return out


EFFECTS = {
    "LevelUp": level_up,
    "LevelFail": level_fail,
    "ButtonSound": button_sound,
    "RobotToCar": robot_to_car,
    "CarToRobot": car_to_robot,
    "RobotToFly": robot_to_fly,
    "FlyToRobot": fly_to_robot,
    "RightPunch": lambda: punch(220, 83),
    "LeftPunch": lambda: punch(190, 89),
    "Kick": kick,
    "Shoot": shoot,
    "Explosion": explosion,
    "Hit": hit,
    "LowHealth": low_health,
    "Jump": jump,
    "Swing": swing,
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.normpath(os.path.join(here, "..", "assets", "sounds"))
    os.makedirs(folder, exist_ok=True)
    for name, make in EFFECTS.items():
        print(write(folder, name, make()))
    print(write(folder, "Music", music(), rate=MUSIC_RATE, bits=8))


if __name__ == "__main__":
    main()
