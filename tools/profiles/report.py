#!/usr/bin/python3
"""Writes tools/profiles/REPORT.md from the committed model files, the training ledger
(training_log.json) and the held-out test results (test_results.json and, for comparison with the
set before, test_results_before.json, both written by evaluate.py), and redraws plots/<NAME>.png.

    /usr/bin/python3 tools/profiles/report.py              # redraw every plot
    /usr/bin/python3 tools/profiles/report.py PREC LOVE    # redraw only these two
    /usr/bin/python3 tools/profiles/report.py --tables-only"""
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
import di  # noqa: E402
import recorded  # noqa: E402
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


def fmt_esr(v, goal):
    text = f"{v:.4f}" if v < 0.1 else f"{v:.3f}" if v < 10 else f"{v:.1f}"
    return text if v <= goal else f"**{text}**"


def test_tables(results):
    """Markdown tables of the held-out results: synthetic plucked categories, recorded riffs (the
    worst of their three levels), the harmonics of the held low E, then the held sines by
    frequency. Figures missing a goal are bold. Returns the tables and how many profiles meet the
    plucked, recorded and harmonic goals together."""
    from evaluate import PLUCKED_GOAL, TONE_GOAL, harmonic_ok
    from testset import PLUCKED, TONE_FREQS
    cats = list(next(iter(results.values()))["recorded"]) if results else []
    head = ("| profile | " + " | ".join(PLUCKED) + " | H2 model / circuit | H3 model / circuit | goals met |\n"
            "|---|" + "---|" * (len(PLUCKED) + 3))
    rec_head = ("| profile | " + " | ".join(c.replace("_", " ") for c in cats) + " | worst (riff, dBFS) |\n"
                "|---|" + "---|" * (len(cats) + 1))
    tone_head = ("| profile | " + " | ".join(f"{f:g} Hz" for f in TONE_FREQS) + " | worst (Hz, dBFS) |\n"
                 "|---|" + "---|" * (len(TONE_FREQS) + 1))
    rows, rec_rows, tone_rows, met = [], [], [], 0
    for name in PROFILE_NAMES:
        r = results.get(name)
        if r is None:
            continue
        cells = [fmt_esr(r["plucked"][c], PLUCKED_GOAL) for c in PLUCKED]
        hm, hc = r["low_note"]["harmonics_model"][1:], r["low_note"]["harmonics_circuit"][1:]
        text = f"{hm[0]:.1f} / {hc[0]:.1f}"
        cells.append(text if harmonic_ok(hm[0], hc[0]) else f"**{text}**")
        cells.append(f"{hm[1]:.1f} / {hc[1]:.1f}")
        goals = ("plucked", "recorded", "harmonics")
        ok = [k for k in goals if r["meets"].get(k)]
        met += len(ok) == len(goals)
        cells.append("all" if len(ok) == len(goals) else (", ".join(ok) if ok else "none"))
        rows.append(f"| {name} | " + " | ".join(cells) + " |")
        if cats:
            worst = max(((c, lv, v) for c in cats for lv, v in r["recorded"][c].items()), key=lambda e: e[2])
            rec_rows.append(f"| {name} | " + " | ".join(fmt_esr(max(r["recorded"][c].values()), PLUCKED_GOAL)
                                                        for c in cats)
                            + f" | {worst[0].replace('_', ' ')}, {worst[1]} |")
        by_freq = [max(t["esr"] for t in r["tones"] if t["freq"] == f) for f in TONE_FREQS]
        worst_tone = max(r["tones"], key=lambda t: t["esr"])
        tone_rows.append(f"| {name} | " + " | ".join(fmt_esr(v, TONE_GOAL) for v in by_freq)
                         + f" | {worst_tone['freq']:g}, {worst_tone['peak_db']:g} |")
    return (head + "\n" + "\n".join(rows), rec_head + "\n" + "\n".join(rec_rows),
            tone_head + "\n" + "\n".join(tone_rows), met)


def load_results(path):
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        return json.load(f)


def closest_pairs(fns, ref):
    """The pairs whose outputs on the reference phrase are most alike: ESR between the two outputs
    brought to the same RMS, smallest first."""
    outs = {n: f(ref) for n, f in fns.items()}
    outs = {n: y / np.sqrt(np.mean(y ** 2)) for n, y in outs.items()}
    names = list(outs)
    pairs = [(float(np.mean((outs[a] - outs[b]) ** 2)), a, b)
             for i, a in enumerate(names) for b in names[i + 1:]]
    return sorted(pairs)


def calibration_table():
    """Band shares of the recorded guitar riffs beside the capture signal's playing."""
    rows = []
    for cat, takes in recorded.recorded_categories().items():
        shares = recorded.band_shares(np.concatenate([x for _, x in takes]))
        rows.append(f"| recorded {cat.replace('_', ' ')} | " + " | ".join(f"{100 * v:.1f}" for v in shares) + " |")
    from train import capture_signal, find_capture_tool
    tool = find_capture_tool()
    if tool:
        x, sections = capture_signal(tool)
        a, b = sections["playing"]
        shares = recorded.band_shares(x[a:b])
        rows.append("| capture signal's playing (training) | " + " | ".join(f"{100 * v:.1f}" for v in shares) + " |")
    old, _ = di.training_di()
    rows.append("| `di.training_di()` (the first set's DI) | " + " | ".join(
        f"{100 * v:.1f}" for v in recorded.band_shares(old)) + " |")
    return ("| material | < 500 Hz | 500 Hz-1 kHz | 1-4 kHz | > 4 kHz |\n|---|---|---|---|---|\n"
            + "\n".join(rows))


def main():
    args = sys.argv[1:]
    # Whose plots to redraw (the tables always cover all twenty); --tables-only redraws none.
    names = [] if "--tables-only" in args else (args or PROFILE_NAMES)
    os.makedirs(PLOT_DIR, exist_ok=True)
    torch.set_num_threads(1)
    with open(os.path.join(HERE, "training_log.json")) as f:
        ledger = json.load(f)
    rows, esrs, kept, discarded = [], [], 0.0, 0.0
    fns = {}
    for name in PROFILE_NAMES:
        path = os.path.join(RESOURCES_DIR, name + ".nam")
        e = ledger.get(name, {})
        if not os.path.exists(path) or "cpu_seconds_kept" not in e:
            rows.append(f"| {name} | {circuits.CIRCUITS[name][0]} | not retrained | | | | | |")
            continue
        _, doc = read_model_weights(path)
        net = load_net(name)
        fns[name] = (lambda n: (lambda x: run_model(n, x, torch.float64)))(net)
        if name in names:
            plot(name, net, circuits.reference_circuit(name), os.path.join(PLOT_DIR, name + ".png"))
        esrs.append(e["val_esr"])
        kept += e["cpu_seconds_kept"]
        discarded += e.get("cpu_seconds_discarded", 0.0)
        meta = doc["metadata"]
        rows.append(f"| {name} | {circuits.CIRCUITS[name][0]} | {e['val_esr']:.5f} | {meta['loudness']:.2f} | "
                    f"{meta['gain']:.3f} | {e['cpu_seconds_kept']:.0f} / {e.get('cpu_seconds_discarded', 0):.0f} | "
                    f"{'yes' if e.get('symmetric') else 'no'} | ![{name}](plots/{name}.png) |")
    summary = (f"{len(esrs)} of 20 retrained; validation ESR median {np.median(esrs):.5f}, worst "
               f"{np.max(esrs):.5f}; training CPU time {kept / 60:.1f} min kept and {discarded / 60:.1f} min "
               f"discarded." if esrs else "")
    ref = di.reference_input()
    pairs = closest_pairs(fns, ref) if len(fns) > 1 else []
    circuit_pairs = {(a, b): d for d, a, b in closest_pairs(
        {n: circuits.reference_circuit(n) for n in fns}, ref)} if pairs else {}
    distinct = "\n".join(f"- {a} and {b}: {d:.3f} (their circuits: {circuit_pairs[(a, b)]:.3f})"
                          for d, a, b in pairs[:3])
    now = load_results(os.path.join(HERE, "test_results.json"))
    before = load_results(os.path.join(HERE, "test_results_before.json"))
    plucked_now, recorded_now, tones_now, met_now = test_tables(now)
    plucked_before, recorded_before, tones_before, met_before = test_tables(before)
    low_plots = " ".join(f"[{n}](plots/{n}-low.png)" for n in PROFILE_NAMES
                         if os.path.exists(os.path.join(PLOT_DIR, n + "-low.png")))
    with open(os.path.join(HERE, "REPORT.md"), "w") as f:
        f.write(TEMPLATE.format(summary=summary, rows="\n".join(rows), plucked_now=plucked_now,
                                recorded_now=recorded_now, tones_now=tones_now, met_now=met_now,
                                plucked_before=plucked_before, recorded_before=recorded_before,
                                tones_before=tones_before, met_before=met_before, low_plots=low_plots,
                                notes=TEST_NOTES, distinct=distinct, calibration=calibration_table()))


# Findings that the tables alone do not tell; kept by hand.
TEST_NOTES = """
What the rounds reached (236 CPU-minutes spent of the 400 allowed, kept and discarded together,
4 to 21 per profile; the sessions' wall-clock time, not the budget, set the size of the first
three rounds' runs):

- First round (3 to 4 CPU-minutes per profile, from scratch on the capture signal): the worst
  recorded riff fell from a median of 0.028 to 0.011 and 9 of 20 profiles were inside 0.01.
- Second round: each profile went on from its file (`train.py --continue`) in short runs whose
  rate decays over each run, restarted where a profile was still off. The worst recorded riff
  fell from a median of 0.011 to 0.0061 and the validation ESR from a median of 0.0022 to 0.0009.
- Third round, with the trainer's passes on register tiles: six CPU-minutes more for LOVE (twice),
  GNAR, SING, GLASS, FULL, PREC and PUSH (validation ESR two to four times lower). Still, the ten
  symmetric circuits that make no second harmonic got -36 to -56 dBFS of it from their models:
  the network's only nonlinearity is a one-sided leaky ReLU on three channels, so an odd curve
  has to come from units whose even parts cancel, which training on each stretch and its
  upside-down copy pushed towards without holding (and weighing the even part in the loss traded
  fit for a few dB).
- Fourth round: the fourteen odd-symmetric circuits trained afresh with tied weights
  (`fit --odd`): the pairs of layer channels swap and the residual channels turn over with the
  input, so the model is odd by construction (see `tools/capture/OddSymmetry.h`). 1.5 to 2.6
  CPU-minutes each (the trainer's early stop ended every run before its 5-minute cap; three
  2-minute trial runs on BOOST, GRAY and SPARK count as discarded, and so does the time of the
  files these replaced). The tie gives the model nothing even to learn, and the fit improved far
  more than any longer run did: validation ESR 0.00001-0.00015 (GNAR 0.00067), from
  0.0002-0.0023; the worst recorded riff of the fourteen 0.0029 (GNAR; the rest at most 0.001,
  from up to 0.0099); the worst held sine 0.0031 (from up to 0.027). Their second harmonics are
  now at the float runtime's rounding (-133 to -154 dBFS), where the circuits' own are too.
- 19 of 20 meet every goal. LOVE's circuit (a biased transistor into a hard clip) is not
  symmetric, so its model cannot be tied: on the held low E it makes -55.4 dBFS of second
  harmonic where the circuit, whose hard clip evens out the bias at -3 dBFS, makes -85.3; its
  20 CPU-minutes were spent in the first three rounds (20.5 kept). The hardest recorded riffs
  of the free models stay palm mutes and leads at -1 dBFS (KENT 0.0084, LOVE 0.0085): the
  soundfont's muted-guitar samples have a sharp, bright attack our strings do not have, and its
  lead samples are thin (see above).
"""

TEMPLATE = """# Built-in profiles

Each profile is a small WaveNet (1871 weights, receptive field 6347 samples) captured from one of
the reference circuits in `circuits.py` the way a user captures a pedal: our capture signal runs
through the calibrated circuit and `gritlantern-capture fit` trains on it. {summary}

| profile | circuit | validation ESR | loudness (dB) | gain | training CPU s (kept / discarded) | odd-symmetric | model vs circuit |
|---|---|---|---|---|---|---|---|
{rows}

Plots: left, one cycle of a 440 Hz sine at -6 dBFS peak, output against input (filters before the
clipper open the curve into a loop); right, the response to white noise at -30 dBFS RMS estimated by
cross-spectrum. Grey is the reference circuit, magenta the exported model run from its file.

## Material that sounds like a guitar

The first set was trained on `di.py`'s strings, which put most of their energy at 1-4 kHz. The
capture signal's strings (`tools/guitar/GuitarSynth.cpp`) are set against clean electric guitar
recorded from the General MIDI soundfont's samples (`recorded.py`: riffs rendered dry by
fluidsynth from Debian's `fluid-soundfont-gm`). Share of energy by band, in percent:

{calibration}

The soundfont's lead riff is the odd one out: its clean-guitar samples above E4 are thin (their
fundamental 13-17 dB under the strongest harmonic), so it measures far brighter than a real lead.

## Held-out sets

Nothing here trains or chooses a model. `testset.py` (synthetic, its own random start value): five
plucked categories, each played from silence with passages at -12, -6 and -1 dBFS peak (`held_low`:
held notes on a seven-string's low B 61.7 Hz, drop D 73.4 Hz and low E 82.4 Hz; `power`; `bend`;
`lead`; `chug`), and held sines at 60-1000 Hz at -24 to -3 dBFS. `recorded.py`: recorded-guitar
riffs (low notes, power chords, open chords, palm mutes, leads with bends, fingerpicking), each at
-12, -6 and -1 dBFS peak. `evaluate.py` runs each model file in float64 against its circuit.

Goals: ESR <= 0.01 on every plucked category and on every recorded riff at every level; the second
harmonic of the held low E (82.41 Hz sine at -3 dBFS) within 6 dB of the circuit's, or below -60
dBFS where the circuit makes none. Held sines at ESR <= 0.05 are the stretch goal. Harmonic levels
are absolute output levels in dBFS over the last 0.45 s of the tone. Figures that miss a goal are
bold. {met_now} of 20 profiles meet the plucked, recorded and harmonic goals together now
({met_before} of the set before).

Synthetic plucked categories and the held low E's harmonics:

{plucked_now}

Recorded guitar, the worst of the three levels per riff:

{recorded_now}

Held sines, ESR by frequency (the worst of the four levels; the stretch goal):

{tones_now}

Spectra of the held low E, model against circuit: {low_plots}
{notes}
The twenty stay distinct. The closest pairs, as the mean square difference of their outputs on
the reference phrase brought to the same RMS (0 would be the same sound; 2 is unrelated):

{distinct}

<details><summary>The set before (trained on di.py's material by the PyTorch trainer whose step train_torch.py keeps)</summary>

{plucked_before}

{recorded_before}

{tones_before}

</details>

## Figures

- **Validation ESR**: sum of squared error over sum of squared target on the capture signal's
  25 s validation section (playing from its own random stream, never trained on; it chooses the
  kept model), with the exported float32 weights run in float64.
- **loudness**: the model's output level, 10 log10 of the mean square in dBFS, for the fixed reference
  phrase of `di.reference_input()` (4 s of strummed chords and a single-note line, scaled to a
  -3 dBFS peak). Each circuit's output volume is set so that the circuit hits its intended loudness;
  the figure in the file is measured on the trained model.
- **gain**: how hard the profile drives, from 0 (clean) to 1: one minus the slope of output level
  against input level, measured with the reference phrase and the same phrase 18 dB quieter,
  clipped to 0..1.
- **head_scale**: fixed per profile, not trained: the intended loudness mapped linearly from
  -24.61..-16.44 dB onto 0.00396..0.00971.

## Training

`train.py` makes the capture signal at 48 kHz (`gritlantern-capture signal`), runs it through the
calibrated circuit in float64, and calls `gritlantern-capture fit` on the pair: our own forward and
backward passes, Adam, the loss of the capture trainer (the mean of the plain and the
pre-emphasised ESR per segment), batches of 8 segments of 8192 outputs, a learning rate from 0.01
decaying 25-fold over the CPU budget, two threads, seed 1. It trains on the signal up to the end of
its playing (silence, sweeps, noise, 125 s of playing) and keeps the model that does best on the
validation section. A circuit with f(-x) = -f(x) (checked on 10 s of playing) gets a model whose
weights are tied so that it is odd too (`fit --odd`), rather than one that has to learn the
symmetry and invents even harmonics instead. The budget is CPU time (all threads): a busy machine slows a run, it does not change it.
A file whose loudness or gain would leave the set's ranges is not written and its time counts as
discarded.

## Rerun

    apt-get install -y python3-torch python3-numpy python3-scipy python3-matplotlib fluidsynth fluid-soundfont-gm
    nice -n 10 /usr/bin/python3 tools/profiles/train.py --threads 2      # all twenty, at most 5 CPU-minutes each
    /usr/bin/python3 tools/profiles/evaluate.py --plots              # test_results.json, plots/*-low.png
    /usr/bin/python3 tools/profiles/report.py                       # this page and plots/
    /usr/bin/python3 -m unittest discover -s tools/profiles -p 'test_*.py'

`train.py` writes `Resources/<NAME>.nam`, `tests/profiles/data/<NAME>.f32` (the model's output for
the shared 0.5 s input `excerpt_input.f32`, after a prewarm of silence, float64 rounded to float32)
and `work/<NAME>.stats.json` (git-ignored), and records its CPU time and validation ESR in
`training_log.json`. A given build of the trainer on a given CPU gives the same file every time.
"""

if __name__ == "__main__":
    main()
