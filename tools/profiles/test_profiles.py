#!/usr/bin/python3
"""Checks that the weight order the exporter writes is the one the model-file format defines: the
plain per-sample formula over the exported list must give the torch model's output, and every
committed profile must carry the fixed shape, consistent head scale, metadata in range, and a stored
excerpt that its own weights reproduce. Also checks that the held-out test set stays apart from
everything the trainer sees, holds what it says it holds, and that its harmonic measure is right.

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


    def test_test_results_are_for_the_committed_files(self):
        # The report's test tables come from test_results.json; a profile retrained without
        # rerunning evaluate.py would leave them describing a file that no longer exists.
        import hashlib
        from common import HERE
        path = os.path.join(HERE, "test_results.json")
        if not os.path.exists(path):
            self.skipTest("no test results yet")
        with open(path) as f:
            results = json.load(f)
        for name, r in results.items():
            with self.subTest(profile=name):
                with open(os.path.join(RESOURCES_DIR, name + ".nam"), "rb") as f:
                    self.assertEqual(hashlib.sha1(f.read()).hexdigest()[:12], r["file_sha1"])


class HeldOutTestSet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import testset
        cls.testset = testset
        cls.plucked = testset.plucked_categories()
        cls.tones = testset.held_tones()

    def test_generator_start_values_are_distinct(self):
        import di
        import train_torch
        starts = [self.testset.TEST_RNG_STATE, di.DI_RNG_STATE, di.WIDE_RNG_STATE, di.REFERENCE_RNG_STATE,
                  train_torch.TRAINING_RNG_STATE]
        self.assertEqual(len(set(starts)), len(starts))

    def test_no_test_material_in_training_or_validation(self):
        # Half a second of each plucked category, searched for in every part a trainer reads (the
        # capture signal train.py made, and di.py's material for train_torch.py). A copy (or the
        # same notes from the same generator state) correlates near 1; other strings, even at the
        # same pitch, stay well below.
        from scipy import signal
        from scipy.io import wavfile
        import di
        from common import WORK_DIR
        train, val = di.training_di()
        tp, tt, vp, vt, _ = di.wide_di()
        parts = [train, val, tp, tt, vp, vt]
        capture_signal = os.path.join(WORK_DIR, "capture-signal.wav")
        if os.path.exists(capture_signal):
            _, x = wavfile.read(capture_signal)
            parts.append(x.astype(np.float64) / (2 ** 31 if x.dtype == np.int32 else 1.0))
        seen = np.concatenate(parts)
        seen_energy = np.concatenate([[0.0], np.cumsum(seen ** 2)])
        n = int(0.5 * 48000)
        for name, x in self.plucked.items():
            with self.subTest(category=name):
                at = max(0, int(np.argmax(np.abs(x))) - n // 4)
                probe = x[at:at + n]
                corr = signal.fftconvolve(seen, probe[::-1], mode="valid")
                # Energy per window, floored at -60 dBFS RMS: the signal's silences hold exact
                # zeros, and no copy of a probe hides in a stretch that quiet.
                window = np.maximum(seen_energy[n:] - seen_energy[:-n], 1e-6 * n)
                ncc = np.abs(corr) / np.sqrt(window * np.sum(probe ** 2))
                self.assertLess(np.max(ncc), 0.8)
                # The search itself finds a planted copy.
                planted = seen.copy()
                planted[1000:1000 + n] = probe
                self.assertGreater(np.max(np.abs(signal.fftconvolve(planted[:200000], probe[::-1], mode="valid")))
                                   / np.sum(probe ** 2), 0.99)

    def test_deterministic(self):
        again = self.testset.plucked_categories()
        for name, x in self.plucked.items():
            np.testing.assert_array_equal(x, again[name])
        for (f, p, y), (f2, p2, y2) in zip(self.tones, self.testset.held_tones()):
            np.testing.assert_array_equal(y, y2)

    def test_passages_peak_at_their_levels(self):
        fs = 48000
        ts = self.testset
        for name, x in self.plucked.items():
            with self.subTest(category=name):
                if name == "held_low":
                    size, peaks = int(ts.HELD_NOTE_SECONDS * fs) + int(0.25 * fs), [p for _, p in ts.HELD_LOW_NOTES]
                else:
                    size, peaks = int(ts.PASSAGE_SECONDS * fs), ts.PASSAGE_PEAKS
                self.assertEqual(x.size, size * len(peaks))
                got = [20 * np.log10(np.max(np.abs(x[i * size:(i + 1) * size]))) for i in range(len(peaks))]
                np.testing.assert_allclose(got, peaks, atol=0.05)

    def test_held_low_notes_sound_at_their_pitch(self):
        # Each held note's lowest strong partial is its fundamental: B 61.7, D 73.4, E 82.4 Hz (on
        # the low B the octave is the stronger one, as on a real string picked off its centre).
        fs = 48000
        ts = self.testset
        x = self.plucked["held_low"]
        size = int(ts.HELD_NOTE_SECONDS * fs) + int(0.25 * fs)
        for i, (freq, _) in enumerate(ts.HELD_LOW_NOTES):
            seg = x[i * size:i * size + fs]
            magnitude = np.abs(np.fft.rfft(seg * np.hanning(seg.size), 8 * fs))
            f = np.fft.rfftfreq(8 * fs, 1 / fs)
            sel = (f > 30) & (f < 400)
            f, magnitude = f[sel], magnitude[sel]
            strong = magnitude > 0.1 * np.max(magnitude)
            lowest = np.argmax(strong)
            peak = lowest + np.argmax(magnitude[lowest:lowest + 40])  # the top of that partial's lobe
            self.assertAlmostEqual(f[peak], freq, delta=0.6)

    def test_tone_grid(self):
        ts = self.testset
        self.assertEqual([(f, p) for f, p, _ in self.tones], [(f, p) for f in ts.TONE_FREQS for p in ts.TONE_PEAKS])
        self.assertIn(ts.LOW_NOTE, [(f, p) for f, p, _ in self.tones])
        self.assertLessEqual(min(ts.TONE_FREQS), 60.0)
        self.assertGreaterEqual(max(ts.TONE_FREQS), 1000.0)
        for f, p, y in self.tones:
            with self.subTest(freq=f, peak=p):
                self.assertAlmostEqual(20 * np.log10(np.max(np.abs(y))), p, delta=0.05)
                crossings = np.count_nonzero(np.diff(np.signbit(y[2000:-2000])))
                self.assertAlmostEqual(crossings / 2 / ((y.size - 4000) / 48000), f, delta=2.0)


class HarmonicMeasure(unittest.TestCase):
    def test_levels_of_known_harmonics(self):
        from evaluate import harmonic_levels
        fs, f0 = 48000, 82.41
        t = np.arange(int(0.45 * fs)) / fs
        y = (0.05 + 0.5 * np.sin(2 * np.pi * f0 * t + 0.3) + 0.01 * np.sin(2 * np.pi * 2 * f0 * t + 1.1)
             + 0.001 * np.sin(2 * np.pi * 3 * f0 * t + 2.0) + 0.2 * np.sin(2 * np.pi * 5 * f0 * t))
        np.testing.assert_allclose(harmonic_levels(y, f0), [-6.02, -40.0, -60.0], atol=0.05)
        # Harmonics that are not there read far below the floor.
        self.assertLess(harmonic_levels(0.5 * np.sin(2 * np.pi * f0 * t), f0, (2,))[0], -120.0)

    def test_goal_rule(self):
        from evaluate import harmonic_ok
        cases = [(-30.0, -35.9, True), (-30.0, -36.1, False), (-70.0, -130.0, True), (-58.0, -130.0, False),
                 (-59.0, -61.0, True), (-50.0, -61.0, False), (-20.0, -15.5, True)]
        for model_db, circuit_db, ok in cases:
            with self.subTest(model=model_db, circuit=circuit_db):
                self.assertEqual(harmonic_ok(model_db, circuit_db), ok)


class RecordedGuitar(unittest.TestCase):
    def test_band_shares(self):
        # One sine per band with energies 4:3:2:1, plus DC and 10 Hz that the measure ignores.
        from recorded import band_shares
        fs = 48000
        t = np.arange(fs) / fs
        x = 0.7 + 0.9 * np.sin(2 * np.pi * 10 * t)
        for f, energy in ((200, 4), (700, 3), (2500, 2), (9000, 1)):
            x = x + np.sqrt(energy) * np.sin(2 * np.pi * f * t)
        np.testing.assert_allclose(band_shares(x, fs), [0.4, 0.3, 0.2, 0.1], atol=1e-9)

    def test_notes_and_bends_sound_at_their_pitch(self):
        # A2 bent up two semitones, then A2 again: the bend range, the bend value and its reset
        # after the note all show in the pitch.
        import shutil
        import recorded
        if shutil.which("fluidsynth") is None or not os.path.exists(recorded.SOUNDFONT):
            self.skipTest("fluidsynth or the GM soundfont not installed")
        x = recorded.render([recorded.Note(45, 0.0, 1.0, 100, 2.0), recorded.Note(45, 1.2, 1.0, 100)], recorded.JAZZ)
        fs = 48000
        for (a, b), freq in (((0.35, 0.95), 123.47), ((1.3, 2.1), 110.0)):
            seg = x[int(a * fs):int(b * fs)]
            magnitude = np.abs(np.fft.rfft(seg * np.hanning(seg.size), 8 * fs))
            f = np.fft.rfftfreq(8 * fs, 1 / fs)
            sel = (f > 90) & (f < 140)
            self.assertAlmostEqual(f[sel][np.argmax(magnitude[sel])], freq, delta=1.0)

    def test_categories_at_their_levels(self):
        import recorded
        try:
            cats = recorded.recorded_categories()
        except RuntimeError as e:
            self.skipTest(str(e))
        self.assertEqual(list(cats), ["low_notes", "power_chords", "open_chords", "palm_mutes", "leads",
                                      "fingerpicking"])
        for name, levels in cats.items():
            with self.subTest(category=name):
                self.assertEqual([p for p, _ in levels], recorded.PEAKS)
                for p, x in levels:
                    self.assertAlmostEqual(20 * np.log10(np.max(np.abs(x))), p, delta=0.01)
                    self.assertTrue(3.5 < x.size / 48000 < 8.5)
                    # Trimmed to 10 ms before the first sound.
                    self.assertLess(np.argmax(np.abs(x) > 0.01 * np.max(np.abs(x))), int(0.05 * 48000))


if __name__ == "__main__":
    unittest.main()
