#!/usr/bin/python3
"""Trains the built-in profiles with our own capture trainer and writes Resources/<NAME>.nam, the
validation excerpt for the C++ test and the per-profile statistics the report is built from.

    /usr/bin/python3 tools/profiles/train.py                         # all twenty, 5 CPU-minutes each
    /usr/bin/python3 tools/profiles/train.py GREEN LOVE --cpu-minutes 8 --threads 2
    /usr/bin/python3 tools/profiles/train.py LOVE --continue --lr 0.002 --cpu-minutes 10   # more time on LOVE.nam

Each profile is captured as a user captures a pedal: the capture signal (guitar-like playing at DI
levels, calibrated against recorded electric guitar, with sweeps and noise) runs through the
calibrated circuit, and `gritlantern-capture fit` trains on it and keeps the model that does best on
the signal's validation section. A circuit that is odd-symmetric (f(-x) = -f(x)) gets a model
whose weights are tied so that it is exactly odd too (`fit --odd`): a free network of this size
only approaches the symmetry and invents even harmonics (-36 to -56 dBFS on a held low E, where
the circuits make none), while the tied one has none and, with that taken off its hands, fits
the rest far better in less time. The held-out sets (testset.py, recorded.py) never train and
never choose a model.

The budget is CPU time (all threads together), so a busy machine slows a run down without changing
what a given budget buys much. A file whose loudness or gain would leave the built-in set's ranges
is not written, and its time is counted as discarded. With --continue, training goes on from the
profile's present file (its weights and output scale) and the file's kept time grows by the run's;
the model kept is never worse on the validation section than the one it started from. A lower
starting rate suits a model that is already close: LOVE went from 0.00664 to 0.00556 in 30 CPU-s
with --lr 0.002 (0.00609 with 0.0005; no gain at the default 0.01)."""
import argparse
import datetime
import fcntl
import glob
import json
import os
import resource
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import (GAIN_RANGE, LOUDNESS_RANGE, HEAD_SCALE_RANGE, PROFILE_NAMES, RECEPTIVE_FIELD, REPO,  # noqa: E402
                    RESOURCES_DIR, SAMPLE_RATE, TEST_DATA_DIR, WORK_DIR, require_packages)

require_packages(("numpy", "scipy", "torch"))
import numpy as np  # noqa: E402
import torch  # noqa: E402
from scipy.io import wavfile  # noqa: E402

import circuits  # noqa: E402
import di  # noqa: E402
from model import ProfileNet, esr, model_document, naive_forward, read_model_weights, run_model, write_model_file  # noqa: E402

EXCERPT_SECONDS = 0.5
SEED = 1
LOG_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "training_log.json")
TRAINER = "gritlantern-capture fit"


def head_scale_for(name):
    """The fixed head scale: the profile's intended loudness mapped linearly onto the head-scale
    range, so louder profiles need smaller head weights."""
    loud = circuits.CIRCUITS[name][2]
    f = (loud - LOUDNESS_RANGE[0]) / (LOUDNESS_RANGE[1] - LOUDNESS_RANGE[0])
    lo, hi = HEAD_SCALE_RANGE
    return float(np.float32(lo + (hi - lo) * min(max(f, 0.0), 1.0)))


def find_capture_tool():
    found = sorted(glob.glob(os.path.join(REPO, "build", "*", "tools", "capture", "gritlantern-capture")),
                   key=os.path.getmtime)
    return found[-1] if found else None


def capture_signal(tool):
    """The capture signal at 48 kHz and its sections {name: (begin, end)}. Made in a folder of
    this run's own, so that runs side by side never read each other's half-written file, then
    left as work/capture-signal.wav (replaced whole) for test_profiles.py."""
    with tempfile.TemporaryDirectory(dir=WORK_DIR) as tmp:
        path = os.path.join(tmp, "capture-signal.wav")
        subprocess.run([tool, "signal", path, "--rate", str(SAMPLE_RATE)], check=True, capture_output=True)
        out = subprocess.run([tool, "sections", path], check=True, capture_output=True, text=True).stdout
        sections = {n: (int(a), int(b)) for n, a, b in (line.split() for line in out.splitlines())}
        _, x = wavfile.read(path)
        os.replace(path, os.path.join(WORK_DIR, "capture-signal.wav"))
    x = x.astype(np.float64) / (2 ** 31 if x.dtype == np.int32 else 1.0)
    return x, sections


def is_odd_symmetric(ref_fn, x):
    y = ref_fn(x)
    return float(np.max(np.abs(ref_fn(-x) + y))) <= 1e-9 * float(np.max(np.abs(y)))



def file_net(weights):
    net = ProfileNet(weights[-1]).double()
    net.load_flat_weights(weights)
    return net.double()


def fit(tool, name, x, sections, symmetric, cpu_minutes, threads, log, start=None, lr=None, patience=None):
    """Runs the trainer on the circuit's recording of the signal, from the model file `start` if
    given; returns (weights, steps, CPU seconds). A symmetric circuit's model is tied to be odd."""
    ref_fn = circuits.reference_circuit(name)
    y = ref_fn(x)
    train_end = sections["playing"][1]
    va, vb = sections["validation"]
    parts_x, parts_y = [x[:train_end]], [y[:train_end]]
    # The validation section last, with the playing before it as its context.
    parts_x.append(x[train_end:vb])
    parts_y.append(y[train_end:vb])
    with tempfile.TemporaryDirectory(dir=WORK_DIR) as tmp:
        xin, yout, model = (os.path.join(tmp, n) for n in ("input.wav", "target.wav", "model.nam"))
        wavfile.write(xin, SAMPLE_RATE, np.concatenate(parts_x).astype(np.float32))
        wavfile.write(yout, SAMPLE_RATE, np.concatenate(parts_y).astype(np.float32))
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        cmd = [tool, "fit", xin, yout, "-o", model, "--name", name, "--validation", str(vb - va),
               "--head-scale", repr(head_scale_for(name)), "--cpu-minutes", str(cpu_minutes),
               "--steps", "1000000", "--threads", str(threads), "--seed", str(SEED)]
        if start:
            cmd += ["--start", start]
        if lr:
            cmd += ["--lr", repr(lr)]
        if patience:
            cmd += ["--patience", str(patience)]
        if symmetric:
            cmd += ["--odd"]
        proc = subprocess.run(cmd, capture_output=True, text=True)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        if proc.returncode != 0:
            raise RuntimeError(f"{name}: the trainer failed: {proc.stderr.strip()}")
        log(f"{name}: {proc.stdout.strip()} ({cpu:.0f} CPU-s)")
        with open(model) as f:
            doc = json.load(f)
    return doc["weights"], doc["metadata"]["training"]["steps"], cpu


def update_ledger(name, change):
    """Applies change() to the profile's entry in training_log.json, under a lock, so that runs
    side by side do not lose each other's entries."""
    os.makedirs(WORK_DIR, exist_ok=True)
    with open(os.path.join(WORK_DIR, "training_log.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        ledger = {}
        if os.path.exists(LOG_PATH):
            with open(LOG_PATH) as f:
                ledger = json.load(f)
        entry = ledger.setdefault(name, {})
        change(entry)
        with open(LOG_PATH, "w") as f:
            json.dump(ledger, f, indent=1, sort_keys=True)


def excerpt_input():
    """0.5 s of DI starting just before its hardest pick, shared by all profiles (kept once made)."""
    path = os.path.join(TEST_DATA_DIR, "excerpt_input.f32")
    if not os.path.exists(path):
        _, val = di.training_di()
        start = max(0, int(np.argmax(np.abs(val))) - 2400)
        val[start:start + int(EXCERPT_SECONDS * SAMPLE_RATE)].astype("<f4").tofile(path)
    return np.fromfile(path, dtype="<f4").astype(np.float64)


def finish(name, weights, x, sections, cpu, steps, symmetric, log, kept_before=0.0, steps_before=0):
    """Measures the exported weights (float32, as the file holds them) and writes the file, the
    runtime excerpt and the statistics; returns None when the metadata would leave the ranges.
    kept_before and steps_before: what the file this run went on from had taken."""
    weights = [float(v) for v in np.asarray(weights, dtype=np.float32)]
    net = file_net(weights)
    ref_fn = circuits.reference_circuit(name)
    va, vb = sections["validation"]
    ctx = va - (RECEPTIVE_FIELD - 1)
    with torch.no_grad():
        y_val = net(torch.tensor(x[ctx:vb])[None])[0].numpy()
    val_esr = esr(y_val, ref_fn(x[:vb])[va:vb])

    ref = di.reference_input()
    model_fn = lambda s: run_model(net, s, torch.float64)  # noqa: E731
    loudness = circuits.level_db(model_fn(ref))
    gain = circuits.gain_figure(model_fn, ref)
    if not (LOUDNESS_RANGE[0] <= loudness <= LOUDNESS_RANGE[1] and GAIN_RANGE[0] <= gain <= GAIN_RANGE[1]):
        log(f"{name}: loudness {loudness:.2f} dB or gain {gain:.3f} out of range; file not written")
        update_ledger(name, lambda e: e.update(
            cpu_seconds_discarded=round(e.get("cpu_seconds_discarded", 0.0) + cpu, 1)))
        return None
    doc = model_document(weights, loudness, gain, datetime.datetime.now())
    os.makedirs(RESOURCES_DIR, exist_ok=True)
    write_model_file(os.path.join(RESOURCES_DIR, name + ".nam"), doc)

    # Validation excerpt for the runtime test: the exported weights in float64 after a prewarm of
    # silence, from the plain per-sample formula.
    os.makedirs(TEST_DATA_DIR, exist_ok=True)
    warm = np.concatenate([np.zeros(RECEPTIVE_FIELD), excerpt_input()])
    yex = naive_forward(np.asarray(doc["weights"], dtype=np.float64), warm)[RECEPTIVE_FIELD:]
    yex.astype("<f4").tofile(os.path.join(TEST_DATA_DIR, name + ".f32"))

    cpu, steps = kept_before + cpu, steps_before + steps
    stats = {
        "name": name, "description": circuits.CIRCUITS[name][0], "val_esr": val_esr,
        "loudness": loudness, "gain": gain,
        "reference_loudness": circuits.level_db(ref_fn(ref)), "reference_gain": circuits.gain_figure(ref_fn, ref),
        "head_scale": weights[-1], "cpu_seconds": cpu, "steps": steps, "symmetric": symmetric,
        "drive": circuits.calibrated(name)[0],
    }
    with open(os.path.join(WORK_DIR, name + ".stats.json"), "w") as f:
        json.dump(stats, f, indent=1)
    update_ledger(name, lambda e: e.update(
        cpu_seconds_kept=round(cpu, 1), steps=steps, val_esr=round(val_esr, 5), symmetric=symmetric,
        odd_tied=symmetric, trainer=TRAINER))
    log(f"{name} done: val ESR {val_esr:.5f} loudness {loudness:.2f} dB gain {gain:.3f} "
        f"cpu {cpu:.0f}s{' (odd-symmetric)' if symmetric else ''}")
    return stats


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("names", nargs="*", help="profiles to train (default: all twenty)")
    ap.add_argument("--cpu-minutes", type=float, default=5.0, help="CPU-time budget per profile")
    ap.add_argument("--threads", type=int, default=1, help="trainer threads")
    ap.add_argument("--continue", dest="resume", action="store_true",
                    help="go on from Resources/<NAME>.nam instead of starting afresh")
    ap.add_argument("--lr", type=float, default=None,
                    help="the trainer's starting learning rate (default: its own, 0.01)")
    ap.add_argument("--patience", type=int, default=None,
                    help="validations without a better model before the trainer stops (default: its own, 8); "
                    "a continued run is set back by its first steps and may need more")
    ap.add_argument("--capture", default=None, help="the gritlantern-capture binary (default: the newest "
                    "build/*/tools/capture/gritlantern-capture)")
    args = ap.parse_args()
    names = args.names or PROFILE_NAMES
    for n in names:
        if n not in PROFILE_NAMES:
            ap.error("unknown profile " + n)
    tool = args.capture or find_capture_tool()
    if not tool or not os.path.exists(tool):
        ap.error("no gritlantern-capture binary: build it, or name it with --capture")
    os.makedirs(WORK_DIR, exist_ok=True)
    torch.set_num_threads(1)

    def log(msg):
        print(time.strftime("%H:%M:%S"), msg, flush=True)

    def start_run(e):
        """A new run replaces the profile's file: what the kept one took now counts as discarded
        (an entry from the older trainer is dropped)."""
        if e.get("trainer") == TRAINER:
            e["cpu_seconds_discarded"] = round(e.get("cpu_seconds_discarded", 0.0) + e.pop("cpu_seconds_kept", 0.0), 1)
        else:
            e.clear()

    x, sections = capture_signal(tool)
    for n in names:
        ref_fn = circuits.reference_circuit(n)
        symmetric = is_odd_symmetric(ref_fn, x[sections["playing"][0]:sections["playing"][0] + SAMPLE_RATE * 10])
        start, kept_before, steps_before = None, 0.0, 0
        if args.resume:
            start = os.path.join(RESOURCES_DIR, n + ".nam")
            if not os.path.exists(start):
                ap.error(f"--continue: {start} does not exist")
            entry = {}
            if os.path.exists(LOG_PATH):
                with open(LOG_PATH) as f:
                    entry = json.load(f).get(n, {})
            if entry.get("trainer") == TRAINER:
                kept_before, steps_before = entry.get("cpu_seconds_kept", 0.0), entry.get("steps", 0)
            if symmetric and not entry.get("odd_tied"):
                # Tying a free model's weights would throw away what it learnt.
                ap.error(f"--continue: {n}'s file is not a tied odd model; train it afresh")
        else:
            update_ledger(n, start_run)
        weights, steps, cpu = fit(tool, n, x, sections, symmetric, args.cpu_minutes, args.threads, log, start,
                                  args.lr, args.patience)
        finish(n, weights, x, sections, cpu, steps, symmetric, log, kept_before, steps_before)


if __name__ == "__main__":
    main()
