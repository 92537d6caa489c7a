"""The profile network (one WaveNet layer array, C = B = 3, 23 layers) in torch for training, its
flat weight list in file order, a plain numpy forward pass written from the per-sample formula, and
the model-file writer."""
import datetime
import json

import numpy as np
import torch
import torch.nn.functional as F

from common import (BOTTLENECK, CHANNELS, DILATIONS, HEAD_KERNEL, KERNEL_SIZES, LEAKY_SLOPE,
                    RECEPTIVE_FIELD, SAMPLE_RATE, weight_count)


class ProfileNet(torch.nn.Module):
    """Valid-length WaveNet: an input of T samples gives T - RECEPTIVE_FIELD + 1 outputs, all signals
    aligned on their newest sample."""

    def __init__(self, head_scale, rng=None, head_init_scale=0.1):
        super().__init__()
        rng = rng if rng is not None else np.random.default_rng(0)

        def uniform(shape, bound):
            return torch.tensor(rng.uniform(-bound, bound, size=shape), dtype=torch.float32)

        self.head_scale = float(head_scale)  # fixed: it is written to the file, never learned
        C, B = CHANNELS, BOTTLENECK
        self.rechannel = torch.nn.Parameter(uniform((C, 1), 1.0))
        self.conv_w = torch.nn.ParameterList()
        self.conv_b = torch.nn.ParameterList()
        self.mixin = torch.nn.ParameterList()
        self.l1_w = torch.nn.ParameterList()
        self.l1_b = torch.nn.ParameterList()
        for k in KERNEL_SIZES:
            bound = 1.0 / np.sqrt(C * k)
            self.conv_w.append(torch.nn.Parameter(uniform((B, C, k), bound)))
            self.conv_b.append(torch.nn.Parameter(uniform((B,), bound)))
            self.mixin.append(torch.nn.Parameter(uniform((B, 1), 1.0)))
            b1 = 1.0 / np.sqrt(B)
            self.l1_w.append(torch.nn.Parameter(uniform((C, B), b1)))
            self.l1_b.append(torch.nn.Parameter(uniform((C,), b1)))
        hb = 1.0 / np.sqrt(B * HEAD_KERNEL)
        # A small head keeps the first steps from blowing the output level up.
        self.head_w = torch.nn.Parameter(uniform((1, B, HEAD_KERNEL), hb) * head_init_scale)
        self.head_b = torch.nn.Parameter(torch.zeros(1))
        # Learned output gain; folded into the head weights on export.
        self.out_gain = torch.nn.Parameter(torch.ones(1))

    def forward(self, x):
        """x: (N, T) -> (N, T - receptive field + 1)."""
        h = self.rechannel.unsqueeze(0) * x.unsqueeze(1)  # (N, C, T)
        cond = x.unsqueeze(1)
        acc = None
        for i, (k, d) in enumerate(zip(KERNEL_SIZES, DILATIONS)):
            z = F.conv1d(h, self.conv_w[i], self.conv_b[i], dilation=d)
            n = z.shape[-1]
            z = z + self.mixin[i].unsqueeze(0) * cond[..., -n:]
            a = F.leaky_relu(z, LEAKY_SLOPE)
            acc = a if acc is None else acc[..., -n:] + a
            if i + 1 < len(KERNEL_SIZES):  # the last layer's residual output is unused
                # 1x1 as a batched matrix product: cheaper than a conv1d call with kernel 1.
                h = h[..., -n:] + torch.matmul(self.l1_w[i], a) + self.l1_b[i].unsqueeze(-1)
        y = F.conv1d(acc, self.head_w, self.head_b)
        return (y * (self.head_scale * self.out_gain)).squeeze(1)

    def flat_weights(self):
        """The 1871 numbers in file order, with the output gain folded into the head."""
        with torch.no_grad():
            g = float(self.out_gain)
            parts = [self.rechannel.reshape(-1)]
            for i in range(len(KERNEL_SIZES)):
                parts += [self.conv_w[i].reshape(-1), self.conv_b[i], self.mixin[i].reshape(-1),
                          self.l1_w[i].reshape(-1), self.l1_b[i]]
            parts += [self.head_w.reshape(-1) * g, self.head_b * g]
            w = torch.cat([p.detach().double() for p in parts]).numpy()
        w = np.concatenate([w, [self.head_scale]]).astype(np.float32).astype(np.float64)
        assert w.size == weight_count()
        return w

    def load_flat_weights(self, w):
        """Inverse of flat_weights (the output gain becomes 1)."""
        w = np.asarray(w, dtype=np.float64)
        assert w.size == weight_count()
        pos = 0

        def take(shape):
            nonlocal pos
            n = int(np.prod(shape))
            out = torch.tensor(w[pos:pos + n].reshape(shape), dtype=torch.float32)
            pos += n
            return out

        with torch.no_grad():
            C, B = CHANNELS, BOTTLENECK
            self.rechannel.copy_(take((C, 1)))
            for i, k in enumerate(KERNEL_SIZES):
                self.conv_w[i].copy_(take((B, C, k)))
                self.conv_b[i].copy_(take((B,)))
                self.mixin[i].copy_(take((B, 1)))
                self.l1_w[i].copy_(take((C, B)))
                self.l1_b[i].copy_(take((C,)))
            self.head_w.copy_(take((1, B, HEAD_KERNEL)))
            self.head_b.copy_(take((1,)))
            self.out_gain.fill_(1.0)
            self.head_scale = float(w[pos])
            pos += 1
        assert pos == w.size


def naive_forward(weights, x):
    """Runs the flat weight list over x in float64, from zero history, exactly as the per-sample
    formula reads: reads each tensor in file order and evaluates the sums tap by tap (vectorised
    over time only)."""
    w = np.asarray(weights, dtype=np.float64)
    x = np.asarray(x, dtype=np.float64)
    T = x.size
    C, B = CHANNELS, BOTTLENECK
    pos = 0

    def take(n):
        nonlocal pos
        out = w[pos:pos + n]
        pos += n
        return out

    def delayed(sig, lag):
        """sig[t - lag] with zero history; sig is (channels, T)."""
        if lag == 0:
            return sig
        out = np.zeros_like(sig)
        out[:, lag:] = sig[:, :T - lag]
        return out

    Wre = take(C * 1).reshape(C, 1)
    h = Wre @ x[None, :]  # (C, T)
    S = np.zeros((B, T))
    for k, d in zip(KERNEL_SIZES, DILATIONS):
        Wc = take(B * C * k).reshape(B, C, k)  # out, in, tap
        bc = take(B)
        Wm = take(B * 1).reshape(B, 1)
        W1 = take(C * B).reshape(C, B)
        b1 = take(C)
        z = np.repeat(bc[:, None], T, axis=1)
        for j in range(k):
            z += Wc[:, :, j] @ delayed(h, d * (k - 1 - j))
        z += Wm @ x[None, :]
        a = np.where(z > 0, z, LEAKY_SLOPE * z)
        S += a
        h = h + W1 @ a + b1[:, None]
    Wh = take(1 * B * HEAD_KERNEL).reshape(1, B, HEAD_KERNEL)
    bh = take(1)
    head_scale = take(1)[0]
    assert pos == w.size
    y = np.full(T, bh[0])
    for j in range(HEAD_KERNEL):
        y += (Wh[0, :, j] @ delayed(S, HEAD_KERNEL - 1 - j))
    return head_scale * y


def model_document(weights, loudness, gain, when=None):
    """The model-file object for one profile."""
    w = [float(v) for v in np.asarray(weights, dtype=np.float32)]  # float32 values, printed exactly
    when = when or datetime.datetime.now()
    n = len(KERNEL_SIZES)
    off = {"active": False, "groups": 1, "shift": True}
    layer = {
        "input_size": 1,
        "condition_size": 1,
        "channels": CHANNELS,
        "bottleneck": BOTTLENECK,
        "kernel_sizes": list(KERNEL_SIZES),
        "dilations": list(DILATIONS),
        "activation": [{"type": "LeakyReLU", "negative_slope": LEAKY_SLOPE} for _ in range(n)],
        "gating_mode": ["none"] * n,
        "secondary_activation": [None] * n,
        "groups_input": 1,
        "groups_input_mixin": 1,
        "layer1x1": {"active": True, "groups": 1},
        "head1x1": {"active": False, "groups": 1, "out_channels": 1},
        "head": {"out_channels": 1, "kernel_size": HEAD_KERNEL, "bias": True},
    }
    for name in ("conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film",
                 "activation_pre_film", "activation_post_film", "layer1x1_post_film", "head1x1_post_film"):
        layer[name] = dict(off)
    layer["slimmable"] = None
    return {
        "version": "0.7.0",
        "architecture": "WaveNet",
        "config": {"layers": [layer], "head": None, "head_scale": w[-1]},
        "weights": w,
        "sample_rate": float(SAMPLE_RATE),
        "metadata": {
            "loudness": round(float(loudness), 4),
            "gain": round(float(gain), 4),
            "date": {"year": when.year, "month": when.month, "day": when.day,
                     "hour": when.hour, "minute": when.minute, "second": when.second},
        },
    }


def write_model_file(path, doc):
    with open(path, "w") as f:
        f.write(json.dumps(doc, separators=(",", ":")))
        f.write("\n")


def read_model_weights(path):
    with open(path) as f:
        doc = json.load(f)
    return np.asarray(doc["weights"], dtype=np.float64), doc


def esr(pred, target):
    return float(np.sum((pred - target) ** 2) / np.sum(target ** 2))


def run_model(net, x, dtype=torch.float32):
    """Runs a valid-length net over x with silence in front, returning len(x) outputs."""
    xin = np.concatenate([np.zeros(RECEPTIVE_FIELD - 1), x])
    with torch.no_grad():
        return net(torch.tensor(xin, dtype=dtype)[None])[0].double().numpy()
