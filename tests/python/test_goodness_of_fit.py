"""The chi-square test of the residuals in fit(): noisefit-report's numbers,
scipy's p-value where scipy is installed, uniform p-values on clean data."""

import math

import numpy as np
import pytest

import noisefit
from conftest import TUNER_POINTS, device_file, model_nf_db, needs_module

GAMMA = np.array([m * np.exp(1j * math.radians(d)) for m, d in TUNER_POINTS])
# A device whose noise factors were written where noise figures in dB belong.
FACTORS = 10.0 ** (model_nf_db(3.0, 0.8, 0.2 * np.exp(1j * math.radians(100)), GAMMA) / 10.0)


def test_noise_factors_as_decibels_are_warned_and_match_the_program(tmp_path, report_json):
    path = tmp_path / "factors.dat"
    path.write_text("".join(f"{abs(g):.3f} {math.degrees(np.angle(g)):.2f} {f:.3f}\n"
                            for g, f in zip(GAMMA, FACTORS)))
    m = noisefit.read(path)
    p = noisefit.fit(m.gamma_s, m.nf_db)
    g = p.goodness_of_fit
    assert g is not None and g.degrees_of_freedom == 8
    assert g.warned and g.p_value < 0.001 and g.warn_below == 0.001
    assert g.chi_square == pytest.approx(float(np.sum((p.residuals_db / 0.05) ** 2)), rel=1e-12)
    theirs = report_json(path)["fit"]["uncertainty"]["goodness_of_fit"]
    assert theirs == {"chi_square": g.chi_square, "degrees_of_freedom": 8, "p_value": g.p_value,
                      "warn_below": 0.001, "warned": True}


def test_clean_files_give_the_programs_statistic(tmp_path, report_json):
    for count, seed in ((5, 1), (12, 2), (30, 3)):
        path = device_file(tmp_path / f"m{count}.dat", count, seed=seed, noise_db=0.05)
        m = noisefit.read(path)
        p = noisefit.fit(m.gamma_s, m.nf_db, sigma_nf=0.04)
        theirs = report_json(path, "--sigma-nf", "0.04")["fit"]["uncertainty"]["goodness_of_fit"]
        g = p.goodness_of_fit
        assert (g.chi_square, g.degrees_of_freedom, g.p_value, g.warned) == (
            theirs["chi_square"], theirs["degrees_of_freedom"], theirs["p_value"],
            theirs["warned"]), count


def test_four_points_are_not_tested():
    p = noisefit.fit(GAMMA[:4], model_nf_db(0.8, 0.12, 0.4j, GAMMA[:4]))
    assert p.goodness_of_fit is None


def simulated_fits(sets):
    """Fits of sets of clean data: a device's noise figures with the
    declared 0.05 dB of normal noise."""
    rng = np.random.default_rng(20261225)
    exact = model_nf_db(1.5, 0.4, 0.3 * np.exp(2j), GAMMA)
    return [noisefit.fit(GAMMA, exact + rng.normal(0.0, 0.05, exact.size)).goodness_of_fit
            for _ in range(sets)]


def test_p_values_agree_with_scipy():
    chi2 = needs_module("scipy.stats").stats.chi2
    for g in simulated_fits(200) + [noisefit.fit(GAMMA, FACTORS).goodness_of_fit]:
        assert g.p_value == pytest.approx(float(chi2.sf(g.chi_square, 8)), rel=1e-11, abs=1e-300)


def test_p_values_of_clean_data_are_uniform():
    """Kolmogorov-Smirnov distance from the uniform within its 1 % critical
    value."""
    p_values = np.sort([g.p_value for g in simulated_fits(1500)])
    n = p_values.size
    empirical = np.arange(1, n + 1) / n
    distance = max(np.max(empirical - p_values), np.max(p_values - (empirical - 1.0 / n)))
    assert distance < 1.63 / math.sqrt(n)


def test_every_frequency_of_a_sweep_is_tested_as_the_program_tests_it(tmp_path, report_exe):
    import json
    import subprocess
    clean = model_nf_db(1.5, 0.4, 0.3 * np.exp(2j), GAMMA)
    clean = clean + np.random.default_rng(4).normal(0.0, 0.05, clean.size)
    rows = [(2e9, g, v) for g, v in zip(GAMMA, clean)] + [(4e9, g, v) for g, v in zip(GAMMA, FACTORS)]
    path = tmp_path / "sweep.dat"
    path.write_text("# Hz MA\n" + "".join(
        f"{f:.0f} {abs(g):.6f} {math.degrees(np.angle(g)):.4f} {v:.6f}\n" for f, g, v in rows))
    m = noisefit.read(path)
    sweep = noisefit.fit_sweep(m.freq_hz, m.gamma_s, m.nf_db)
    done = subprocess.run([report_exe, "--json", str(path)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    theirs = [f["fit"]["uncertainty"]["goodness_of_fit"] for f in json.loads(done.stdout)["frequencies"]]
    ours = [point.parameters.goodness_of_fit for point in sweep]
    assert [g.warned for g in ours] == [t["warned"] for t in theirs] == [False, True]
    assert [g.p_value for g in ours] == [t["p_value"] for t in theirs]
