"""Shared constants and the package check for the profile tools.

Every tool here runs under Debian's /usr/bin/python3 with the python3-torch, python3-numpy,
python3-scipy and python3-matplotlib packages.
"""
import importlib
import os
import sys

APT_COMMAND = "apt-get install -y python3-torch python3-numpy python3-scipy python3-matplotlib"


def require_packages(names=("numpy", "scipy", "torch", "matplotlib")):
    """Exits with the apt command when a module is missing (the first python3 on PATH may not
    see Debian's packages: run the tools with /usr/bin/python3)."""
    missing = []
    for name in names:
        try:
            importlib.import_module(name)
        except ImportError:
            missing.append(name)
    if missing:
        sys.stderr.write(
            "missing Python modules: %s\ninstall them with:\n  %s\nand run this tool with /usr/bin/python3\n"
            % (", ".join(missing), APT_COMMAND))
        sys.exit(2)


SAMPLE_RATE = 48000

PROFILE_NAMES = ["BOOST", "CLSSC", "DRIVE", "DUEL", "FATTY", "FULL", "GLASS", "GNAR", "GRAY", "GREEN",
                 "HAMRD", "KENT", "LINE", "LOVE", "MOD", "PREC", "PUSH", "SCREM", "SING", "SPARK"]

# The one network shape every built-in profile uses.
CHANNELS = 3
BOTTLENECK = 3
KERNEL_SIZES = [6] * 14 + [15, 15] + [6] * 7
DILATIONS = [1, 3, 7, 17, 41, 101, 239, 1, 3, 7, 17, 41, 101, 239, 1, 13, 1, 3, 7, 17, 41, 101, 239]
HEAD_KERNEL = 16
LEAKY_SLOPE = 0.01
RECEPTIVE_FIELD = 1 + sum(d * (k - 1) for k, d in zip(KERNEL_SIZES, DILATIONS)) + HEAD_KERNEL - 1
HEAD_SCALE_RANGE = (0.00396, 0.00971)

# Metadata ranges the built-in set keeps to.
LOUDNESS_RANGE = (-24.61, -16.44)
GAIN_RANGE = (0.109, 0.838)


def weight_count():
    per_layer = sum(BOTTLENECK * CHANNELS * k + BOTTLENECK + BOTTLENECK + CHANNELS * BOTTLENECK + CHANNELS
                    for k in KERNEL_SIZES)
    return CHANNELS + per_layer + BOTTLENECK * HEAD_KERNEL + 1 + 1


HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
WORK_DIR = os.path.join(HERE, "work")
RESOURCES_DIR = os.path.join(REPO, "Resources")
TEST_DATA_DIR = os.path.join(REPO, "tests", "profiles", "data")
PLOT_DIR = os.path.join(HERE, "plots")

assert RECEPTIVE_FIELD == 6347
assert weight_count() == 1871
