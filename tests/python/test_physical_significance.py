"""The physical check of a fit weighed by the uncertainty of each condition,
as noisefit-report's "checks"."""

import math

import numpy as np

import noisefit
from conftest import TUNER_POINTS, model_nf_db

GAMMA = np.array([m * np.exp(1j * math.radians(d)) for m, d in TUNER_POINTS])


def hemt_file(path, ratio, seed):
    """12 points of a HEMT (NFmin 0.4 dB, Gopt 0.45 at 40 degrees) with
    4N/(Fmin - 1) = ratio and 0.05 dB of normal noise."""
    fmin = 10.0 ** 0.04
    gopt = 0.45 * np.exp(1j * math.radians(40.0))
    r = ratio * (fmin - 1.0) / 4.0 / ((1.0 - abs(gopt) ** 2) / abs(1.0 + gopt) ** 2)
    nf = model_nf_db(0.4, r, gopt, GAMMA) + np.random.default_rng(seed).normal(0, 0.05, 12)
    path.write_text("".join(f"{abs(g):.6f} {math.degrees(np.angle(g)):.4f} {v:.5f}\n"
                            for g, v in zip(GAMMA, nf)))
    return path


def test_the_check_of_a_fit_is_the_programs(tmp_path, report_json):
    seen = set()
    for seed in range(40):
        path = hemt_file(tmp_path / f"h{seed}.dat", 1.18, seed)
        m = noisefit.read(path)
        check = noisefit.fit(m.gamma_s, m.nf_db).physical_check()
        theirs = report_json(path)["checks"]
        assert list(check.violations) == theirs["violations"], seed
        assert list(check.not_significant) == theirs["not_significant"], seed
        assert check.passed == theirs["passed"], seed
        for ours, margin in zip(check.margin_sigmas, theirs["margins"]):
            assert math.isclose(ours, margin["margin"] / margin["sigma"], rel_tol=1e-6), seed
        seen.add(check.not_significant)
    # Some good sets fail the bound within their uncertainty; none is violated.
    assert ("Fmin - 1 <= 4N",) in seen

