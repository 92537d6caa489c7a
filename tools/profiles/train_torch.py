#!/usr/bin/python3
"""The PyTorch training step the first built-in profiles were made with (ProfileNet, its segment
and log-spectral losses, Adam's rates, batches of four 32768-sample segments of di.py's material).
tools/profiles/train.py now trains with our own capture trainer; the capture trainer's benchmarks
(bench/capture_step_ratio.sh, bench/capture_quality.py) measure against this step."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import RECEPTIVE_FIELD, SAMPLE_RATE, WORK_DIR, require_packages  # noqa: E402

require_packages(("numpy", "scipy", "torch"))
import numpy as np  # noqa: E402
import torch  # noqa: E402

import di  # noqa: E402
from model import esr, run_model  # noqa: E402,F401  (the benchmarks read them here)

SEGMENT = 32768
BATCH = 4
LR_START, LR_END = 1e-2, 1e-3
TRAINING_RNG_STATE = 4321
# Each batch: strummed DI, wider material, held tones twice.
BATCH_SOURCES = ("strummed", "wide", "tones", "tones")
# On held tones, ESR hardly sees a harmonic 30 dB down (it adds 0.001), yet that is what the ear
# hears on a held low note. The tone segments also get a log-spectral term: the mean absolute
# difference of log10 STFT magnitudes below 4 kHz, floored at the magnitude of a -80 dBFS sine.
STFT_SIZE, STFT_HOP = 4096, 1024
SPECTRAL_FLOOR = 1e-4 * STFT_SIZE / 4  # a Hann window's gain on a sine of amplitude 1e-4
SPECTRAL_BINS = int(4000 * STFT_SIZE / SAMPLE_RATE)
DEFAULT_SPECTRAL_WEIGHT = 0.3
# Per-segment ESR, with the target's energy floored at -40 dBFS RMS so that near-silent segments
# (a rest in the DI) cannot dominate the loss: at -60 dBFS, a few 1e-3 of offset or hiss in the
# model's output on a rest made a loss of 1-40 and threw the weights off.
ENERGY_FLOOR = 10 ** (-40 / 10)


def dataset():
    """(train input, train target, validation input with context, validation target) as float32."""
    path = os.path.join(WORK_DIR, "di.npz")
    if os.path.exists(path):
        d = np.load(path)
        return d["train"], d["val"]
    train, val = di.training_di()
    os.makedirs(WORK_DIR, exist_ok=True)
    np.savez(path, train=train, val=val)
    return train, val


def wide_dataset():
    """di.wide_di() as a dict, cached in work/wide.npz."""
    path = os.path.join(WORK_DIR, "wide.npz")
    if os.path.exists(path):
        return dict(np.load(path))
    tp, tt, vp, vt, vb = di.wide_di()
    d = {"train_plucked": tp, "train_tones": tt, "val_plucked": vp, "val_tones": vt, "val_bounds": vb}
    os.makedirs(WORK_DIR, exist_ok=True)
    np.savez(path, **d)
    return d



def segment_loss(pred, target):
    err = torch.sum((pred - target) ** 2, dim=1)
    energy = torch.sum(target ** 2, dim=1) + ENERGY_FLOOR * target.shape[1]
    return torch.mean(err / energy)


def spectral_loss(pred, target):
    win = torch.hann_window(STFT_SIZE)

    def logmag(y):
        s = torch.stft(y, STFT_SIZE, STFT_HOP, window=win, center=False, return_complex=True)
        return torch.log10(torch.abs(s[:, :SPECTRAL_BINS]) + SPECTRAL_FLOOR)

    return torch.mean(torch.abs(logmag(pred) - logmag(target)))
