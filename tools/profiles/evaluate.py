#!/usr/bin/python3
"""Runs every profile's model file over the held-out sets and compares it with its
calibrated circuit: ESR per synthetic plucked category (testset.py), per recorded-guitar riff and
level (recorded.py) and per held tone, and the second and third harmonic of a held low note. The
results go to a JSON file the report is built from.

    /usr/bin/python3 tools/profiles/evaluate.py                    # all twenty -> test_results.json
    /usr/bin/python3 tools/profiles/evaluate.py PREC LOVE          # update two entries
    /usr/bin/python3 tools/profiles/evaluate.py --models DIR --out test_results_before.json

Goals: ESR <= 0.01 on every plucked category and every recorded riff at every level, and the
second harmonic of the held low note within 6 dB of the circuit's, or below -60 dBFS where the
circuit makes none (harmonic levels are absolute output levels, not relative to the fundamental,
so that a profile whose circuit all but removes the fundamental is not held to a ratio of two tiny
numbers). Held sines at ESR <= 0.05 are the stretch goal."""
import argparse
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import HERE, PROFILE_NAMES, RECEPTIVE_FIELD, RESOURCES_DIR, require_packages  # noqa: E402

require_packages(("numpy", "scipy", "torch"))
import numpy as np  # noqa: E402
import torch  # noqa: E402

import circuits  # noqa: E402
import recorded  # noqa: E402
import testset  # noqa: E402
from model import ProfileNet, read_model_weights  # noqa: E402
from train import find_capture_tool  # noqa: E402

FS = testset.FS
PLUCKED_GOAL = 0.01
TONE_GOAL = 0.05
HARMONIC_TOLERANCE_DB = 6.0
HARMONIC_FLOOR_DB = -60.0
DEFAULT_OUT = os.path.join(HERE, "test_results.json")


def esr(pred, target):
    return float(np.sum((pred - target) ** 2) / np.sum(target ** 2))


def file_net(path):
    """The model file's weights in a float64 torch net (the same numbers the plain per-sample
    formula reads; test_profiles.py checks the two agree)."""
    w, _ = read_model_weights(path)
    net = ProfileNet(w[-1]).double()
    net.load_flat_weights(w)
    return net.double(), hashlib.sha1(open(path, "rb").read()).hexdigest()[:12]


def torch_runner(net):
    """Runs signals (equal lengths) from a silent history in float64, batched."""
    def run(signals):
        x = np.stack([np.concatenate([np.zeros(RECEPTIVE_FIELD - 1), s]) for s in signals])
        with torch.no_grad():
            return net(torch.tensor(x, dtype=torch.float64)).numpy()
    return run


def runtime_runner(tool, path):
    """Runs signals from silence through the plug-in's own model runtime (float32, some hundred
    times faster than the float64 net; its rounding is far below every figure here)."""
    def run(signals):
        with tempfile.TemporaryDirectory() as tmp:
            args = [tool, "run", path]
            for k, s in enumerate(signals):
                np.asarray(s, dtype="<f4").tofile(os.path.join(tmp, f"{k}.in"))
                args += [os.path.join(tmp, f"{k}.in"), os.path.join(tmp, f"{k}.out")]
            subprocess.run(args, check=True)
            return [np.fromfile(os.path.join(tmp, f"{k}.out"), dtype="<f4").astype(np.float64)
                    for k in range(len(signals))]
    return run


def steady_window(n):
    """The part of a held tone past its settling and before its fade-out."""
    return slice(n - int(0.47 * FS), n - int(0.02 * FS))


def harmonic_levels(y, f0, orders=(1, 2, 3)):
    """Peak amplitudes of the given harmonics in dBFS, by a Blackman-Harris windowed projection
    onto each exact harmonic frequency (the window's sidelobes are below -92 dB, so neighbouring
    harmonics and DC do not leak in). y should hold at least ten periods."""
    y = np.asarray(y, dtype=np.float64)
    n = y.size
    win = _blackman_harris(n)
    t = np.arange(n) / FS

    def amp(f):
        return np.abs(np.sum(win * y * np.exp(-2j * np.pi * f * t)))

    scale = 2.0 / np.sum(win)
    return [float(20 * np.log10(amp(k * f0) * scale + 1e-300)) for k in orders]


def _blackman_harris(n):
    k = 2 * np.pi * np.arange(n) / (n - 1)
    return 0.35875 - 0.48829 * np.cos(k) + 0.14128 * np.cos(2 * k) - 0.01168 * np.cos(3 * k)


def harmonic_ok(model_db, circuit_db):
    if circuit_db < HARMONIC_FLOOR_DB and model_db < HARMONIC_FLOOR_DB:
        return True
    return abs(model_db - circuit_db) <= HARMONIC_TOLERANCE_DB


def evaluate(name, run_from_silence, keep_spectra=False):
    """run_from_silence(signals) -> outputs: the model under test (torch_runner or runtime_runner)."""
    ref_fn = circuits.reference_circuit(name)
    out = {"plucked": {}, "recorded": {}, "tones": []}
    for cat, x in testset.plucked_categories().items():
        out["plucked"][cat] = esr(run_from_silence([x])[0], ref_fn(x))
    for cat, takes in recorded.recorded_categories().items():
        out["recorded"][cat] = {f"{peak:g}": esr(run_from_silence([x])[0], ref_fn(x)) for peak, x in takes}
    tones = testset.held_tones()
    ym = run_from_silence([s for _, _, s in tones])
    for (f, p, s), y in zip(tones, ym):
        yc = ref_fn(s)
        entry = {"freq": f, "peak_db": p, "esr": esr(y, yc)}
        if (f, p) == testset.LOW_NOTE:
            w = steady_window(s.size)
            entry["harmonics_model"] = harmonic_levels(y[w], f)
            entry["harmonics_circuit"] = harmonic_levels(yc[w], f)
            entry["dc_model"] = float(np.mean(y[w]))
            entry["dc_circuit"] = float(np.mean(yc[w]))
            if keep_spectra:
                out["low_note_signals"] = (y[w], yc[w])
        out["tones"].append(entry)
    low = [t for t in out["tones"] if "harmonics_model" in t][0]
    out["low_note"] = {k: low[k] for k in ("freq", "peak_db", "harmonics_model", "harmonics_circuit",
                                             "dc_model", "dc_circuit")}
    out["worst_plucked"] = max(out["plucked"].values())
    out["worst_recorded"] = max(v for levels in out["recorded"].values() for v in levels.values())
    out["worst_tone"] = max(t["esr"] for t in out["tones"])
    hm, hc = low["harmonics_model"][1:], low["harmonics_circuit"][1:]
    out["meets"] = {
        "plucked": out["worst_plucked"] <= PLUCKED_GOAL,
        "recorded": out["worst_recorded"] <= PLUCKED_GOAL,
        "harmonics": harmonic_ok(hm[0], hc[0]),
        "tones": out["worst_tone"] <= TONE_GOAL,
    }
    return out


def plot_low_note(name, y_model, y_circuit, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    f0, peak = testset.LOW_NOTE
    n = y_model.size
    win = _blackman_harris(n)
    freqs = np.fft.rfftfreq(n, 1 / FS)

    def spectrum_db(y):
        return 20 * np.log10(np.abs(np.fft.rfft(win * y)) * 2 / np.sum(win) + 1e-12)

    fig, ax = plt.subplots(figsize=(7.2, 2.6), dpi=90)
    sel = freqs <= 1200
    ax.plot(freqs[sel], spectrum_db(y_circuit)[sel], color="0.55", lw=2.6, label="circuit")
    ax.plot(freqs[sel], spectrum_db(y_model)[sel], color="#c2185b", lw=1.0, label="model")
    for k in range(1, 15):
        ax.axvline(k * f0, color="0.85", lw=0.6, zorder=0)
    ax.set_xlim(0, 1200)
    ax.set_ylim(-140, 0)
    ax.set_xlabel("Hz")
    ax.set_ylabel("dBFS")
    ax.set_title(f"{name}: held {f0} Hz sine at {peak:g} dBFS peak, output spectrum", fontsize=9)
    ax.legend(fontsize=7, loc="upper right")
    ax.grid(alpha=0.3)
    ax.tick_params(labelsize=7)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("names", nargs="*", help="profiles (default: all twenty)")
    ap.add_argument("--out", default=DEFAULT_OUT, help="JSON file to merge the results into")
    ap.add_argument("--plots", action="store_true", help="also write plots/<NAME>-low.png")
    ap.add_argument("--models", default=RESOURCES_DIR, help="folder of the model files (default: Resources)")
    args = ap.parse_args()
    torch.set_num_threads(1)
    names = args.names or PROFILE_NAMES
    results = {}
    if os.path.exists(args.out):
        with open(args.out) as f:
            results = json.load(f)
    for name in names:
        t0 = time.process_time()
        path = os.path.join(args.models, name + ".nam")
        net, digest = file_net(path)
        tool = find_capture_tool()
        r = evaluate(name, runtime_runner(tool, path) if tool else torch_runner(net), keep_spectra=args.plots)
        if args.plots:
            from common import PLOT_DIR
            ym, yc = r.pop("low_note_signals")
            plot_low_note(name, ym, yc, os.path.join(PLOT_DIR, name + "-low.png"))
        r["file_sha1"] = digest
        results[name] = r
        hm, hc = r["low_note"]["harmonics_model"][1:], r["low_note"]["harmonics_circuit"][1:]
        print(f"{name}: plucked " + " ".join(f"{k} {v:.4f}" for k, v in r["plucked"].items())
              + f" | worst recorded {r['worst_recorded']:.4f} | worst tone {r['worst_tone']:.4f} | H2 {hm[0]:.1f}/{hc[0]:.1f} H3 {hm[1]:.1f}/{hc[1]:.1f}"
              + f" | cpu {time.process_time() - t0:.0f}s", flush=True)
        with open(args.out, "w") as f:
            json.dump({k: results[k] for k in sorted(results)}, f, indent=1)


if __name__ == "__main__":
    main()
