#!/usr/bin/python3
"""Writes tools/profiles/REPORT.md and one plot per profile (plots/<NAME>.png) from the committed
model files and the training statistics in work/.

    /usr/bin/python3 tools/profiles/report.py"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import (HERE, PLOT_DIR, PROFILE_NAMES, RESOURCES_DIR, SAMPLE_RATE, WORK_DIR,  # noqa: E402
                    require_packages)

require_packages()
import matplotlib  # noqa: E402

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import torch  # noqa: E402
from scipy import signal  # noqa: E402

import circuits  # noqa: E402
from model import ProfileNet, read_model_weights  # noqa: E402
from train import run_model  # noqa: E402

FS = SAMPLE_RATE


def load_net(name):
    w, _ = read_model_weights(os.path.join(RESOURCES_DIR, name + ".nam"))
    net = ProfileNet(w[-1]).double()
    net.load_flat_weights(w)
    return net.double()


def plot(name, net, ref_fn, path):
    model_fn = lambda x: run_model(net, x, torch.float64)  # noqa: E731
    # Transfer curve: the last cycle of a 440 Hz sine peaking at -6 dBFS, a held note of the kind a
    # guitar gives. Filters before the clipper open it into a loop.
    f0 = 440.0
    n = int(0.3 * FS)
    t = np.arange(n) / FS
    sine = 10 ** (-6 / 20) * np.sin(2 * np.pi * f0 * t)
    period = int(round(FS / f0))
    ym, yr = model_fn(sine)[-period:], ref_fn(sine)[-period:]
    # Frequency response at a low level: cross-spectrum estimate with white noise at -30 dBFS RMS.
    noise = np.random.default_rng(11).standard_normal(4 * FS) * 10 ** (-30 / 20)
    f, pxx = signal.welch(noise, FS, nperseg=4096)

    def response(y):
        _, pxy = signal.csd(noise, y, FS, nperseg=4096)
        return 20 * np.log10(np.abs(pxy / pxx) + 1e-12)

    hm, hr = response(model_fn(noise)), response(ref_fn(noise))

    fig, ax = plt.subplots(1, 2, figsize=(7.2, 2.7), dpi=90)
    ax[0].plot(sine[-period:], yr, color="0.55", lw=3.0, label="circuit")
    ax[0].plot(sine[-period:], ym, color="#c2185b", lw=1.2, label="model")
    ax[0].set_xlabel("input")
    ax[0].set_ylabel("output")
    ax[0].set_title(name + ": 440 Hz sine, -6 dBFS", fontsize=9)
    ax[0].legend(fontsize=7, loc="upper left")
    ax[0].grid(alpha=0.3)
    sel = (f >= 20) & (f <= 20000)
    ax[1].semilogx(f[sel], hr[sel], color="0.55", lw=3.0, label="circuit")
    ax[1].semilogx(f[sel], hm[sel], color="#c2185b", lw=1.2, label="model")
    ax[1].set_xlabel("Hz")
    ax[1].set_ylabel("dB")
    ax[1].set_title("response to noise at -30 dBFS", fontsize=9)
    ax[1].grid(alpha=0.3, which="both")
    for a in ax:
        a.tick_params(labelsize=7)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def main():
    os.makedirs(PLOT_DIR, exist_ok=True)
    torch.set_num_threads(1)
    rows, esrs, cpu = [], [], 0.0
    for name in PROFILE_NAMES:
        stats_path = os.path.join(WORK_DIR, name + ".stats.json")
        if not os.path.exists(os.path.join(RESOURCES_DIR, name + ".nam")) or not os.path.exists(stats_path):
            rows.append(f"| {name} | {circuits.CIRCUITS[name][0]} | not trained | | | | |")
            continue
        with open(stats_path) as f:
            s = json.load(f)
        plot(name, load_net(name), circuits.reference_circuit(name), os.path.join(PLOT_DIR, name + ".png"))
        esrs.append(s["val_esr"])
        cpu += s["cpu_seconds"]
        rows.append(f"| {name} | {s['description']} | {s['val_esr']:.4f} | {s['loudness']:.2f} | "
                    f"{s['gain']:.3f} | {s['cpu_seconds']:.0f} | ![{name}](plots/{name}.png) |")
    summary = (f"{len(esrs)} of 20 trained; validation ESR median {np.median(esrs):.4f}, "
               f"worst {np.max(esrs):.4f}; training CPU time {cpu / 60:.1f} min in total." if esrs else "")
    with open(os.path.join(HERE, "REPORT.md"), "w") as f:
        f.write(TEMPLATE.format(summary=summary, rows="\n".join(rows)))


TEMPLATE = """# Built-in profiles

Each profile is a small WaveNet (1871 weights, receptive field 6347 samples) trained on one of the
reference circuits in `circuits.py` with synthetic guitar DI from `di.py`. {summary}

| profile | circuit | validation ESR | loudness (dB) | gain | training CPU s | model vs circuit |
|---|---|---|---|---|---|---|
{rows}

Plots: left, one cycle of a 440 Hz sine at -6 dBFS peak, output against input (filters before the
clipper open the curve into a loop); right, the response to white noise at -30 dBFS RMS estimated by
cross-spectrum. Grey is the reference circuit, magenta the exported model run from its file.

## Figures

- **Validation ESR**: sum of squared error over sum of squared target, on the 12 s validation part
  of the DI (never trained on), computed with the exported float32 weights run in float64.
- **loudness**: the model's output level, 10 log10 of the mean square in dBFS, for the fixed reference
  phrase of `di.reference_input()` (4 s of strummed chords and a single-note line from the same string
  synthesiser, its own random generator start value, scaled to a -3 dBFS peak; its own level is
  -20.9 dBFS). Each circuit's output volume is set so that the circuit hits its intended loudness;
  the figure in the file is measured on the trained model.
- **gain**: how hard the profile drives, from 0 (clean) to 1: one minus the slope of output level
  against input level, measured with the reference phrase and the same phrase 18 dB quieter,
  `1 - (L(ref) - L(ref - 18 dB)) / 18`, clipped to 0..1. Each circuit's drive is set by bisection to
  reach its intended figure; the file carries the figure measured on the trained model.
- **head_scale**: fixed per profile, not trained: the intended loudness mapped linearly from
  -24.61..-16.44 dB onto 0.00396..0.00971. A learned output gain is folded into the head weights on
  export, so the file's head_scale (config and last weight) is this value exactly.

## Training

DI: about 80 s of Karplus-Strong strings at 48 kHz (strummed chords, single notes, arpeggios, palm
mutes, varied picking strength, passages peaking between -6 and -1 dBFS, a resonant pickup tone, hiss
at -72 dBFS and hum at -78 dBFS), from a fixed random generator start value: the first 68 s train,
the last 12 s validate. Loss: ESR over a batch of 4 segments of 32768 samples (26422 predicted
samples each). Adam, learning rate decaying exponentially from 1e-2 to 1e-3 over the CPU-time
budget, head weights initialised at a tenth of the usual scale. One thread, budget counted in CPU
seconds (`time.process_time`); the weights with the best validation ESR are kept. A continuation
(`--more`) goes on from the kept weights at 1e-3 decaying to 2e-4 and validates a running average of
the weights (0.97 per step).

How the committed set was made (the machine's two cores were shared with builds, load 5-7): BOOST to
GRAY and GREEN with 210 CPU-s each, HAMRD to SPARK and DUEL with 150 CPU-s each to fit the wall-clock
time, then one to three continuations of 240-1200 CPU-s each for every profile above 0.003 (two
single-thread jobs side by side); the CPU column is the total.
GREEN was trained first, before the initial weights were drawn from numpy's generator instead of
torch's, so rerunning it gives a similar but not identical file.

## Known limits

- The models learn what guitar strings give them. Held pure sines, which the DI never contains, are
  reproduced less well, the more so the lower and louder they are: GREEN, for example, measured
  ESR 0.30 on a 110 Hz sine at -3 dBFS peak, 0.08 at -12 dBFS, 0.015 for 440 Hz at -12 dBFS and
  0.002 for 880 Hz, against 0.004 on the guitar validation part.
- The gain figure is a level-compression measure, so even the cleanest profiles (LINE, BOOST) have
  their hardest picks rounded off: that is what puts them at 0.12-0.16 rather than 0.

## Rerun

    apt-get install -y python3-torch python3-numpy python3-scipy python3-matplotlib
    nice -n 10 /usr/bin/python3 tools/profiles/train.py            # all twenty, 210 CPU-s each
    nice -n 10 /usr/bin/python3 tools/profiles/train.py SING --more 120   # continue one
    /usr/bin/python3 tools/profiles/report.py                       # this page and plots/
    /usr/bin/python3 -m unittest discover -s tools/profiles -p 'test_*.py'

`train.py` writes `Resources/<NAME>.nam`, `tests/profiles/data/<NAME>.f32` (the model's output for
the shared 0.5 s input `excerpt_input.f32`, after a prewarm of silence, float64 rounded to float32)
and `work/<NAME>.stats.json` (git-ignored). The results depend on the torch build and the CPU only
through float rounding; the DI, the circuits and the training batches are fully deterministic.
"""

if __name__ == "__main__":
    main()
