"""The held-out test set: guitar material and held tones that the trainer never sees and that never
choose a checkpoint. It has its own random generator start value, distinct from the training DI's,
the widened training material's and the reference phrase's, and a fixed tone grid that the training
tones (random frequencies) do not reproduce.

Plucked categories (each one signal, played from silence, passages at -12, -6 and -1 dBFS peak):
  held_low  held notes left to ring on the low strings: seven-string B (61.7 Hz), drop D (73.4 Hz),
            low E (82.4 Hz) at -6/-1/-12/-3 dBFS
  power     power chords on the low strings
  bend      bends and vibrato
  lead      fast single-note lines high on the neck
  chug      palm-muted low riffs
Held tones: sines at 60, 82.41, 110, 220, 440 and 1000 Hz, each at -24, -12, -6 and -3 dBFS peak,
0.7 s long, each from silence."""
import numpy as np

import di

FS = di.FS
TEST_RNG_STATE = 86420
PLUCKED = ["held_low", "power", "bend", "lead", "chug"]
PASSAGE_PEAKS = [-12.0, -6.0, -1.0]
PASSAGE_SECONDS = 2.0
HELD_LOW_NOTES = [(61.74, -6.0), (73.42, -1.0), (82.41, -12.0), (82.41, -3.0)]
HELD_NOTE_SECONDS = 2.2
TONE_FREQS = [60.0, 82.41, 110.0, 220.0, 440.0, 1000.0]
TONE_PEAKS = [-24.0, -12.0, -6.0, -3.0]
TONE_SECONDS = 0.7
# The held low note whose harmonics are compared: low E at -3 dBFS.
LOW_NOTE = (82.41, -3.0)


def _held_low(rng):
    parts = []
    for freq, peak_db in HELD_LOW_NOTES:
        note = di.pluck(freq, HELD_NOTE_SECONDS, rng.uniform(0.8, 1.0), rng, t60=rng.uniform(6.0, 12.0))
        p = di._pickup(note)
        parts.append(p * 10.0 ** (peak_db / 20.0) / np.max(np.abs(p)))
    x = np.concatenate(parts)
    return x + rng.standard_normal(x.size) * 10 ** (-72 / 20)


def plucked_categories():
    """{category: signal}, in PLUCKED order; deterministic."""
    rng = np.random.default_rng(TEST_RNG_STATE)
    out = {"held_low": _held_low(rng)}
    for kind in PLUCKED[1:]:
        out[kind] = di.render_wide([(kind, PASSAGE_SECONDS, p) for p in PASSAGE_PEAKS], rng)
    return out


def held_tones():
    """[(freq, peak dBFS, signal)] over the tone grid; the phases come from the test generator."""
    rng = np.random.default_rng([TEST_RNG_STATE, 1])
    return [(f, p, di.sine_tone(f, TONE_SECONDS, p, phase=rng.uniform(0, 2 * np.pi)))
            for f in TONE_FREQS for p in TONE_PEAKS]
