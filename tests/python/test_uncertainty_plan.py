"""The parameters' uncertainties against a Monte Carlo of the fit itself, and
the planner's points against the usual centre-plus-ring patterns."""

import math
import subprocess
from types import SimpleNamespace

import numpy as np
import pytest

import noisefit
from conftest import TUNER_POINTS, model_nf_db

NFMIN_DB, R, GOPT = 0.8, 0.12, 0.44 * np.exp(1j * math.radians(60))
TRUTH = noisefit.NoiseParameters(NFMIN_DB, GOPT, 50.0 * R)
TUNER = np.array([m * np.exp(1j * math.radians(d)) for m, d in TUNER_POINTS])


def shown(p):
    return np.array([p.nfmin_db, p.rn_ohm, abs(p.gamma_opt), math.degrees(np.angle(p.gamma_opt))])


def sigmas(u):
    return np.array([u.nfmin_db, u.rn_ohm, u.gamma_opt.mag, u.gamma_opt.ang])


@pytest.mark.parametrize("gamma, sigma_nf, sets, seed", [
    (TUNER, 0.05, 600, 11),           # least squares, noisefit-report's default sigma
    (TUNER[:7], 0.02, 600, 12),       # least squares, few points
    (np.array([0.0, 0.5, 0.5j, -0.5]), 0.005, 600, 13),  # the four-point fit
])
def test_uncertainty_matches_a_monte_carlo_of_the_fit(gamma, sigma_nf, sets, seed):
    """The linear propagation against the spread of the module's own fits to
    model noise figures with normal errors of sigma_nf: within 12 % (the
    standard error of a standard deviation from 600 sets is 2.9 %; the rest
    covers the model's curvature over the spread)."""
    exact = model_nf_db(NFMIN_DB, R, GOPT, gamma)
    predicted = noisefit.fit(gamma, exact, sigma_nf=sigma_nf).uncertainty
    assert predicted is not None and predicted.sigma_nf == sigma_nf
    rng = np.random.default_rng(seed)
    fits = np.array([shown(noisefit.fit(gamma, exact + rng.normal(0.0, sigma_nf, exact.size)))
                     for _ in range(sets)])
    spread = fits.std(axis=0, ddof=1)
    np.testing.assert_allclose(spread, sigmas(predicted), rtol=0.12)
    # And centred on the truth, within four standard errors of the mean.
    assert np.all(np.abs(fits.mean(axis=0) - shown(TRUTH)) < 4.0 * spread / math.sqrt(sets))


def test_uncertainty_from_the_residuals():
    rng = np.random.default_rng(5)
    nf = model_nf_db(NFMIN_DB, R, GOPT, TUNER) + rng.normal(0.0, 0.03, TUNER.size)
    p = noisefit.fit(TUNER, nf, sigma_nf=0.05)
    u = p.uncertainty
    assert u.degrees_of_freedom == TUNER.size - 4
    s = math.sqrt(np.sum(p.residuals_db ** 2) / (TUNER.size - 4))
    assert u.residual_sigma_db == pytest.approx(s, rel=1e-12)
    # The same propagation with s in place of sigma_nf: linear in it.
    np.testing.assert_allclose(sigmas(u.from_residuals), sigmas(u) * s / 0.05, rtol=1e-9)
    assert u.from_residuals.sigma_nf == u.residual_sigma_db
    # The four-point fit has no residual estimate.
    four = noisefit.fit(TUNER[:4], nf[:4]).uncertainty
    assert four.from_residuals is None and four.degrees_of_freedom == 0
    # The names of noisefit-report's JSON object.
    assert u.to_dict() == {"nfmin_db": u.nfmin_db, "rn_ohm": u.rn_ohm,
                           "gamma_opt": {"mag": u.gamma_opt.mag, "ang": u.gamma_opt.ang}}


def test_assess_predicts_what_the_fit_reports_at_the_truth():
    exact = model_nf_db(NFMIN_DB, R, GOPT, TUNER)
    fitted = noisefit.fit(TUNER, exact).uncertainty
    a = noisefit.assess(TUNER, TRUTH)
    assert a.kind == "spread" and a.determines_parameters and a.message == ""
    np.testing.assert_allclose(sigmas(a.predicted), sigmas(fitted), rtol=1e-6)


@pytest.mark.parametrize("pattern, kind", [
    ([0.0, 0.3, -0.5, 0.7, -0.2], "real_axis"),
    (0.6 * np.exp(1j * np.linspace(0, 5, 6)), "one_centred_circle"),
    ([0.1, 0.2j, 0.3], "too_few_points"),
])
def test_assess_names_a_pattern_that_cannot_determine_the_parameters(pattern, kind):
    a = noisefit.assess(pattern, TRUTH)
    assert a.kind == kind and not a.determines_parameters and a.message
    assert a.predicted is None


def centre_and_ring(k, radius, rotation_deg):
    angles = np.radians(rotation_deg) + 2.0 * np.pi * np.arange(k - 1) / (k - 1)
    return np.concatenate([[0.0], radius * np.exp(1j * angles)])


def ring(n, radius, rotation_deg):
    return radius * np.exp(1j * (np.radians(rotation_deg) + 2.0 * np.pi * np.arange(n) / n))


def usual_patterns(k, reach):
    """The usual patterns as the planner documents them (usual_patterns.h),
    for k <= 18 (every division of the two rings): the centre and k - 1
    points on one ring, or an inner ring of n and an outer one of k - 1 - n
    points (3 <= n <= k - 4), radii reach * (0.25, 0.3125, ..., 1), the
    outer ring in 4 rotations of a quarter of its spacing, the inner one in
    2 of half its spacing against it."""
    assert k <= 18
    radii = [reach * (0.25 + 0.0625 * i) for i in range(13)]
    for r in radii:
        for turn in (0.0, 0.25, 0.5, 0.75):
            yield np.concatenate([[0.0], ring(k - 1, r, turn * 360.0 / (k - 1))])
    for n in range(3, k - 3):
        outer_n = k - 1 - n
        for i, r_in in enumerate(radii):
            for r_out in radii[i + 1:]:
                for turn in (0.0, 0.25, 0.5, 0.75):
                    rotation = turn * 360.0 / outer_n
                    for inner_turn in (0.0, 0.5):
                        yield np.concatenate([[0.0], ring(n, r_in, rotation + inner_turn * 360.0 / n),
                                              ring(outer_n, r_out, rotation)])


def criterion(u, reference):
    return np.max(sigmas(u) / reference)


SIGE_BJT_1GHZ = noisefit.NoiseParameters(0.95, 0.099 * np.exp(1j * math.radians(163)), 4.57)
PHEMT_5G8 = noisefit.NoiseParameters(0.45, 0.45 * np.exp(1j * math.radians(115)), 4.0)
PHEMT_10G = noisefit.NoiseParameters(0.7, 0.35 * np.exp(1j * math.radians(175)), 2.5)


@pytest.mark.parametrize("device", [None, TRUTH, SIGE_BJT_1GHZ, PHEMT_5G8, PHEMT_10G,
                                    noisefit.NoiseParameters(2.0, 0.3 * np.exp(-2j), 40.0)])
@pytest.mark.parametrize("points", [5, 7, 12])
def test_plan_is_never_worse_than_the_best_usual_pattern(device, points):
    """The usual patterns assessed here, one by one, give the reference (the
    smallest uncertainty of each parameter) and their criteria: the plan
    reports the same reference and criteria, its own is no higher than the
    best usual pattern's, and no usual pattern predicts a smaller
    uncertainty of all four parameters."""
    max_gamma = 0.8
    plan = noisefit.plan(device=device, points=points)
    assert plan.points.shape == (points,) and len(set(plan.chosen)) == points
    assert np.all(np.abs(plan.points) <= max_gamma * (1 + 1e-12))
    assert len(set(np.round(plan.points, 12))) == points
    assert plan.assessment.kind == "spread" and plan.assessment.condition < 1e8
    # The prediction is that of the points themselves.
    again = noisefit.assess(plan.points, device)
    np.testing.assert_allclose(sigmas(again.predicted), sigmas(plan.predicted), rtol=1e-12)
    usual = [sigmas(noisefit.assess(pattern, device).predicted)
             for pattern in usual_patterns(points, max_gamma)]
    assert plan.usual_count == len(usual)
    reference = np.min(usual, axis=0)
    reported = plan.reference
    np.testing.assert_allclose([reported["nfmin_db"], reported["rn_ohm"], reported["gamma_opt"]["mag"],
                                reported["gamma_opt"]["ang"]], reference, rtol=1e-3)
    criteria = np.max(np.array(usual) / reference, axis=1)
    assert plan.usual.ratio == pytest.approx(criteria.min(), rel=1e-3)
    assert plan.ratio_to_usual == pytest.approx(criterion(plan.predicted, reference), rel=1e-3)
    assert plan.ratio_to_usual <= plan.usual.ratio
    assert plan.ratio_to_usual <= criteria.min() * (1 + 1e-3)
    dominating = [u for u in usual if np.all(u < sigmas(plan.predicted) * (1 - 1e-3))]
    assert not dominating
    # The best usual pattern is shown as it was judged.
    np.testing.assert_allclose(sigmas(noisefit.assess(plan.usual.points, device).predicted),
                               sigmas(plan.usual.assessment.predicted), rtol=1e-12)
    assert plan.usual.shape.startswith("the centre")


def test_the_sige_transistor_is_planned_no_worse_than_two_rings():
    """The D-optimal design alone put 10 of 12 points on the rim and
    predicted 0.048 dB for NFmin against 0.023 dB for the centre, 5 points
    at 0.36 and 6 at 0.8."""
    plan = noisefit.plan(device=SIGE_BJT_1GHZ, points=12)
    two_rings = np.concatenate([[0.0], ring(5, 0.36, 0.0), ring(6, 0.8, 30.0)])
    rings = noisefit.assess(two_rings, SIGE_BJT_1GHZ).predicted
    assert rings.nfmin_db == pytest.approx(0.023, abs=5e-4)
    assert plan.predicted.nfmin_db <= rings.nfmin_db
    assert plan.predicted.rn_ohm <= rings.rn_ohm
    assert np.sum(np.abs(plan.points) > 0.8 - 1e-9) < 10


def program_plan(report_exe, *options):
    """The template points and the plan's column of predicted uncertainties
    of noisefit-report --plan."""
    done = subprocess.run([report_exe, "--plan", *options], capture_output=True, text=True,
                          check=False)
    assert done.returncode == 0, done.stderr
    points, predicted = [], []
    for line in done.stdout.splitlines():
        words = line.split()
        if line and not line.startswith(" ") and words[-1] == "____":
            points.append((float(words[0]), float(words[1])))
        elif line.startswith(("    NFmin dB", "    Rn ohm", "    |GAopt|", "    ang GAopt deg")):
            predicted.append(line.split("+-")[1].split()[0])
    return np.array(points), predicted, done.stdout


@pytest.mark.parametrize("max_gamma", [0.9999, 0.8, 0.55])
def test_plan_agrees_with_the_program(report_exe, max_gamma):
    """The same points as the template writes them and the same predictions,
    also for a reach near 1, where the template showed 1.000 and the program
    predicted nothing while Python said "spread"."""
    points, predicted, _ = program_plan(report_exe, "--max-gamma", str(max_gamma))
    mags, degs = points.T
    plan = noisefit.plan(max_gamma=max_gamma)
    assert np.all(mags < 1.0) and np.all(mags <= max_gamma)
    np.testing.assert_allclose(plan.points, mags * np.exp(1j * np.radians(degs)), rtol=0, atol=1e-15)
    assert plan.assessment.kind == "spread"
    assert len(predicted) == 4
    # As the program prints them (its formats: NFmin and |GAopt| with 4
    # decimals, Rn with 3, the angle with 2).
    assert [f"{value:.{decimals}f}" for value, decimals
            in zip(sigmas(plan.predicted), (4, 3, 4, 2))] == list(predicted)


def test_plan_refuses_a_reach_of_1_in_single_precision():
    with pytest.raises(ValueError, match="max_gamma 0.99999999 is not within 0 < max_gamma < 1"):
        noisefit.plan(max_gamma=0.99999999)
    assert np.all(np.abs(noisefit.plan(max_gamma=0.99999996).points) < 1.0)


def test_plan_chooses_among_given_candidates():
    rng = np.random.default_rng(3)
    candidates = 0.75 * np.sqrt(rng.uniform(0, 1, 80)) * np.exp(2j * np.pi * rng.uniform(0, 1, 80))
    plan = noisefit.plan(device=TRUTH, points=6, candidates=candidates)
    assert plan.candidates == 80
    np.testing.assert_array_equal(plan.points, candidates[list(plan.chosen)])
    # The default grid is the planner's own (centre among it, 473 points at 12 steps).
    default = noisefit.plan(device=TRUTH, points=6)
    assert default.candidates == 473


@pytest.mark.parametrize("kwargs, message", [
    (dict(points=3), "3 points asked for; a fit needs at least 4"),
    (dict(points=5, candidates=[0.0, 0.5, 0.5j, -0.5]), "5 points asked for from 4 candidates"),
    (dict(max_gamma=1.0), "max_gamma 1 is not within 0 < max_gamma < 1"),
    (dict(candidates=[0.0, 1.2, 0.3j, 0.4, -0.4]), r"candidates\[1\] is not finite"),
    (dict(candidates=[]), "candidates is empty"),
    (dict(sigma_nf=0.0), "sigma_nf 0: the noise-figure uncertainty must be a number from 0.0001 to 10 dB"),
    (dict(sigma_nf=1e300), "sigma_nf 1e[+]?300: the noise-figure uncertainty must be a number from 0.0001"),
    # A device is anything with the three attributes (NoiseParameters itself
    # refuses |gamma_opt| >= 1: test_errors.py).
    (dict(device=SimpleNamespace(nfmin_db=0.5, gamma_opt=1.2, rn_ohm=10.0)), "gamma_opt"),
    (dict(device=SimpleNamespace(nfmin_db=0.5, gamma_opt=0.3, rn_ohm=-1.0)), "rn_ohm"),
    # The program refuses --max-gamma with --candidates.
    (dict(candidates=[0.0, 0.5, 0.5j, -0.5, 0.3], max_gamma=0.3),
     "max_gamma and candidates cannot be combined"),
    (dict(points=2 ** 70), "points 1180591620717411303424 is more than a fit takes"),
    (dict(points=np.int64(-5)), "-5 points asked for; a fit needs at least 4"),
])
def test_plan_refusals(kwargs, message):
    with pytest.raises(ValueError, match=message):
        noisefit.plan(**kwargs)


@pytest.mark.parametrize("points", [7.5, 7.0, True, "7", None])
def test_plan_refuses_a_number_of_points_that_is_not_an_integer(points):
    with pytest.raises(TypeError, match="points must be an integer"):
        noisefit.plan(points=points)
