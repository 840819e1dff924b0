"""Shared fixtures of the Python module's tests: the companion program as the
oracle for the same files, and synthetic devices."""

import json
import math
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

# scikit-rf 0.15 (Debian 12) still names numpy.complex, which numpy 1.24
# removed, in its impedance conversions (Network.g_opt, nfdb_gs, z): the
# tests that ask scikit-rf for those put the name back.
if not hasattr(np, "complex"):
    np.complex = complex

def marked_lines(stdout):
    """The lines a child script marks with "result: ", without the mark: a
    library may print on standard output by itself (scikit-rf does when
    matplotlib is missing), and that never reaches a comparison."""
    mark = "result: "
    return [line[len(mark):] for line in stdout.splitlines() if line.startswith(mark)]


def needs_module(name):
    """The module NAME imported, or the test skipped with the reason; where
    every tool is required (scripts/test.sh sets NOISEFIT_REQUIRE_TOOLS) a
    missing module fails instead."""
    try:
        return __import__(name)
    except ImportError as error:
        if os.environ.get("NOISEFIT_REQUIRE_TOOLS", "0") not in ("", "0"):
            pytest.fail(f"cannot import {name} ({error}); NOISEFIT_REQUIRE_TOOLS is set")
        pytest.skip(f"cannot import {name} ({error})", allow_module_level=True)


SOURCE_DIR = Path(os.environ.get("NOISEFIT_SOURCE_DIR", Path(__file__).resolve().parents[2]))
EXAMPLES = sorted((SOURCE_DIR / "examples").glob("*.dat"))

# Source points of a tuner: the centre and rings out to 0.8 (magnitude,
# angle in degrees).
TUNER_POINTS = [(0.0, 0.0), (0.4, 0.0), (0.4, 120.0), (0.4, -120.0), (0.8, 60.0), (0.8, 180.0),
                (0.8, -60.0), (0.3, 90.0), (0.3, -90.0), (0.7, 30.0), (0.7, 150.0),
                (0.7, -150.0)]


def model_nf_db(nfmin_db, r, gopt, gamma):
    """F = Fmin + 4 r |Gs - Gopt|^2 / ((1 - |Gs|^2) |1 + Gopt|^2), in dB."""
    gamma = np.asarray(gamma, dtype=complex)
    fmin = 10.0 ** (nfmin_db / 10.0)
    f = fmin + 4.0 * r * np.abs(gamma - gopt) ** 2 / ((1.0 - np.abs(gamma) ** 2) * abs(1.0 + gopt) ** 2)
    return 10.0 * np.log10(f)


def device_file(path, count, *, nfmin_db=0.8, r=0.12, gopt=0.44 * np.exp(1j * math.radians(60)),
                noise_db=0.01, seed=7):
    """A measurement file of a device of known parameters at the first count
    tuner points (repeated, each round shrunk by 5 %, for more), with a
    reproducible noise added."""
    rng = np.random.default_rng(seed)
    lines = []
    for i in range(count):
        mag, deg = TUNER_POINTS[i % len(TUNER_POINTS)]
        mag = mag * 0.95 ** (i // len(TUNER_POINTS))
        gamma = mag * np.exp(1j * math.radians(deg))
        nf = float(model_nf_db(nfmin_db, r, gopt, gamma)) + rng.uniform(-noise_db, noise_db)
        lines.append(f"{mag:.3f} {deg:.2f} {nf:.4f}")
    Path(path).write_text("\n".join(lines) + "\n")
    return Path(path)


@pytest.fixture(scope="session")
def report_exe():
    exe = os.environ.get("NOISEFIT_REPORT_EXE")
    if not exe:
        pytest.skip("NOISEFIT_REPORT_EXE is not set (run the tests through ctest)")
    return exe


@pytest.fixture(scope="session")
def report_json(report_exe):
    """noisefit-report --json on a file, with extra options."""

    def run(path, *options):
        done = subprocess.run([report_exe, "--json", *options, str(path)], capture_output=True,
                              text=True, check=False)
        assert done.returncode == 0, done.stderr
        return json.loads(done.stdout)

    return run


def single(value):
    """The single-precision value nearest to a double (the JSON writes the
    program's singles as their shortest decimals)."""
    return float(np.float32(value))
