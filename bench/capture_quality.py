#!/usr/bin/python3
"""Capture quality against tools/profiles/train_torch.py on the same data.

For each named reference circuit of tools/profiles: the capture signal is run through it, 2.3 ms
of latency and -90 dBFS of hiss are added, then
  * gritlantern-capture trains for --capture-minutes of CPU on one thread (all of it: no early
    stop), and
  * train_torch.py's network, loss and optimiser (ProfileNet, segment_loss, Adam with its rate decay,
    checkpoint on validation) train for --trainpy-minutes of CPU on the same training section,
and both are scored on the signal's held-out validation section, on held-out plucked material
(di.wide_di()'s validation part, the bright synthetic strings) and on recorded guitar
(tools/profiles/recorded.py's riffs at three levels, the worst of them) through the circuit.

    /usr/bin/python3 bench/capture_quality.py --capture build/release/tools/capture/gritlantern-capture \
        BOOST DRIVE GNAR LOVE KENT          # clean, mid-gain, high-gain, fuzz, asymmetric

Goal: capture ESR <= 1.2 x train_torch.py's, and <= 0.01 on plucked material."""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "profiles"))
from common import RECEPTIVE_FIELD, require_packages  # noqa: E402

require_packages(("numpy", "scipy", "torch"))
import numpy as np  # noqa: E402
import torch  # noqa: E402
from scipy.io import wavfile  # noqa: E402

import circuits  # noqa: E402
import di  # noqa: E402
import recorded  # noqa: E402
import train_torch as trainpy  # noqa: E402
from model import ProfileNet  # noqa: E402

LATENCY = 110  # 2.3 ms at 48 kHz
NOISE_DB = -90.0


def sections(capture_bin, signal_path):
    """The signal's section bounds, as the tool reports them."""
    out = subprocess.run([capture_bin, "sections", signal_path], check=True, capture_output=True, text=True).stdout
    return {name: (int(a), int(b)) for name, a, b in (line.split() for line in out.splitlines())}


def record(x, circuit, rng):
    y = circuits.reference_circuit(circuit)(x.astype(np.float64))
    y = np.concatenate([np.zeros(LATENCY), y, np.zeros(24000)])
    y += rng.standard_normal(y.size) * 10 ** (NOISE_DB / 20)
    return y.astype(np.float32)


def esr(p, y):
    return float(np.sum((p - y) ** 2) / np.sum(y ** 2))


def run_nam(path, x):
    """The trained file through train_torch.py's network in float64."""
    with open(path) as f:
        doc = json.load(f)
    net = ProfileNet(doc["weights"][-1]).double()
    net.load_flat_weights(doc["weights"])
    net = net.double()
    return trainpy.run_model(net, x, torch.float64)


def worst_recorded(run, ref_fn, riffs, late=0):
    """The highest ESR over the recorded riffs, the circuit compared `late` samples later."""
    worst = 0.0
    for takes in riffs.values():
        for _, x in takes:
            target = np.concatenate([np.zeros(late), ref_fn(x)])[:x.size]
            worst = max(worst, esr(run(x), target))
    return worst


def train_reference(x, y, sec, cpu_seconds, log):
    """train_torch.py's step (ProfileNet, its segment loss, Adam 1e-2 -> 1e-3 over the budget, batches of
    four 32768-sample segments) on the capture's training section, checkpoint on its validation."""
    torch.set_num_threads(1)
    rng = np.random.default_rng(trainpy.TRAINING_RNG_STATE)
    a, b = sec["silence"][0], sec["playing"][1]
    va, vb = sec["validation"]
    xt = torch.tensor(x, dtype=torch.float32)
    yt = torch.tensor(y, dtype=torch.float32)
    rms = float(np.sqrt(np.mean(y[a:b] ** 2)))
    net = ProfileNet(rms, rng)
    opt = torch.optim.Adam(net.parameters(), lr=trainpy.LR_START)
    xv = xt[va - RECEPTIVE_FIELD + 1:vb][None]
    best, best_state = float("inf"), None
    t0 = time.process_time()
    next_val = 0.0
    while True:
        spent = time.process_time() - t0
        if spent >= cpu_seconds:
            break
        for g in opt.param_groups:
            g["lr"] = trainpy.LR_START * (trainpy.LR_END / trainpy.LR_START) ** (spent / cpu_seconds)
        xs, ys = [], []
        for _ in range(trainpy.BATCH):
            s0 = int(rng.integers(a - RECEPTIVE_FIELD + 1, b - trainpy.SEGMENT))
            xs.append(xt[s0:s0 + trainpy.SEGMENT])
            ys.append(yt[s0 + RECEPTIVE_FIELD - 1:s0 + trainpy.SEGMENT])
        loss = trainpy.segment_loss(net(torch.stack(xs)), torch.stack(ys))
        opt.zero_grad()
        loss.backward()
        opt.step()
        if spent >= next_val:
            with torch.no_grad():
                v = esr(net(xv)[0].double().numpy(), y[va:vb])
            if v < best:
                best, best_state = v, {k: p.clone() for k, p in net.state_dict().items()}
            log(f"  train_torch.py cpu {spent:.0f}s val {v:.5f} best {best:.5f}")
            next_val = spent + 20.0
    net.load_state_dict(best_state)
    return net, best


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("circuits", nargs="*", default=["BOOST", "DRIVE", "GNAR", "LOVE", "KENT"])
    ap.add_argument("--capture", required=True, help="the gritlantern-capture binary")
    ap.add_argument("--capture-minutes", type=float, default=3.0)
    ap.add_argument("--trainpy-minutes", type=float, default=10.0)
    ap.add_argument("--skip-trainpy", action="store_true")
    ap.add_argument("--work", default=None, help="folder for the files (default: a temporary one)")
    args = ap.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="capture-quality-")
    os.makedirs(work, exist_ok=True)
    log = lambda m: print(m, flush=True)  # noqa: E731

    signal_path = os.path.join(work, "signal.wav")
    subprocess.run([args.capture, "signal", signal_path], check=True, capture_output=True)
    rate, pcm = wavfile.read(signal_path)
    x = pcm.astype(np.float64) / 2 ** 31 if pcm.dtype == np.int32 else pcm.astype(np.float64)
    sec = sections(args.capture, signal_path)
    va, vb = sec["validation"]
    wide = trainpy.wide_dataset()
    plucked = wide["val_plucked"]
    riffs = recorded.recorded_categories()
    results = {}
    for name in args.circuits:
        rng = np.random.default_rng(5)
        rec = record(x, name, rng)
        rec_path = os.path.join(work, name + "-recorded.wav")
        wavfile.write(rec_path, int(rate), rec)
        out_path = os.path.join(work, name + ".nam")
        t0 = time.time()
        proc = subprocess.run(["nice", args.capture, "train", signal_path, rec_path, "-o", out_path, "--name", name,
                               "--threads", "1", "--cpu-minutes", str(args.capture_minutes), "--steps", "1000000",
                               "--patience", "1000000",
                               "--no-plot"], capture_output=True, text=True)
        if proc.returncode != 0:
            log(f"{name}: capture failed: {proc.stderr.strip()}")
            continue
        ref_fn = circuits.reference_circuit(name)
        target = ref_fn(x)
        ctx = RECEPTIVE_FIELD - 1  # the validation section is run with its real context
        y_cap = run_nam(out_path, x[va - ctx:vb])[ctx:]
        # The tool moves the return back to just before the pedal's response starts; the few
        # samples it leaves are part of the capture, so the circuit is compared that much later.
        with open(out_path) as f:
            late = LATENCY - json.load(f)["metadata"]["training"]["aligned_by_samples"]
        pl_target = np.concatenate([np.zeros(late), ref_fn(plucked)])[:plucked.size]
        r = {"capture_val_esr": esr(y_cap, target[va - late:vb - late]),
             "capture_plucked_esr": esr(run_nam(out_path, plucked), pl_target),
             "capture_recorded_esr": worst_recorded(lambda s: run_nam(out_path, s), ref_fn, riffs, late),
             "capture_added_delay_samples": late,
             "capture_wall_seconds": time.time() - t0}
        log(f"{name}: capture val {r['capture_val_esr']:.5f} plucked {r['capture_plucked_esr']:.5f} "
            f"recorded {r['capture_recorded_esr']:.5f}")
        if not args.skip_trainpy:
            net, _ = train_reference(x.astype(np.float32), rec[LATENCY:LATENCY + x.size].astype(np.float32), sec,
                                     60.0 * args.trainpy_minutes, log)
            with torch.no_grad():
                y_ref = trainpy.run_model(net, x[va - ctx:vb])[ctx:]
                y_pl = trainpy.run_model(net, plucked)
            r["trainpy_val_esr"] = esr(y_ref, target[va:vb])
            r["trainpy_plucked_esr"] = esr(y_pl, ref_fn(plucked))
            with torch.no_grad():
                r["trainpy_recorded_esr"] = worst_recorded(lambda s: trainpy.run_model(net, s), ref_fn, riffs)
            r["ratio"] = r["capture_val_esr"] / r["trainpy_val_esr"]
            log(f"{name}: train_torch.py val {r['trainpy_val_esr']:.5f} plucked {r['trainpy_plucked_esr']:.5f} "
                f"recorded {r['trainpy_recorded_esr']:.5f} "
                f"ratio {r['ratio']:.2f} (goal <= 1.2)")
        results[name] = r
    print(json.dumps(results, indent=1))


if __name__ == "__main__":
    main()
