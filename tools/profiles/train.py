#!/usr/bin/python3
"""Trains the built-in profiles and writes Resources/<NAME>.nam, the validation excerpt for the C++
test and the per-profile statistics the report is built from.

    /usr/bin/python3 tools/profiles/train.py                  # all twenty, 210 CPU-seconds each
    /usr/bin/python3 tools/profiles/train.py GREEN LOVE --cpu-seconds 300
    /usr/bin/python3 tools/profiles/train.py SING --more 120  # continue from work/SING.pt

Training runs one thread and budgets CPU time (time.process_time), not wall time, so other jobs on
the machine slow it down but do not change the result of a given budget much."""
import argparse
import datetime
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import (LOUDNESS_RANGE, HEAD_SCALE_RANGE, PROFILE_NAMES, RECEPTIVE_FIELD, RESOURCES_DIR,  # noqa: E402
                    SAMPLE_RATE, TEST_DATA_DIR, WORK_DIR, require_packages)

require_packages(("numpy", "scipy", "torch"))
import numpy as np  # noqa: E402
import torch  # noqa: E402

import circuits  # noqa: E402
import di  # noqa: E402
from model import ProfileNet, model_document, naive_forward, write_model_file  # noqa: E402

SEGMENT = 32768
BATCH = 4
LR_START, LR_END = 1e-2, 1e-3
TRAINING_RNG_STATE = 4321
EXCERPT_SECONDS = 0.5
AVERAGE_DECAY = 0.97  # per step, in continuations


def head_scale_for(name):
    """The fixed head scale: the profile's intended loudness mapped linearly onto the head-scale
    range, so louder profiles need smaller head weights."""
    loud = circuits.CIRCUITS[name][2]
    f = (loud - LOUDNESS_RANGE[0]) / (LOUDNESS_RANGE[1] - LOUDNESS_RANGE[0])
    lo, hi = HEAD_SCALE_RANGE
    return float(np.float32(lo + (hi - lo) * min(max(f, 0.0), 1.0)))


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


def esr(pred, target):
    return float(np.sum((pred - target) ** 2) / np.sum(target ** 2))


def run_model(net, x, dtype=torch.float32):
    """Runs a valid-length net over x with silence in front, returning len(x) outputs."""
    xin = np.concatenate([np.zeros(RECEPTIVE_FIELD - 1), x])
    with torch.no_grad():
        return net(torch.tensor(xin, dtype=dtype)[None])[0].double().numpy()


def excerpt_input(val):
    """0.5 s of the validation DI starting just before its hardest pick, shared by all profiles."""
    start = max(0, int(np.argmax(np.abs(val))) - 2400)
    return val[start:start + int(EXCERPT_SECONDS * SAMPLE_RATE)].astype(np.float32)


def train_profile(name, cpu_seconds, more=False, log=print):
    torch.set_num_threads(1)
    rng = np.random.default_rng(TRAINING_RNG_STATE)
    train, val = dataset()
    ref_fn = circuits.reference_circuit(name)
    full_in = np.concatenate([train, val])
    full_out = ref_fn(full_in)
    n_train = train.size
    x_train = torch.tensor(train, dtype=torch.float32)
    y_train = torch.tensor(full_out[:n_train], dtype=torch.float32)
    x_val = torch.tensor(full_in[n_train - RECEPTIVE_FIELD + 1:], dtype=torch.float32)[None]
    y_val = full_out[n_train:]

    net = ProfileNet(head_scale_for(name), rng)
    ckpt_path = os.path.join(WORK_DIR, name + ".pt")
    stats_path = os.path.join(WORK_DIR, name + ".stats.json")
    spent_before, steps_before = 0.0, 0
    lr_start, lr_end = LR_START, LR_END
    if more:
        net.load_state_dict(torch.load(ckpt_path))
        with open(stats_path) as f:
            before = json.load(f)
        spent_before, steps_before = before["cpu_seconds"], before["steps"]
        rng = np.random.default_rng([TRAINING_RNG_STATE, int(spent_before)])  # fresh batches
        lr_start, lr_end = 1e-3, 2e-4  # go on from where the first run ended, more gently
    opt = torch.optim.Adam(net.parameters(), lr=lr_start)

    # A continuation also keeps a running average of the weights, which smooths out the step noise
    # that is left at a low learning rate; the average is what gets validated and kept.
    avg_net = None
    if more:
        avg_net = ProfileNet(net.head_scale)
        avg_net.load_state_dict(net.state_dict())
    watched = avg_net if avg_net is not None else net

    def validate():
        with torch.no_grad():
            return esr(watched(x_val)[0].double().numpy(), y_val)

    best = validate() if more else float("inf")
    best_state = {k: v.clone() for k, v in watched.state_dict().items()}
    t0 = time.process_time()
    next_val = 20.0
    steps = 0
    while True:
        spent = time.process_time() - t0
        if spent >= cpu_seconds:
            break
        frac = spent / cpu_seconds
        for gr in opt.param_groups:
            gr["lr"] = lr_start * (lr_end / lr_start) ** frac
        starts = rng.integers(0, n_train - SEGMENT, size=BATCH)
        xb = torch.stack([x_train[s:s + SEGMENT] for s in starts])
        yb = torch.stack([y_train[s + RECEPTIVE_FIELD - 1:s + SEGMENT] for s in starts])
        pred = net(xb)
        loss = torch.sum((pred - yb) ** 2) / (torch.sum(yb ** 2) + 1e-9)
        opt.zero_grad()
        loss.backward()
        opt.step()
        steps += 1
        if avg_net is not None:
            with torch.no_grad():
                for pa, pn in zip(avg_net.parameters(), net.parameters()):
                    pa.mul_(AVERAGE_DECAY).add_(pn, alpha=1.0 - AVERAGE_DECAY)
        if spent >= next_val or time.process_time() - t0 >= cpu_seconds:
            v = validate()
            if v < best:
                best = v
                best_state = {k: p.clone() for k, p in watched.state_dict().items()}
            log(f"{name} step {steps} cpu {spent:.0f}s lr {opt.param_groups[0]['lr']:.2e} "
                f"train {float(loss):.5f} val {v:.5f} best {best:.5f}")
            next_val = spent + 20.0
    total_cpu = spent_before + (time.process_time() - t0)
    net.load_state_dict(best_state)
    torch.save(net.state_dict(), ckpt_path)
    return finish(name, net, total_cpu, steps_before + steps, log)


def finish(name, net, total_cpu, steps, log=print):
    """Exports the trained net and measures the exported weights (not the torch copy)."""
    train, val = dataset()
    weights = net.flat_weights()
    exported = ProfileNet(weights[-1]).double()
    exported.load_flat_weights(weights)
    exported = exported.double()

    ref_fn = circuits.reference_circuit(name)
    full_in = np.concatenate([train, val])
    full_out = ref_fn(full_in)
    x_val = full_in[train.size - RECEPTIVE_FIELD + 1:]
    with torch.no_grad():
        y_val = exported(torch.tensor(x_val)[None])[0].numpy()
    val_esr = esr(y_val, full_out[train.size:])

    ref = di.reference_input()
    model_fn = lambda x: run_model(exported, x, torch.float64)  # noqa: E731
    loudness = circuits.level_db(model_fn(ref))
    gain = circuits.gain_figure(model_fn, ref)
    ref_loudness = circuits.level_db(ref_fn(ref))
    ref_gain = circuits.gain_figure(ref_fn, ref)

    doc = model_document(weights, loudness, gain, datetime.datetime.now())
    os.makedirs(RESOURCES_DIR, exist_ok=True)
    write_model_file(os.path.join(RESOURCES_DIR, name + ".nam"), doc)

    # Validation excerpt for the runtime test: the exported weights in float64 after a prewarm of
    # silence, from the plain per-sample formula.
    os.makedirs(TEST_DATA_DIR, exist_ok=True)
    xin = excerpt_input(val)
    in_path = os.path.join(TEST_DATA_DIR, "excerpt_input.f32")
    if not os.path.exists(in_path):
        xin.astype("<f4").tofile(in_path)
    stored_in = np.fromfile(in_path, dtype="<f4").astype(np.float64)
    warm = np.concatenate([np.zeros(RECEPTIVE_FIELD), stored_in])
    yex = naive_forward(np.asarray(doc["weights"], dtype=np.float64), warm)[RECEPTIVE_FIELD:]
    yex.astype("<f4").tofile(os.path.join(TEST_DATA_DIR, name + ".f32"))

    stats = {
        "name": name, "description": circuits.CIRCUITS[name][0], "val_esr": val_esr,
        "loudness": loudness, "gain": gain, "reference_loudness": ref_loudness, "reference_gain": ref_gain,
        "head_scale": float(weights[-1]), "cpu_seconds": total_cpu, "steps": steps,
        "drive": circuits.calibrated(name)[0],
    }
    with open(os.path.join(WORK_DIR, name + ".stats.json"), "w") as f:
        json.dump(stats, f, indent=1)
    log(f"{name} done: val ESR {val_esr:.5f} loudness {loudness:.2f} dB gain {gain:.3f} "
        f"cpu {total_cpu:.0f}s head_scale {weights[-1]:.5f}")
    return stats


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("names", nargs="*", help="profiles to train (default: all twenty)")
    ap.add_argument("--cpu-seconds", type=float, default=210.0, help="CPU-time budget per profile")
    ap.add_argument("--more", type=float, default=0.0,
                    help="continue each named profile from its checkpoint for this many CPU-seconds")
    args = ap.parse_args()
    names = args.names or PROFILE_NAMES
    for n in names:
        if n not in PROFILE_NAMES:
            ap.error("unknown profile " + n)
    os.makedirs(WORK_DIR, exist_ok=True)

    def log(msg):
        print(time.strftime("%H:%M:%S"), msg, flush=True)

    for n in names:
        if args.more > 0:
            train_profile(n, args.more, more=True, log=log)
        else:
            train_profile(n, args.cpu_seconds, log=log)


if __name__ == "__main__":
    main()
