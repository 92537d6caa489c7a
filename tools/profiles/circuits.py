"""Twenty reference pedal circuits at 48 kHz. Each is a chain: pre-filter, gain, a memoryless
nonlinearity, post-filter (some add a clean blend or a second stage). The drive of each circuit is
set so that it reaches its intended "gain" figure on the reference phrase, and its output volume so
that it reaches its intended loudness, just as a builder would set the trimmers on the bench."""
import functools

import numpy as np
from scipy import signal

from common import SAMPLE_RATE

FS = SAMPLE_RATE
GAIN_STEP_DB = 18.0  # the level step the gain figure is measured over


# --- filters (RBJ biquads and Butterworth sections, all causal IIR) ------------------------------

def _biquad(b, a):
    return (np.asarray(b) / a[0], np.asarray(a) / a[0])


def peak(f, gain_db, q):
    A = 10 ** (gain_db / 40)
    w = 2 * np.pi * f / FS
    al = np.sin(w) / (2 * q)
    return _biquad([1 + al * A, -2 * np.cos(w), 1 - al * A], [1 + al / A, -2 * np.cos(w), 1 - al / A])


def shelf(f, gain_db, kind, s=0.8):
    A = 10 ** (gain_db / 40)
    w = 2 * np.pi * f / FS
    al = np.sin(w) / 2 * np.sqrt((A + 1 / A) * (1 / s - 1) + 2)
    c = np.cos(w)
    sq = 2 * np.sqrt(A) * al
    if kind == "low":
        b = [A * ((A + 1) - (A - 1) * c + sq), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - sq)]
        a = [(A + 1) + (A - 1) * c + sq, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - sq]
    else:
        b = [A * ((A + 1) + (A - 1) * c + sq), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - sq)]
        a = [(A + 1) - (A - 1) * c + sq, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - sq]
    return _biquad(b, a)


def hp(f, order=1):
    return signal.butter(order, f / (FS / 2), "high")


def lp(f, order=1):
    return signal.butter(order, f / (FS / 2), "low")


def chain(x, *filters):
    for b, a in filters:
        x = signal.lfilter(b, a, x)
    return x


# --- nonlinearities ------------------------------------------------------------------------------

def soft(x):
    return np.tanh(x)


def asym(x, neg=0.55):
    """Diodes of different drop in the two directions: the negative half clips earlier and softer."""
    return np.where(x >= 0, np.tanh(x), neg * np.tanh(x / neg))


def hard(x, p=8.0):
    """Close to a hard clip at +-1, with a smooth but sharp knee."""
    return x / (1.0 + np.abs(x) ** p) ** (1.0 / p)


def biased(x, bias):
    """A transistor biased off centre: asymmetric saturation with even harmonics, zero at rest."""
    return np.tanh(x + bias) - np.tanh(bias)


def log_comp(x):
    """Logarithmic, diode-ladder-like compression: the level barely rises with harder picking."""
    return np.arcsinh(4.0 * x) / np.arcsinh(4.0)


# --- the circuits ------------------------------------------------------------------------------
# Each entry: description, intended gain figure, intended loudness (dB), and the circuit as a
# function of (input, drive).

def _boost(x, g):
    return chain(soft(g * chain(x, hp(30))) / 1.0, lp(12000))


def _clssc(x, g):
    pre = chain(x, hp(200), peak(800, 9, 0.7))
    return chain(soft(g * pre), lp(4000), peak(900, 3, 0.8))


def _drive(x, g):
    pre = chain(x, hp(120), peak(700, 3, 0.8))
    return chain(asym(g * pre, 0.8), lp(5000), shelf(3000, -3, "high"))


def _duel(x, g):
    bright = hard(g * chain(x, hp(800)), 4.0)
    dark = chain(x, lp(1000))
    return chain(0.55 * bright + 0.45 * dark, lp(6000))


def _fatty(x, g):
    pre = chain(x, hp(40), shelf(150, 8, "low"))
    return chain(soft(g * pre), shelf(120, 4, "low"), lp(4000))


def _full(x, g):
    return chain(hard(g * chain(x, hp(40)), 2.5), lp(7000))


def _glass(x, g):
    pre = chain(x, hp(60), shelf(2500, 6, "high"))
    return chain(soft(g * pre), shelf(4000, 3, "high"), lp(14000))


def _gnar(x, g):
    pre = chain(x, hp(150, 2), peak(1000, 6, 0.7))
    stage = chain(soft(g * pre), lp(6000))
    return chain(soft(3.0 * stage), lp(5000), peak(600, -4, 0.8))


def _gray(x, g):
    return chain(0.6 * x + 0.4 * soft(g * chain(x, hp(100))), lp(15000))


def _green(x, g):
    clipped = asym(g * chain(x, hp(720)), 0.6)
    return chain(x + clipped, lp(2500), peak(1000, 2, 0.7))


def _hamrd(x, g):
    pre = chain(x, hp(100))
    return chain(hard(g * pre, 8.0), peak(700, -8, 0.7), lp(6000))


def _kent(x, g):
    pre = chain(x, hp(80), peak(1200, 3, 0.7))
    return chain(biased(g * pre, 0.35), lp(5000), shelf(150, 2, "low"))


def _line(x, g):
    return chain(soft(g * chain(x, hp(20))), lp(18000))


def _love(x, g):
    pre = chain(x, hp(100))
    return chain(hard(biased(g * pre, 0.5) * 1.5, 6.0), lp(2800), shelf(150, 3, "low"))


def _mod(x, g):
    clipped = asym(g * chain(x, hp(300)), 0.75)
    return chain(0.6 * x + clipped, lp(4000))


def _prec(x, g):
    pre = chain(x, hp(400, 2), peak(1500, 4, 0.9))
    return chain(hard(g * pre, 4.0), lp(6500, 2), hp(80))


def _push(x, g):
    pre = chain(x, hp(150), peak(1000, 10, 0.8))
    return chain(soft(g * pre), lp(8000))


def _screm(x, g):
    pre = chain(x, hp(600), peak(1800, 4, 0.8))
    return chain(asym(g * pre, 0.7), lp(3000))


def _sing(x, g):
    pre = chain(x, hp(200), peak(1000, 4, 0.8))
    return chain(log_comp(g * pre), lp(4500), peak(2500, 3, 1.0))


def _spark(x, g):
    pre = chain(x, hp(60), shelf(3000, 9, "high"))
    return chain(soft(g * pre), lp(16000))


CIRCUITS = {
    "BOOST": ("Clean boost: flat and clean at playing level, only the hardest picks round off.", 0.16, -17.0, _boost),
    "CLSSC": ("Classic mid-hump overdrive: 800 Hz push before a soft symmetric clip, smooth treble roll-off.",
              0.48, -19.5, _clssc),
    "DRIVE": ("All-round amp-like overdrive: gentle mid lift, mildly asymmetric soft clip, tamed highs.",
              0.55, -19.0, _drive),
    "DUEL": ("Two voices side by side: a bright, hard-clipped path and a dark clean one, summed.",
             0.68, -20.5, _duel),
    "FATTY": ("Bass-heavy drive: big low shelf into the clipper and after it, dark top.", 0.58, -18.5, _fatty),
    "FULL": ("Full-range overdrive: flat input, rounded-hard symmetric clip, open top end.", 0.44, -19.8, _full),
    "GLASS": ("Bright low gain: treble shelf before and after a light soft clip.", 0.24, -21.5, _glass),
    "GNAR": ("High-gain two-stage distortion: tight low end, mid push, slightly scooped output.",
             0.81, -22.5, _gnar),
    "GRAY": ("Transparent low gain: 60% clean blended with a softly driven path.", 0.28, -20.0, _gray),
    "GREEN": ("Green screamer type: low end kept clean, 720 Hz-up clipped asymmetrically and added back, "
              "dark tone.", 0.52, -21.0, _green),
    "HAMRD": ("Hard clipping with scooped mids: near-square clip, -8 dB at 700 Hz.", 0.72, -23.0, _hamrd),
    "KENT": ("Bluesy amp-like breakup: off-centre bias gives even harmonics, warm lows, soft highs.",
             0.40, -20.8, _kent),
    "LINE": ("Near-clean line driver: flat 20 Hz-18 kHz, clean except for a soft rounding of the hardest picks.",
             0.12, -18.0, _line),
    "LOVE": ("Fuzz: biased transistor into a hard clip, thick lows, 2.8 kHz roll-off.", 0.82, -24.0, _love),
    "MOD": ("Modded screamer: fuller bass into the clipper, wider asymmetric clip, blended with dry.",
            0.62, -21.8, _mod),
    "PREC": ("Precision tight drive: steep 400 Hz low cut and presence before a firm clip, steep top cut.",
             0.66, -22.0, _prec),
    "PUSH": ("Mid booster: +10 dB at 1 kHz into a mild soft clip.", 0.34, -17.6, _push),
    "SCREM": ("High-gain screamer: 600 Hz-up into an asymmetric clipper, dark 3 kHz top.", 0.79, -23.5, _screm),
    "SING": ("Compressed singing lead: logarithmic clipper that sustains, mid and presence lift.",
             0.76, -22.8, _sing),
    "SPARK": ("Treble sparkle booster: +9 dB shelf above 3 kHz, light saturation.", 0.20, -16.9, _spark),
}


def level_db(y):
    return 10.0 * np.log10(np.mean(np.asarray(y, dtype=np.float64) ** 2) + 1e-30)


def gain_figure(process, ref):
    """How hard a profile drives, 0..1: one minus the slope of output level against input level,
    measured on the reference phrase and on the same phrase 18 dB quieter. A clean device scores 0;
    one whose output hardly changes with picking strength scores near 1."""
    loud = level_db(process(ref))
    quiet = level_db(process(ref * 10 ** (-GAIN_STEP_DB / 20)))
    return float(np.clip(1.0 - (loud - quiet) / GAIN_STEP_DB, 0.0, 1.0))


@functools.lru_cache(maxsize=None)
def calibrated(name):
    """(drive, volume) for a circuit: drive by bisection on the gain figure, then the volume that
    gives the intended loudness on the reference phrase."""
    from di import reference_input
    ref = reference_input()
    _, target_gain, target_loudness, fn = CIRCUITS[name]
    lo, hi = np.log(0.05), np.log(5000.0)
    for _ in range(40):
        mid = 0.5 * (lo + hi)
        if gain_figure(lambda x: fn(x, np.exp(mid)), ref) < target_gain:
            lo = mid
        else:
            hi = mid
    drive = float(np.exp(0.5 * (lo + hi)))
    volume = 10 ** ((target_loudness - level_db(fn(ref, drive))) / 20)
    return drive, float(volume)


def reference_circuit(name):
    """The calibrated circuit as a function of the input signal."""
    drive, volume = calibrated(name)
    fn = CIRCUITS[name][3]
    return lambda x: volume * fn(np.asarray(x, dtype=np.float64), drive)
