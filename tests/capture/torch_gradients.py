#!/usr/bin/python3
"""The capture trainer's gradient against PyTorch's autograd on the same weights and batch:
tools/profiles' ProfileNet in float64, with the trainer's loss written out here from its
definition (the mean of the plain and the pre-emphasised error-to-signal ratios, each energy
floored at -40 dBFS RMS). Every weight's gradient must agree within 1e-5 relative.

    torch_gradients.py path/to/capture_gradient_dump"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "profiles"))
from common import require_packages  # noqa: E402

require_packages(("numpy", "torch"))
import numpy as np  # noqa: E402
import torch  # noqa: E402

from model import ProfileNet  # noqa: E402

PRE_EMPHASIS = 0.85
ENERGY_FLOOR = 1e-4


def loss_fn(pred, target):
    n = target.numel()

    def ratio(p, y):
        return torch.sum((p - y) ** 2) / (torch.sum(y ** 2) + ENERGY_FLOOR * n)

    def emphasise(s):
        return torch.cat([s[:1], s[1:] - PRE_EMPHASIS * s[:-1]])

    return 0.5 * (ratio(pred, target) + ratio(emphasise(pred), emphasise(target)))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "gradient.json")
        subprocess.run([sys.argv[1], path], check=True)
        with open(path) as f:
            d = json.load(f)
    weights = np.asarray(d["weights"])
    net = ProfileNet(weights[-1]).double()
    net.load_flat_weights(weights)
    net = net.double()
    net.out_gain.requires_grad_(False)
    x = torch.tensor(d["x"], dtype=torch.float64)[None]
    y = torch.tensor(d["y"], dtype=torch.float64)
    loss = loss_fn(net(x)[0], y)
    loss.backward()

    def grad(p):
        return (p.grad if p.grad is not None else torch.zeros_like(p)).reshape(-1)

    parts = [grad(net.rechannel)]
    for i in range(len(net.conv_w)):
        parts += [grad(net.conv_w[i]), grad(net.conv_b[i]), grad(net.mixin[i]), grad(net.l1_w[i]), grad(net.l1_b[i])]
    parts += [grad(net.head_w), grad(net.head_b)]
    theirs = torch.cat(parts).numpy()
    ours = np.asarray(d["gradient"])
    assert theirs.shape == ours.shape, (theirs.shape, ours.shape)

    failed = 0
    loss_rel = abs(float(loss) - d["loss"]) / abs(float(loss))
    if loss_rel > 1e-9:
        print(f"loss differs: ours {d['loss']!r} autograd {float(loss)!r}")
        failed += 1
    # Relative to each weight's own gradient, floored far below the typical size (a weight whose
    # gradient is zero, the last layer's 1x1, must be zero in both).
    floor = 1e-9 * np.max(np.abs(theirs))
    rel = np.abs(ours - theirs) / np.maximum(np.abs(theirs), floor)
    worst = int(np.argmax(rel))
    print(f"{ours.size} gradients; worst relative difference {rel[worst]:.2e} at weight {worst} "
          f"(ours {ours[worst]:.6e}, autograd {theirs[worst]:.6e})")
    bad = int(np.sum(rel > 1e-5))
    failed += bad
    print(f"{ours.size + 1 - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
