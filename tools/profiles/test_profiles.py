#!/usr/bin/python3
"""Checks that the weight order the exporter writes is the one the model-file format defines: the
plain per-sample formula over the exported list must give the torch model's output, and every
committed profile must carry the fixed shape, consistent head scale, metadata in range, and a stored
excerpt that its own weights reproduce.

    /usr/bin/python3 -m unittest tools/profiles/test_profiles.py   (or run this file)"""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import (DILATIONS, GAIN_RANGE, HEAD_SCALE_RANGE, KERNEL_SIZES, LOUDNESS_RANGE,  # noqa: E402
                    PROFILE_NAMES, RECEPTIVE_FIELD, RESOURCES_DIR, TEST_DATA_DIR, require_packages)

require_packages(("numpy", "torch"))
import numpy as np  # noqa: E402
import torch  # noqa: E402

from model import ProfileNet, naive_forward  # noqa: E402


def settled_torch(net, x):
    """The torch model after a silence as long as the receptive field, over x."""
    pad = np.zeros(2 * RECEPTIVE_FIELD - 1)
    with torch.no_grad():
        y = net(torch.tensor(np.concatenate([pad, x]), dtype=torch.float64)[None])[0].numpy()
    return y[RECEPTIVE_FIELD:]


class WeightOrder(unittest.TestCase):
    def setUp(self):
        rng = np.random.default_rng(3)
        self.net = ProfileNet(0.007).double()
        # Random, non-trivial values everywhere (biases and the output gain included), so a
        # swapped tensor or a transposed matrix cannot go unnoticed.
        with torch.no_grad():
            for p in self.net.parameters():
                p.copy_(torch.tensor(rng.standard_normal(tuple(p.shape)) * 0.4))
            self.net.out_gain.fill_(1.7)
        self.x = np.random.default_rng(5).standard_normal(3000) * 0.3

    def test_plain_formula_matches_torch_model(self):
        w = self.net.flat_weights()
        reference = ProfileNet(w[-1]).double()
        reference.load_flat_weights(w)
        expected = settled_torch(reference, self.x)
        warm = np.concatenate([np.zeros(RECEPTIVE_FIELD), self.x])
        got = naive_forward(w, warm)[RECEPTIVE_FIELD:]
        self.assertGreater(np.std(expected), 1e-3)
        np.testing.assert_allclose(got, expected, rtol=0, atol=1e-9 * np.max(np.abs(expected)))

    def test_output_gain_is_folded_into_the_head(self):
        # The trained net (float32 weights, gain 1.7) and the exported list agree to float32 rounding.
        w = self.net.flat_weights()
        direct = settled_torch(self.net, self.x)
        warm = np.concatenate([np.zeros(RECEPTIVE_FIELD), self.x])
        got = naive_forward(w, warm)[RECEPTIVE_FIELD:]
        np.testing.assert_allclose(got, direct, rtol=0, atol=1e-4 * np.max(np.abs(direct)))

    def test_receptive_field(self):
        # An impulse reaches the output up to RECEPTIVE_FIELD - 1 samples later and no further. It is
        # huge because the path through every layer's oldest tap is a product of 23 small gains.
        w = self.net.flat_weights()
        n = 2 * RECEPTIVE_FIELD
        silent = naive_forward(w, np.zeros(n))
        x = np.zeros(n)
        x[100] = 1e9
        diff = np.abs(naive_forward(w, x) - silent)
        self.assertGreater(diff[100 + RECEPTIVE_FIELD - 1], 0.0)
        self.assertEqual(np.max(diff[100 + RECEPTIVE_FIELD:]), 0.0)
        self.assertEqual(np.max(diff[:100]), 0.0)


class CommittedProfiles(unittest.TestCase):
    def test_every_profile(self):
        present = [n for n in PROFILE_NAMES if os.path.exists(os.path.join(RESOURCES_DIR, n + ".nam"))]
        if not present:
            self.skipTest("no profiles trained yet")
        x = np.fromfile(os.path.join(TEST_DATA_DIR, "excerpt_input.f32"), dtype="<f4").astype(np.float64)
        warm = np.concatenate([np.zeros(RECEPTIVE_FIELD), x])
        for name in present:
            with self.subTest(profile=name):
                with open(os.path.join(RESOURCES_DIR, name + ".nam")) as f:
                    doc = json.load(f)
                w = np.asarray(doc["weights"], dtype=np.float64)
                self.assertEqual(doc["version"], "0.7.0")
                self.assertEqual(doc["architecture"], "WaveNet")
                self.assertEqual(doc["sample_rate"], 48000.0)
                self.assertEqual(w.size, 1871)
                self.assertTrue(np.all(w.astype(np.float32).astype(np.float64) == w))
                layer = doc["config"]["layers"][0]
                self.assertEqual(layer["kernel_sizes"], KERNEL_SIZES)
                self.assertEqual(layer["dilations"], DILATIONS)
                self.assertEqual(doc["config"]["head_scale"], w[-1])
                self.assertTrue(HEAD_SCALE_RANGE[0] <= w[-1] <= HEAD_SCALE_RANGE[1])
                meta = doc["metadata"]
                self.assertTrue(LOUDNESS_RANGE[0] <= meta["loudness"] <= LOUDNESS_RANGE[1])
                self.assertTrue(GAIN_RANGE[0] <= meta["gain"] <= GAIN_RANGE[1])
                self.assertEqual(set(meta["date"]), {"year", "month", "day", "hour", "minute", "second"})
                stored = np.fromfile(os.path.join(TEST_DATA_DIR, name + ".f32"), dtype="<f4")
                got = naive_forward(w, warm)[RECEPTIVE_FIELD:]
                self.assertGreater(np.max(np.abs(stored)), 1e-3)
                self.assertLessEqual(np.max(np.abs(got - stored)), 1e-6)


if __name__ == "__main__":
    unittest.main()
