#!/usr/bin/python3
"""The PyTorch trainer the first built-in profiles were made with (tools/profiles/train.py now uses
our own capture trainer); the capture trainer's benchmarks measure against its step and quality.
Trains the built-in profiles and writes Resources/<NAME>.nam, the validation excerpt for the C++
test and the per-profile statistics the report is built from.

    /usr/bin/python3 tools/profiles/train_torch.py                  # all twenty, 210 CPU-seconds each
    /usr/bin/python3 tools/profiles/train_torch.py GREEN LOVE --cpu-seconds 300
    /usr/bin/python3 tools/profiles/train_torch.py SING --more 120  # continue from work/SING.pt, or from
                                                              # Resources/SING.nam when there is none

Every batch holds one segment of the strummed DI, two of the wider material (held low notes, power
chords, bends, leads, palm mutes in E, drop D and seven-string B) and one of held swelling sines;
see di.wide_di(). The checkpoint is chosen on the validation parts of both (never on testset.py).

Training runs one thread and budgets CPU time (time.process_time), not wall time, so other jobs on
the machine slow it down but do not change the result of a given budget much."""
import argparse
import datetime
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import (GAIN_RANGE, LOUDNESS_RANGE, HEAD_SCALE_RANGE, PROFILE_NAMES, RECEPTIVE_FIELD, RESOURCES_DIR,  # noqa: E402
                    SAMPLE_RATE, TEST_DATA_DIR, WORK_DIR, require_packages)

require_packages(("numpy", "scipy", "torch"))
import numpy as np  # noqa: E402
import torch  # noqa: E402

import circuits  # noqa: E402
import di  # noqa: E402
from model import ProfileNet, model_document, naive_forward, read_model_weights, write_model_file  # noqa: E402

SEGMENT = 32768
BATCH = 4
LR_START, LR_END = 1e-2, 1e-3
TRAINING_RNG_STATE = 4321
EXCERPT_SECONDS = 0.5
AVERAGE_DECAY = 0.97  # per step, in continuations
WARMUP_STEPS = 80  # in continuations
DIVERGED = 3.0  # a validation score this many times the best counts as thrown off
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
# Checkpoint score: each validation ESR over its goal, averaged.
PLUCKED_GOAL, TONE_GOAL = 0.01, 0.05
LOG_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "training_log.json")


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


def train_profile(name, cpu_seconds, more=False, lr_start=None, spectral=DEFAULT_SPECTRAL_WEIGHT, log=print):
    torch.set_num_threads(1)
    rng = np.random.default_rng(TRAINING_RNG_STATE)
    train, val = dataset()
    wide = wide_dataset()
    ref_fn = circuits.reference_circuit(name)
    full_in = np.concatenate([train, val])
    full_out = ref_fn(full_in)
    n_train = train.size
    pad = np.zeros(RECEPTIVE_FIELD - 1)
    sources = {
        "strummed": (train, full_out[:n_train]),
        "wide": (wide["train_plucked"], ref_fn(wide["train_plucked"])),
        "tones": (wide["train_tones"], ref_fn(wide["train_tones"])),
    }
    sources = {k: (torch.tensor(x, dtype=torch.float32), torch.tensor(y, dtype=torch.float32))
               for k, (x, y) in sources.items()}
    x_val = torch.tensor(full_in[n_train - RECEPTIVE_FIELD + 1:], dtype=torch.float32)[None]
    y_val = full_out[n_train:]
    x_wval = torch.tensor(np.concatenate([pad, wide["val_plucked"]]), dtype=torch.float32)[None]
    y_wval = ref_fn(wide["val_plucked"])
    x_tval = torch.tensor(np.concatenate([pad, wide["val_tones"]]), dtype=torch.float32)[None]
    y_tval = ref_fn(wide["val_tones"])

    net = ProfileNet(head_scale_for(name), rng)
    ckpt_path = os.path.join(WORK_DIR, name + ".pt")
    stats_path = os.path.join(WORK_DIR, name + ".stats.json")
    spent_before, steps_before = 0.0, 0
    given_lr = lr_start
    lr_start = given_lr or LR_START
    lr_end = lr_start * LR_END / LR_START
    if more:
        if os.path.exists(ckpt_path) and os.path.exists(stats_path):
            net.load_state_dict(torch.load(ckpt_path))
            with open(stats_path) as f:
                before = json.load(f)
            spent_before, steps_before = before["cpu_seconds"], before["steps"]
        else:  # go on from the committed model file
            w, _ = read_model_weights(os.path.join(RESOURCES_DIR, name + ".nam"))
            net.load_flat_weights(w)
            spent_before = logged_cpu(name)
        rng = np.random.default_rng([TRAINING_RNG_STATE, int(spent_before)])  # fresh batches
        lr_start = given_lr or 1e-3  # go on more gently
        lr_end = lr_start / 5.0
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
            v_strum = esr(watched(x_val)[0].double().numpy(), y_val)
            v_wide = esr(watched(x_wval)[0].double().numpy(), y_wval)
            yt = watched(x_tval)[0].double().numpy()
        v_tone = float(np.mean([esr(yt[a:b], y_tval[a:b]) for a, b in wide["val_bounds"]]))
        score = (v_strum / PLUCKED_GOAL + v_wide / PLUCKED_GOAL + v_tone / TONE_GOAL) / 3.0
        return score, (v_strum, v_wide, v_tone)

    best, parts = validate() if more else (float("inf"), None)
    if more:
        log(f"{name} start: strummed val {parts[0]:.5f} wide val {parts[1]:.5f} tone val {parts[2]:.4f} "
            f"score {best:.3f}")
    best_state = {k: v.clone() for k, v in watched.state_dict().items()}
    t0 = time.process_time()
    next_val = 20.0
    steps = 0
    rate_scale, restart_step = 1.0, 0
    while True:
        spent = time.process_time() - t0
        if spent >= cpu_seconds:
            break
        frac = spent / cpu_seconds
        # A continuation starts Adam afresh: ramp its rate up over the first steps, or the first
        # few updates (scaled by moment estimates from almost nothing) throw the kept weights off.
        warm = min(1.0, (steps - restart_step + 1) / WARMUP_STEPS) if more or restart_step else 1.0
        for gr in opt.param_groups:
            gr["lr"] = rate_scale * warm * lr_start * (lr_end / lr_start) ** frac
        xs, ys = [], []
        for src in BATCH_SOURCES:
            x_src, y_src = sources[src]
            s0 = int(rng.integers(0, x_src.numel() - SEGMENT))
            xs.append(x_src[s0:s0 + SEGMENT])
            ys.append(y_src[s0 + RECEPTIVE_FIELD - 1:s0 + SEGMENT])
        pred = net(torch.stack(xs))
        target = torch.stack(ys)
        loss = segment_loss(pred, target)
        if spectral > 0:
            tones = [i for i, src in enumerate(BATCH_SOURCES) if src == "tones"]
            loss = loss + spectral * spectral_loss(pred[tones], target[tones])
        opt.zero_grad()
        loss.backward()
        opt.step()
        steps += 1
        if avg_net is not None:
            with torch.no_grad():
                for pa, pn in zip(avg_net.parameters(), net.parameters()):
                    pa.mul_(AVERAGE_DECAY).add_(pn, alpha=1.0 - AVERAGE_DECAY)
        if spent >= next_val or time.process_time() - t0 >= cpu_seconds:
            v, parts = validate()
            if v < best:
                best = v
                best_state = {k: p.clone() for k, p in watched.state_dict().items()}
            elif more and v > DIVERGED * best:
                # Thrown off (the hard-clipping fuzz can be, by one unlucky batch): go back to the
                # kept weights with a fresh optimiser at half the rate.
                net.load_state_dict(best_state)
                if avg_net is not None:
                    avg_net.load_state_dict(best_state)
                opt = torch.optim.Adam(net.parameters(), lr=lr_start)
                rate_scale *= 0.5
                restart_step = steps
                log(f"{name} diverged (score {v:.3f}): back to the best weights, rate x{rate_scale:g}")
            log(f"{name} step {steps} cpu {spent:.0f}s lr {opt.param_groups[0]['lr']:.2e} "
                f"train {float(loss):.5f} val {parts[0]:.5f}/{parts[1]:.5f}/{parts[2]:.4f} "
                f"score {v:.3f} best {best:.3f}")
            next_val = spent + 20.0
    spent_now = time.process_time() - t0
    total_cpu = spent_before + spent_now
    net.load_state_dict(best_state)
    stats = finish(name, net, total_cpu, steps_before + steps, log, spent_now=spent_now, fresh=not more)
    if stats is not None:  # the checkpoint always matches the written file
        torch.save(net.state_dict(), ckpt_path)
    return stats


def logged_cpu(name):
    """CPU seconds the committed file took in all, from training_log.json."""
    if not os.path.exists(LOG_PATH):
        return 0.0
    with open(LOG_PATH) as f:
        e = json.load(f).get(name, {})
    return e.get("cpu_seconds_strummed", 0.0) + e.get("cpu_seconds_widened", 0.0)


def update_ledger(name, change):
    """Applies change() to the profile's entry in training_log.json. Runs that wrote no file
    (metadata out of range) count under cpu_seconds_discarded."""
    ledger = {}
    if os.path.exists(LOG_PATH):
        with open(LOG_PATH) as f:
            ledger = json.load(f)
    change(ledger.setdefault(name, {"cpu_seconds_strummed": 0.0, "cpu_seconds_widened": 0.0}))
    with open(LOG_PATH, "w") as f:
        json.dump(ledger, f, indent=1, sort_keys=True)


def finish(name, net, total_cpu, steps, log=print, spent_now=0.0, fresh=True):
    """Exports the trained net and measures the exported weights (not the torch copy). A file whose
    loudness or gain would leave the built-in set's ranges is not written."""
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

    if not (LOUDNESS_RANGE[0] <= loudness <= LOUDNESS_RANGE[1] and GAIN_RANGE[0] <= gain <= GAIN_RANGE[1]):
        log(f"{name}: loudness {loudness:.2f} dB or gain {gain:.3f} out of range; file not written")
        update_ledger(name, lambda e: e.update(
            cpu_seconds_discarded=round(e.get("cpu_seconds_discarded", 0.0) + spent_now, 1)))
        return None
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
    # The committed ledger: CPU time spent on the strummed DI alone (how the first set was made) and
    # on the widened data, and the validation ESR of the file as written.
    def record(e):
        if fresh:
            e["cpu_seconds_strummed"] = 0.0
            e["cpu_seconds_widened"] = round(spent_now, 1)
        else:
            e["cpu_seconds_widened"] = round(e.get("cpu_seconds_widened", 0.0) + spent_now, 1)
        e["val_esr"] = round(val_esr, 5)

    update_ledger(name, record)
    log(f"{name} done: val ESR {val_esr:.5f} loudness {loudness:.2f} dB gain {gain:.3f} "
        f"cpu {total_cpu:.0f}s head_scale {weights[-1]:.5f}")
    return stats


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("names", nargs="*", help="profiles to train (default: all twenty)")
    ap.add_argument("--cpu-seconds", type=float, default=210.0, help="CPU-time budget per profile")
    ap.add_argument("--more", type=float, default=0.0,
                    help="continue each named profile from its checkpoint (or its model file) for this "
                         "many CPU-seconds")
    ap.add_argument("--spectral", type=float, default=DEFAULT_SPECTRAL_WEIGHT,
                    help="weight of the log-spectral term on held-tone segments")
    ap.add_argument("--lr", type=float, default=None, help="starting learning rate (default 1e-2, "
                    "1e-3 for a continuation); it decays by 10 (5 in a continuation) over the budget")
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
            train_profile(n, args.more, more=True, lr_start=args.lr, spectral=args.spectral, log=log)
        else:
            train_profile(n, args.cpu_seconds, lr_start=args.lr, spectral=args.spectral, log=log)


if __name__ == "__main__":
    main()
