"""noisefit-report --physical where the optimum runs to the rim of the chart:
a fit inside the physical region whenever the points determine one, and
Monte Carlo intervals of |Gopt| that stay below 1."""

import json
import math
import subprocess

import numpy as np
import pytest

from conftest import TUNER_POINTS, model_nf_db

SEVEN = np.array([m * np.exp(1j * math.radians(d)) for m, d in TUNER_POINTS[:7]])


def write_points(path, gamma, nf_db):
    lines = [f"{abs(g):.3f} {math.degrees(np.angle(g)):.1f} {v:.4f}" for g, v in zip(gamma, nf_db)]
    path.write_text("\n".join(lines) + "\n")


CONDITIONS = ("fmin_at_least_1", "r_positive", "gamma_opt_inside_unit_circle", "fmin_minus_1_at_most_4n")


def inside(checks):
    """All four conditions hold (not merely within their uncertainties)."""
    return all(checks[c] for c in CONDITIONS)


def run(report_exe, path, *options):
    return subprocess.run([report_exe, str(path), "--sigma-nf", "0.1", *options],
                          capture_output=True, text=True, check=False)


def test_physical_fits_every_set_whose_optimum_runs_to_the_rim(report_exe, tmp_path):
    """Gopt 0.95 at 180 degrees (NFmin 0.3 dB, Rn 5 ohm), seven tuner points,
    0.1 dB of normal noise, 80 seeded sets: the free fit fails on many of
    them; --physical gives a physical fit on every one (all four conditions
    hold, |Gopt| < 1), and where the free fit is physical --physical leaves
    it."""
    rng = np.random.default_rng(21)
    gopt = 0.95 * np.exp(1j * math.pi)
    exact = model_nf_db(0.3, 0.1, gopt, SEVEN)
    free_failed = 0
    path = tmp_path / "rim.dat"
    for _ in range(80):
        write_points(path, SEVEN, exact + rng.normal(0.0, 0.1, exact.size))
        free = run(report_exe, path, "--json")
        assert free.returncode in (0, 3), free.stderr
        free_failed += free.returncode == 3
        physical = run(report_exe, path, "--json", "--physical")
        assert physical.returncode == 0, physical.stderr
        d = json.loads(physical.stdout)
        assert inside(d["checks"]), d["checks"]
        assert d["fit"]["gamma_opt"]["mag"] < 1.0
        note = d["fit"]["uncertainty"]["physical"]["note"]
        if free.returncode == 0 and inside(json.loads(free.stdout)["checks"]):
            assert note == "the fit lies inside the physical region; nothing to constrain"
            assert d["fit"]["gamma_opt"] == json.loads(free.stdout)["fit"]["gamma_opt"]
    # The sets this is about (the free fit fails on 36 of these 80).
    assert free_failed >= 20


@pytest.mark.parametrize("nfmin_db, rn_ohm, gopt_mag, gopt_deg", [
    (0.2, 3.0, 0.99, 30.0),    # outside the region (4N < Fmin - 1) as given
    (0.25, 4.0, 0.97, 150.0),
    (0.3, 5.0, 0.995, 180.0),  # the free fit of the exact points is refused
])
def test_physical_monte_carlo_intervals_stay_inside_the_chart(report_exe, tmp_path, nfmin_db,
                                                              rn_ohm, gopt_mag, gopt_deg):
    """--monte-carlo with --physical refits every simulated set inside the
    region: none fails and the 97.5 % quantile of |Gopt| stays below 1 (the
    free refits of these sets put it above 1)."""
    gopt = gopt_mag * np.exp(1j * math.radians(gopt_deg))
    path = tmp_path / "device.dat"
    write_points(path, SEVEN, model_nf_db(nfmin_db, rn_ohm / 50.0, gopt, SEVEN))
    done = run(report_exe, path, "--json", "--physical", "--monte-carlo", "300")
    assert done.returncode == 0, done.stderr
    mc = json.loads(done.stdout)["fit"]["uncertainty"]["monte_carlo"]
    assert mc["sets"] == 300
    assert mc["failed"] == 0
    assert mc["gamma_opt_mag"]["high_97_5"] < 1.0
