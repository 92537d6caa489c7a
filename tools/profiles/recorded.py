#!/usr/bin/python3
"""Held-out recorded guitar: short riffs played through the General MIDI soundfont's sampled
electric guitars with fluidsynth (reverb and chorus off), so the test material has real string,
pickup and pick sounds rather than our own plucked-string model. Also the band-energy measure used
to compare its spectrum with other guitar material.

    /usr/bin/python3 tools/profiles/recorded.py   prints each category's band shares"""
import hashlib
import os
import shutil
import struct
import subprocess
import tempfile
import warnings
from collections import OrderedDict, namedtuple

import numpy as np
from scipy.io import wavfile

from common import SAMPLE_RATE, WORK_DIR

FS = SAMPLE_RATE
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
PACKAGES = "fluidsynth fluid-soundfont-gm"
JAZZ, CLEAN, MUTED = 26, 27, 28  # GM programs, 0-based
PEAKS = [-12.0, -6.0, -1.0]
BANDS = [(20.0, 500.0), (500.0, 1000.0), (1000.0, 4000.0), (4000.0, None)]
TICKS_PER_SECOND = 1920  # 960 per quarter at the default 120 bpm
BEND_RANGE = 2  # semitones, set by RPN 0

Note = namedtuple("Note", "note start length velocity bend vibrato", defaults=(0.0, 0.0))


def _vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def midi_file(events):
    """A format-0 Standard MIDI File from [(seconds, status and data bytes)], channel 0."""
    track = bytearray(b"\x00\xff\x51\x03\x07\xa1\x20")  # 500000 us per quarter
    now = 0
    # Stable sort by time; at equal times note-offs go first so a repeated key is not cut.
    for t, msg in sorted(events, key=lambda e: (e[0], 0 if (e[1][0] & 0xF0) == 0x80 else 1)):
        tick = int(round(t * TICKS_PER_SECOND))
        track += _vlq(tick - now) + bytes(msg)
        now = tick
    track += b"\x00\xff\x2f\x00"
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS_PER_SECOND // 2)
            + b"MTrk" + struct.pack(">I", len(track)) + bytes(track))


def _bend(t, semitones):
    value = int(round(8192 + semitones / BEND_RANGE * 8192))
    value = min(max(value, 0), 16383)
    return (t, (0xE0, value & 0x7F, value >> 7))


def note_events(notes, program):
    """Setup (dry, centred, full volume, bend range), program change and the notes' MIDI events.
    A bend rises over 120 ms from 80 ms into the note and holds; vibrato (semitones, 5.5 Hz) sits
    on top of it from 200 ms in. Bends are channel-wide: meant for single-note lines."""
    ev = [(0.0, (0xB0, c, v)) for c, v in ((91, 0), (93, 0), (10, 64), (7, 127), (101, 0), (100, 0),
                                              (6, BEND_RANGE), (38, 0), (101, 127), (100, 127))]
    ev += [(0.0, (0xC0, program)), _bend(0.0, 0.0)]
    lead_in = 0.1  # room for the setup before the first note
    for i, n in enumerate(notes):
        start = lead_in + n.start
        later = [m.start for m in notes[i + 1:] if m.note == n.note and m.start > n.start]
        length = min([n.length] + [s - n.start - 0.002 for s in later])  # one voice per key
        ev += [(start, (0x90, n.note, n.velocity)), (start + length, (0x80, n.note, 0))]
        if n.bend or n.vibrato:
            for t in np.arange(0.0, length, 0.005):
                up = n.bend * min(max((t - 0.08) / 0.12, 0.0), 1.0)
                wobble = n.vibrato * np.sin(2 * np.pi * 5.5 * (t - 0.2)) if t > 0.2 else 0.0
                ev.append(_bend(start + t, up + wobble))
            ev.append(_bend(start + length, 0.0))
    end = max(t for t, _ in ev)
    return ev + [(end + 1.5, (0xB0, 7, 127))]  # keeps the file running while the last notes release


def _check_tools():
    if shutil.which("fluidsynth") is None or not os.path.exists(SOUNDFONT):
        raise RuntimeError("recorded guitar needs fluidsynth and %s: apt-get install -y %s" % (SOUNDFONT, PACKAGES))


def render(events_or_notes, program):
    """Mono float64 at 48 kHz: from 10 ms before the first sample above -60 dBFS to 50 ms after
    the last. Takes Note lists or raw (seconds, bytes) events (which then carry their own setup)."""
    _check_tools()
    items = list(events_or_notes)
    events = note_events(items, program) if items and isinstance(items[0], Note) else items
    with tempfile.TemporaryDirectory() as tmp:
        mid, wav = os.path.join(tmp, "riff.mid"), os.path.join(tmp, "out.wav")
        with open(mid, "wb") as f:
            f.write(midi_file(events))
        subprocess.run(["fluidsynth", "-ni", "-q", "-F", wav, "-T", "wav", "-O", "float", "-r", str(FS),
                        "-o", "synth.reverb.active=0", "-o", "synth.chorus.active=0", "-g", "0.5",
                        SOUNDFONT, mid], check=True, stdin=subprocess.DEVNULL, capture_output=True)
        with warnings.catch_warnings():  # the float WAV carries a chunk scipy skips
            warnings.simplefilter("ignore", wavfile.WavFileWarning)
            rate, data = wavfile.read(wav)
    if rate != FS:
        raise RuntimeError("fluidsynth wrote %d Hz, not %d" % (rate, FS))
    x = data.astype(np.float64)
    x = x.mean(axis=1) if x.ndim == 2 else x
    loud = np.flatnonzero(np.abs(x) > 10 ** (-60 / 20))
    if loud.size == 0:
        raise RuntimeError("fluidsynth rendered silence")
    return x[max(0, loud[0] - int(0.010 * FS)):loud[-1] + int(0.050 * FS)]


def _strum(shape, start, length, velocity, gaps, up=False):
    order = list(reversed(shape)) if up else shape
    return [Note(n, start + sum(gaps[:i]), length - sum(gaps[:i]), velocity - 4 * i) for i, n in enumerate(order)]


def _riffs():
    """{category: (program, notes)}, fixed; times in seconds."""
    low = [(40, 0.0, 1.6, 100), (45, 1.6, 1.6, 90), (43, 3.2, 0.8, 96), (41, 4.0, 0.8, 84), (40, 4.8, 1.8, 112)]
    power = []
    for i, (root, t, d, v) in enumerate([(40, 0.0, 1.0, 105), (43, 1.0, 0.5, 100), (42, 1.5, 0.5, 95),
                                         (41, 2.0, 1.0, 110), (40, 3.0, 0.25, 90), (40, 3.25, 0.25, 90),
                                         (43, 3.5, 0.5, 100), (40, 4.0, 1.6, 115)]):
        power += [Note(n, t + 0.005 * k, d - 0.005 * k, v - 3 * k) for k, n in enumerate((root, root + 7, root + 12))]
    shapes = {"E": [40, 47, 52, 56, 59, 64], "A": [40, 45, 52, 57, 61, 64], "D": [42, 45, 50, 57, 62, 66],
              "G": [43, 47, 50, 55, 59, 67], "C": [40, 48, 52, 55, 60, 64]}
    gaps = [0.008, 0.011, 0.015, 0.009, 0.013, 0.010, 0.012, 0.014]
    chords = []
    for i, (name, t, d, v, up) in enumerate([("E", 0.0, 1.0, 100, False), ("E", 1.0, 0.5, 80, True),
                                             ("A", 1.5, 1.0, 96, False), ("D", 2.5, 1.0, 92, False),
                                             ("D", 3.5, 0.5, 76, True), ("G", 4.0, 1.0, 100, False),
                                             ("C", 5.0, 0.5, 90, False), ("C", 5.5, 0.5, 74, True),
                                             ("E", 6.0, 1.6, 108, False)]):
        chords += _strum(shapes[name], t, d, v, gaps[i % 3:i % 3 + 5], up)
    chugs = [Note(40 if i % 8 not in (6, 7) else 45, i * 0.125, (0.08, 0.12, 0.15, 0.10)[i % 4],
                  (118, 92, 104, 96, 112, 90, 108, 100)[i % 8]) for i in range(40)]
    leads = [Note(*n) for n in [(64, 0.0, 0.3, 100), (67, 0.3, 0.3, 96), (69, 0.6, 0.9, 110, 2.0, 0.15),
                                (72, 1.5, 0.25, 98), (71, 1.75, 0.25, 92), (69, 2.0, 0.5, 100, 0.0, 0.2),
                                (74, 2.5, 0.3, 104), (72, 2.8, 1.0, 112, 1.0, 0.25), (76, 3.8, 0.3, 106),
                                (74, 4.1, 0.3, 98), (71, 4.4, 0.3, 94), (69, 4.7, 1.3, 108, 0.0, 0.3)]]
    picks = []
    for bar, shape in enumerate([[45, 52, 57, 60, 64], [48, 52, 55, 60, 64], [40, 47, 52, 55, 59], [43, 50, 55, 59, 62]]):
        for k, idx in enumerate([0, 2, 3, 4, 1, 3, 2, 4]):
            t = bar * 1.6 + k * 0.2
            picks.append(Note(shape[idx], t, 1.6 - k * 0.2 + 0.4, (58, 42, 48, 54, 46, 50, 44, 52)[k]))
    return OrderedDict([("low_notes", (CLEAN, [Note(*n) for n in low])), ("power_chords", (CLEAN, power)),
                        ("open_chords", (CLEAN, chords)), ("palm_mutes", (MUTED, chugs)),
                        ("leads", (CLEAN, leads)), ("fingerpicking", (JAZZ, picks))])


def recorded_categories():
    """{category: [(peak dBFS, signal)] for PEAKS}, in a fixed order; rendered once, then read
    from a cache keyed by the riffs and the soundfont."""
    riffs = _riffs()
    key = hashlib.sha1(repr((riffs, PEAKS, os.path.getsize(SOUNDFONT) if os.path.exists(SOUNDFONT) else 0))
                       .encode()).hexdigest()[:12]
    path = os.path.join(WORK_DIR, "recorded_%s.npz" % key)
    if os.path.exists(path):
        with np.load(path) as cached:
            return OrderedDict((name, [(p, cached[name] * 10 ** (p / 20)) for p in PEAKS]) for name in riffs)
    unit = OrderedDict()
    for name, (program, notes) in riffs.items():
        x = render(notes, program)
        unit[name] = x / np.max(np.abs(x))
    os.makedirs(WORK_DIR, exist_ok=True)
    np.savez(path, **unit)
    return OrderedDict((name, [(p, x * 10 ** (p / 20)) for p in PEAKS]) for name, x in unit.items())


def _power(x, fs):
    spectrum = np.abs(np.fft.rfft(x)) ** 2
    f = np.fft.rfftfreq(x.size, 1.0 / fs)
    keep = f >= 20.0
    return f[keep], spectrum[keep]


def band_shares(x, fs=FS):
    """Shares of the energy above 20 Hz below 500 Hz, 500 Hz-1 kHz, 1-4 kHz and above 4 kHz."""
    f, p = _power(x, fs)
    shares = np.array([np.sum(p[(f >= lo) & (f < (hi or np.inf))]) for lo, hi in BANDS])
    return shares / np.sum(shares)


def centroid(x, fs=FS):
    f, p = _power(x, fs)
    return float(np.sum(f * p) / np.sum(p))


def main():
    import time
    start = time.time()
    cats = recorded_categories()
    print("categories ready in %.1f s" % (time.time() - start))
    riffs = _riffs()
    print("%-14s %4s %6s %8s %8s %8s %7s %9s" % ("category", "prog", "secs", "<500", "500-1k", "1k-4k", ">4k",
                                                 "centroid"))
    rows = [(name, riffs[name][0], dict(levels)[-6.0]) for name, levels in cats.items()]
    clean = np.concatenate([x for _, prog, x in rows if prog == CLEAN])
    for name, prog, x in rows + [("clean pooled", CLEAN, clean)]:
        s = 100 * band_shares(x)
        print("%-14s %4d %6.2f %7.1f%% %7.1f%% %7.1f%% %6.2f%% %6.0f Hz"
              % (name, prog, x.size / FS, s[0], s[1], s[2], s[3], centroid(x)))


if __name__ == "__main__":
    main()
