#!/usr/bin/python3
"""Seconds per training step of tools/profiles/train_torch.py (ProfileNet forward, its segment loss,
backward, Adam step) on one thread, batch of four 32768-sample segments; prints
trainpy_step_seconds and, with --spectral, the step with train_torch.py's log-spectral term on two of
the four segments too (as its batches of held tones have)."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "profiles"))
from common import RECEPTIVE_FIELD, require_packages  # noqa: E402

require_packages(("numpy", "torch"))
import numpy as np  # noqa: E402
import torch  # noqa: E402

import train_torch as trainpy  # noqa: E402
from model import ProfileNet  # noqa: E402


def main():
    steps = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    spectral = "--spectral" in sys.argv
    torch.set_num_threads(1)
    rng = np.random.default_rng(1)
    net = ProfileNet(0.1, rng)
    opt = torch.optim.Adam(net.parameters(), lr=1e-3)
    x = torch.tensor(rng.standard_normal((trainpy.BATCH, trainpy.SEGMENT)) * 0.1, dtype=torch.float32)
    y = torch.tensor(rng.standard_normal((trainpy.BATCH, trainpy.SEGMENT - RECEPTIVE_FIELD + 1)) * 0.1,
                     dtype=torch.float32)

    def step():
        pred = net(x)
        loss = trainpy.segment_loss(pred, y)
        if spectral:
            loss = loss + trainpy.DEFAULT_SPECTRAL_WEIGHT * trainpy.spectral_loss(pred[2:], y[2:])
        opt.zero_grad()
        loss.backward()
        opt.step()

    step()
    t0, c0 = time.perf_counter(), time.process_time()
    for _ in range(steps):
        step()
    print("trainpy_step_seconds %.6f" % ((time.perf_counter() - t0) / steps))
    print("trainpy_step_cpu_seconds %.6f" % ((time.process_time() - c0) / steps))


if __name__ == "__main__":
    main()
