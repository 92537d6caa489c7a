"""Synthetic guitar DI at 48 kHz: Karplus-Strong strings played as strummed chords, single-note
lines, arpeggios and palm-muted chugs, with varied picking strength, a pickup-like tone and a little
noise. Deterministic: every random choice comes from one generator with a fixed start value."""
import numpy as np
from scipy import signal

from common import SAMPLE_RATE

FS = SAMPLE_RATE
OPEN_STRINGS = [82.41, 110.0, 146.83, 196.0, 246.94, 329.63]  # E2 A2 D3 G3 B3 E4
DI_RNG_STATE = 20240611
REFERENCE_RNG_STATE = 777
CHORD_SHAPES = [  # frets per string, None = not played
    [0, 2, 2, 1, 0, 0], [None, 0, 2, 2, 2, 0], [3, 2, 0, 0, 0, 3], [None, 3, 2, 0, 1, 0],
    [None, None, 0, 2, 3, 2], [0, 2, 2, 0, 0, 0], [5, 7, 7, None, None, None], [3, 5, 5, None, None, None],
    [None, 5, 7, 7, None, None], [1, 3, 3, 2, 1, 1], [None, 3, 5, 5, 5, 3], [0, 0, 2, 2, None, None],
]


def pluck(freq, duration, strength, rng, mute=False, t60=None):
    """One Karplus-Strong note: a noise burst circulating in a delay loop with a two-tap damping
    filter. strength (0..1) darkens soft picks; mute damps hard like a palm on the bridge. t60
    (seconds) fixes the decay instead of drawing it, for notes that are held and ring on."""
    period = FS / freq
    n_del = int(np.floor(period))
    frac = period - n_del
    a = 1.0 - min(max(frac, 0.05), 0.95)  # tap weights set the fractional part of the loop delay
    if t60 is None:
        t60 = rng.uniform(0.12, 0.3) if mute else rng.uniform(1.5, 4.0) * (110.0 / freq) ** 0.3
    g = 10.0 ** (-3.0 / (t60 * freq))
    tail = 0.06 if mute else 0.25
    length = int((duration + tail) * FS)
    burst = rng.standard_normal(n_del)
    # Softer picks excite fewer harmonics; the pick position notches out a comb of them.
    cutoff = 1500.0 + 9000.0 * strength ** 1.5
    if mute:
        cutoff *= 0.4
    b, aa = signal.butter(1, min(cutoff, 0.45 * FS) / (FS / 2))
    burst = signal.lfilter(b, aa, burst)
    pick = max(1, int(n_del * rng.uniform(0.08, 0.3)))
    burst = burst - np.concatenate([np.zeros(pick), burst[:-pick]])
    burst -= burst.mean()
    y = np.zeros(length + n_del + 1)
    y[1:n_del + 1] = burst
    start = n_del + 1
    # Block-wise loop: each block of n_del samples only reads earlier blocks.
    pos = start
    while pos < y.size:
        end = min(pos + n_del, y.size)
        m = end - pos
        y[pos:end] = g * (a * y[pos - n_del:pos - n_del + m] + (1.0 - a) * y[pos - n_del - 1:pos - n_del - 1 + m])
        pos = end
    y = y[1:length + 1]
    # Fingers lift off at the end of the note: a short fade.
    fade = int(tail * FS)
    y[-fade:] *= np.linspace(1.0, 0.0, fade) ** 2
    peak = np.max(np.abs(y)) + 1e-12
    return y / peak * strength


def fret_freq(string, fret):
    return OPEN_STRINGS[string] * 2.0 ** (fret / 12.0)


def _place(buf, note, at):
    end = min(buf.size, at + note.size)
    if end > at:
        buf[at:end] += note[:end - at]


def section(kind, seconds, rng):
    """One few-second passage of a given playing style."""
    buf = np.zeros(int(seconds * FS))
    tempo = rng.uniform(80, 150)
    beat = 60.0 / tempo
    t = rng.uniform(0.0, 0.1)
    base_strength = rng.uniform(0.35, 1.0)
    while t < seconds - 0.1:
        if kind == "chords":
            shape = CHORD_SHAPES[rng.integers(len(CHORD_SHAPES))]
            offset = int(rng.integers(0, 5))
            dur = beat * rng.choice([0.5, 1.0, 2.0])
            down = rng.random() < 0.6
            strings = [s for s in range(6) if shape[s] is not None]
            if not down:
                strings = strings[::-1]
            spread = rng.uniform(0.004, 0.025)
            strength = base_strength * rng.uniform(0.5, 1.0)
            for i, s in enumerate(strings):
                f = fret_freq(s, shape[s] + offset)
                _place(buf, pluck(f, dur, strength * rng.uniform(0.7, 1.0), rng), int((t + i * spread) * FS))
            t += dur
        elif kind == "single":
            s = int(rng.integers(1, 6))
            fret = int(rng.integers(0, 16))
            dur = beat * rng.choice([0.25, 0.5, 0.5, 1.0, 1.5])
            strength = base_strength * rng.uniform(0.4, 1.0)
            _place(buf, pluck(fret_freq(s, fret), dur, strength, rng), int(t * FS))
            t += dur
        elif kind == "arpeggio":
            shape = CHORD_SHAPES[rng.integers(len(CHORD_SHAPES))]
            strings = [s for s in range(6) if shape[s] is not None]
            step = beat * 0.5
            for s in strings + strings[-2:0:-1]:
                if t > seconds - 0.1:
                    break
                strength = base_strength * rng.uniform(0.3, 0.8)
                _place(buf, pluck(fret_freq(s, shape[s]), step * 3, strength, rng), int(t * FS))
                t += step
        elif kind == "mute":
            s = int(rng.integers(0, 2))
            fret = int(rng.choice([0, 0, 0, 3, 5, 7]))
            dur = beat * rng.choice([0.25, 0.25, 0.5])
            strength = base_strength * rng.uniform(0.6, 1.0)
            note = pluck(fret_freq(s, fret), dur, strength, rng, mute=True)
            if rng.random() < 0.5:  # power chord: the fifth on the next string
                note = note + pluck(fret_freq(s + 1, fret + 2), dur, strength * 0.9, rng, mute=True)[:note.size]
            _place(buf, note, int(t * FS))
            t += dur
        elif kind == "rest":
            t = seconds
    return buf


def _pickup(x):
    """Magnetic pickup into a DI: a resonant peak near 3.5 kHz rolling off above, low cut at 40 Hz."""
    w0 = 2 * np.pi * 3500.0 / FS
    q = 1.4
    alpha = np.sin(w0) / (2 * q)
    b = np.array([(1 - np.cos(w0)) / 2, 1 - np.cos(w0), (1 - np.cos(w0)) / 2])
    a = np.array([1 + alpha, -2 * np.cos(w0), 1 - alpha])
    x = signal.lfilter(b / a[0], a / a[0], x)
    bh, ah = signal.butter(1, 40.0 / (FS / 2), "high")
    return signal.lfilter(bh, ah, x)


def render(plan, rng):
    """plan: list of (kind, seconds). Each passage peaks between -6 and -1 dBFS."""
    parts = []
    for kind, seconds in plan:
        p = _pickup(section(kind, seconds, rng))
        peak = np.max(np.abs(p))
        if peak > 0:
            p *= 10.0 ** (rng.uniform(-6.0, -1.0) / 20.0) / peak
        parts.append(p)
    x = np.concatenate(parts)
    # A little hiss and hum, as from a real pickup and cable.
    n = len(x)
    noise = rng.standard_normal(n) * 10 ** (-72 / 20)
    hum = 10 ** (-78 / 20) * np.sin(2 * np.pi * 50.0 * np.arange(n) / FS + rng.uniform(0, 6.28))
    return x + noise + hum


def training_di():
    """About 80 s of DI: 68 s for training, then a 12 s validation part that holds every style."""
    rng = np.random.default_rng(DI_RNG_STATE)
    kinds = ["chords", "single", "mute", "arpeggio", "chords", "single", "mute"]
    plan, total = [], 0.0
    while total < 66.0:
        kind = kinds[len(plan) % len(kinds)]
        sec = float(rng.uniform(3.0, 6.0))
        if rng.random() < 0.08:
            plan.append(("rest", 0.8))
            total += 0.8
        plan.append((kind, sec))
        total += sec
    train = render(plan, rng)[:int(68 * FS)]
    train = np.concatenate([train, np.zeros(int(68 * FS) - train.size)])
    val_plan = [("chords", 3.0), ("single", 3.0), ("mute", 2.5), ("arpeggio", 2.5), ("rest", 1.0)]
    val = render(val_plan, rng)[:int(12 * FS)]
    return train, val


def reference_input():
    """The fixed 4 s phrase (strummed chords and a single-note line) the metadata is measured with,
    normalised to a -3 dBFS peak."""
    rng = np.random.default_rng(REFERENCE_RNG_STATE)
    x = render([("chords", 2.0), ("single", 2.0)], rng)
    return x * (10 ** (-3 / 20) / np.max(np.abs(x)))


# --- Material beyond the strummed DI: held low notes, bends, leads, tones ---------------------------
# Used by the widened training part (wide_di) and, with its own generator, by the held-out test set
# (testset.py). Low strings come in three tunings: standard E, drop D and a seven-string's low B.
LOW_TUNINGS = {"E": 82.41, "D": 73.42, "B": 61.74}


def warp(note, ratio):
    """Reads a note at a time-varying speed: ratio(t) > 1 raises the pitch by that factor, as a
    bend or vibrato does. ratio has the note's length."""
    pos = np.cumsum(ratio) - ratio[0]
    pos = np.minimum(pos, note.size - 1)
    return np.interp(pos, np.arange(note.size), note)


def bend_curve(n, rng, start):
    """Pitch ratio for a bent or vibrato note of n samples: up a semitone or a whole tone over
    0.08-0.25 s from sample start, often released; or vibrato of 0.2-0.6 semitone at 4.5-6.5 Hz."""
    t = np.arange(n) / FS
    t0 = start / FS
    if rng.random() < 0.5:
        semis = float(rng.choice([1.0, 2.0, 2.0]))
        rise = rng.uniform(0.08, 0.25)
        up = np.clip((t - t0) / rise, 0.0, 1.0)
        curve = semis * (0.5 - 0.5 * np.cos(np.pi * up))
        if rng.random() < 0.5:  # release back down later in the note
            t1 = t0 + rise + rng.uniform(0.15, 0.5)
            down = np.clip((t - t1) / rise, 0.0, 1.0)
            curve *= 1.0 - (0.5 - 0.5 * np.cos(np.pi * down))
    else:
        depth = rng.uniform(0.2, 0.6)
        rate = rng.uniform(4.5, 6.5)
        onset = np.clip((t - t0) / 0.3, 0.0, 1.0)
        curve = depth * onset * np.sin(2 * np.pi * rate * np.maximum(t - t0, 0.0))
    return 2.0 ** (curve / 12.0)


def low_string(tuning, string):
    """Open frequency of string 0 (lowest) .. 2 in a tuning; drop D only lowers the sixth string."""
    root = LOW_TUNINGS[tuning]
    if tuning == "D":
        return [root, 110.0, 146.83][string]
    return root * 2.0 ** ([0, 5, 10][string] / 12.0)


def wide_section(kind, seconds, rng):
    """One passage of the wider material: 'held_low' (low notes left to ring, slow decay), 'power'
    (power chords on the low strings), 'bend' (bends and vibrato), 'lead' (fast single-note lines
    high on the neck) or 'chug' (palm-muted low riffs)."""
    buf = np.zeros(int(seconds * FS))
    tuning = str(rng.choice(list(LOW_TUNINGS)))
    beat = 60.0 / rng.uniform(80, 170)
    t = rng.uniform(0.0, 0.05)
    base = rng.uniform(0.5, 1.0)
    while t < seconds - 0.1:
        if kind == "held_low":
            s = int(rng.choice([0, 0, 0, 1]))
            fret = int(rng.choice([0, 0, 0, 1, 2, 3, 5]))
            dur = rng.uniform(1.2, 3.0)
            f = low_string(tuning, s) * 2.0 ** (fret / 12.0)
            note = pluck(f, dur, base * rng.uniform(0.7, 1.0), rng, t60=rng.uniform(5.0, 12.0))
            if rng.random() < 0.3:  # the octave rings with it
                note = note + 0.6 * pluck(2 * f, dur, base, rng, t60=rng.uniform(3.0, 8.0))[:note.size]
            _place(buf, note, int(t * FS))
            t += dur
        elif kind == "power":
            fret = int(rng.integers(0, 8))
            root = low_string(tuning, 0) * 2.0 ** (fret / 12.0)
            dur = beat * float(rng.choice([0.5, 1.0, 2.0, 4.0]))
            spread = rng.uniform(0.003, 0.015)
            strength = base * rng.uniform(0.6, 1.0)
            hold = float(rng.uniform(2.0, 6.0))
            for i, semis in enumerate([0, 7, 12]):
                note = pluck(root * 2.0 ** (semis / 12.0), dur, strength * rng.uniform(0.8, 1.0), rng, t60=hold)
                _place(buf, note, int((t + i * spread) * FS))
            t += dur
        elif kind == "bend":
            s = int(rng.integers(2, 6))
            f = fret_freq(s, int(rng.integers(5, 18)))
            dur = rng.uniform(0.6, 1.6)
            note = pluck(f, dur, base * rng.uniform(0.6, 1.0), rng, t60=rng.uniform(2.0, 5.0))
            note = warp(note, bend_curve(note.size, rng, int(rng.uniform(0.03, 0.2) * FS)))
            _place(buf, note, int(t * FS))
            t += dur
        elif kind == "lead":
            s = int(rng.integers(1, 6))
            fret = int(rng.integers(3, 22))
            dur = beat * float(rng.choice([0.25, 0.25, 0.5, 0.75]))
            legato = rng.random() < 0.3  # hammer-ons and pull-offs are softer than picked notes
            strength = base * (rng.uniform(0.3, 0.5) if legato else rng.uniform(0.6, 1.0))
            _place(buf, pluck(fret_freq(s, fret), dur, strength, rng), int(t * FS))
            t += dur
        elif kind == "chug":
            fret = int(rng.choice([0, 0, 0, 1, 3, 5]))
            root = low_string(tuning, 0) * 2.0 ** (fret / 12.0)
            dur = beat * float(rng.choice([0.25, 0.25, 0.5]))
            strength = base * rng.uniform(0.7, 1.0)
            note = pluck(root, dur, strength, rng, mute=True)
            if rng.random() < 0.6:
                note = note + pluck(root * 1.4983, dur, strength * 0.9, rng, mute=True)[:note.size]
            _place(buf, note, int(t * FS))
            t += dur
    return buf


def render_wide(plan, rng):
    """plan: list of (kind, seconds, peak dBFS) -> DI with the pickup tone, each passage scaled to
    its peak, with hiss and hum as in render()."""
    parts = []
    for kind, seconds, peak_db in plan:
        p = _pickup(wide_section(kind, seconds, rng))
        p *= 10.0 ** (peak_db / 20.0) / (np.max(np.abs(p)) + 1e-12)
        parts.append(p)
    x = np.concatenate(parts)
    n = len(x)
    noise = rng.standard_normal(n) * 10 ** (-72 / 20)
    hum = 10 ** (-78 / 20) * np.sin(2 * np.pi * 50.0 * np.arange(n) / FS + rng.uniform(0, 6.28))
    return x + noise + hum


def sine_tone(freq, seconds, peak_db, phase=0.0, fade=0.02):
    """A held sine with short raised-cosine fades, peaking at peak_db dBFS."""
    n = int(seconds * FS)
    y = 10.0 ** (peak_db / 20.0) * np.sin(2 * np.pi * freq * np.arange(n) / FS + phase)
    m = int(fade * FS)
    ramp = 0.5 - 0.5 * np.cos(np.pi * np.arange(m) / m)
    y[:m] *= ramp
    y[-m:] *= ramp[::-1]
    return y


def swelling_tone(rng, seconds):
    """Training tone: a random frequency (55-1100 Hz, log-uniform) whose peak level moves slowly
    between -26 and -2 dBFS, so the whole level range is seen on held sines."""
    freq = float(np.exp(rng.uniform(np.log(55.0), np.log(1100.0))))
    n = int(seconds * FS)
    lo, hi = sorted(rng.uniform(-26.0, -2.0, size=2))
    t = np.arange(n) / FS
    level_db = lo + (hi - lo) * (0.5 - 0.5 * np.cos(2 * np.pi * t / seconds * rng.uniform(0.5, 1.5)
                                                     + rng.uniform(0, 6.28)))
    y = 10.0 ** (level_db / 20.0) * np.sin(2 * np.pi * freq * t + rng.uniform(0, 6.28))
    m = int(0.02 * FS)
    ramp = 0.5 - 0.5 * np.cos(np.pi * np.arange(m) / m)
    y[:m] *= ramp
    y[-m:] *= ramp[::-1]
    return y


WIDE_RNG_STATE = 31337
WIDE_KINDS = ["held_low", "power", "bend", "lead", "chug"]


def wide_di(train_seconds=60.0, tone_seconds=30.0):
    """The wider training material from its own generator: (plucked, tones) for training, then
    (plucked, tones, tone bounds) for validation, every style and tunings E, D and B, passage peaks
    -14..-1 dBFS. The tones are separated by 0.15 s of silence so each starts from rest."""
    rng = np.random.default_rng(WIDE_RNG_STATE)

    def plucked(seconds):
        plan, total = [], 0.0
        while total < seconds:
            kind = WIDE_KINDS[len(plan) % len(WIDE_KINDS)]
            sec = float(rng.uniform(2.5, 5.0))
            plan.append((kind, sec, float(rng.uniform(-14.0, -1.0))))
            total += sec
        return render_wide(plan, rng)

    def tones(seconds):
        parts, bounds, pos = [], [], 0
        gap = np.zeros(int(0.15 * FS))
        while pos < seconds * FS:
            y = swelling_tone(rng, float(rng.uniform(0.8, 2.0)))
            parts += [gap, y]
            bounds.append((pos + gap.size, pos + gap.size + y.size))
            pos += gap.size + y.size
        return np.concatenate(parts), np.array(bounds)

    train_plucked = plucked(train_seconds)
    train_tones, _ = tones(tone_seconds)
    val_plucked = render_wide([(k, 2.0, p) for k, p in zip(WIDE_KINDS, [-12.0, -3.0, -6.0, -1.0, -2.0])], rng)
    val_tones, val_bounds = tones(8.0)
    return train_plucked, train_tones, val_plucked, val_tones, val_bounds
