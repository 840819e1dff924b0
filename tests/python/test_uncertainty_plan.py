"""The parameters' uncertainties against a Monte Carlo of the fit itself, and
the planner's points against the usual centre-plus-ring patterns."""

import math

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
    return np.array([u.nfopt_db, u.rn_ohm, u.gaopt.mag, u.gaopt.ang])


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
    assert u.to_dict() == {"nfopt_db": u.nfopt_db, "rn_ohm": u.rn_ohm,
                           "gaopt": {"mag": u.gaopt.mag, "ang": u.gaopt.ang}}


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


@pytest.mark.parametrize("device", [None, TRUTH,
                                    noisefit.NoiseParameters(2.0, 0.3 * np.exp(-2j), 40.0)])
@pytest.mark.parametrize("points", [5, 7, 10])
def test_plan_beats_centre_plus_ring_by_the_prediction(device, points):
    max_gamma = 0.8
    plan = noisefit.plan(device=device, max_gamma=max_gamma, points=points)
    assert plan.points.shape == (points,) and len(set(plan.chosen)) == points
    assert np.all(np.abs(plan.points) <= max_gamma * (1 + 1e-12))
    assert len(set(np.round(plan.points, 12))) == points
    assert plan.assessment.kind == "spread" and plan.assessment.condition < 1e8
    # The prediction is that of the points themselves.
    again = noisefit.assess(plan.points, device)
    np.testing.assert_allclose(sigmas(again.predicted), sigmas(plan.predicted), rtol=1e-12)
    # Against the centre and a ring, at every radius to the tuner's reach in
    # two rotations: the four uncertainties together smaller (their product,
    # the volume of the uncertainty box), and none of them larger than
    # ratio_to_usual times the ring's. The planner gets that ratio to 1 or
    # near it (at most 1.066 over these cases).
    assert plan.ratio_to_usual < 1.1
    for radius in (0.4, 0.5, 0.6, 0.7, 0.8):
        for rotation in (0.0, 180.0 / (points - 1)):
            ring = noisefit.assess(centre_and_ring(points, radius, rotation), device)
            ratios = sigmas(plan.predicted) / sigmas(ring.predicted)
            assert np.prod(ratios) < 0.9, (radius, rotation, ratios)
            assert np.all(ratios <= plan.ratio_to_usual * (1 + 1e-9)), (radius, rotation, ratios)


def test_the_default_plan_is_no_worse_than_any_ring_in_any_parameter():
    plan = noisefit.plan()
    assert plan.points.size == 7 and plan.ratio_to_usual <= 1.0
    for radius in (0.4, 0.5, 0.6, 0.7, 0.8):
        for rotation in (0.0, 30.0):
            ring = noisefit.assess(centre_and_ring(7, radius, rotation)).predicted
            assert np.all(sigmas(plan.predicted) <= sigmas(ring) * (1 + 1e-9))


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
    (dict(device=noisefit.NoiseParameters(0.5, 1.2, 10.0)), "gamma_opt"),
    (dict(device=noisefit.NoiseParameters(0.5, 0.3, -1.0)), "rn_ohm"),
])
def test_plan_refusals(kwargs, message):
    with pytest.raises(ValueError, match=message):
        noisefit.plan(**kwargs)
