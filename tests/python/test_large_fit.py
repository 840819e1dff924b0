"""The least-squares fit of many measurements against scipy's minimiser of
the same sum of squared dB residuals: Gauss-Newton's stop (the decrease its
factorisation predicts below the rounding of the sum) leaves the minimum
that scipy's Levenberg-Marquardt finds with its tolerances at rounding."""

import numpy as np

import noisefit
from conftest import needs_module

A = 10.0 / np.log(10.0)


def random_pattern(n, seed):
    """n source points uniform over |Gs| <= 0.8, a device of NFmin 0.8 dB,
    Rn 6 ohm, Gopt 0.44 at 60 degrees, normal noise of 0.005 dB."""
    rng = np.random.default_rng(seed)
    mag = 0.8 * np.sqrt(rng.random(n))
    gamma_s = mag * np.exp(2j * np.pi * rng.random(n))
    gopt = 0.44 * np.exp(1j * np.pi / 3)
    f = 10 ** 0.08 + 4 * 0.12 * np.abs(gamma_s - gopt) ** 2 / ((1 - mag ** 2) * abs(1 + gopt) ** 2)
    return gamma_s, 10 * np.log10(f) + 0.005 * rng.standard_normal(n)


def test_many_points_fit_the_minimum_scipy_finds():
    needs_module("scipy")
    from scipy.optimize import least_squares
    for n, seed in ((2000, 1), (50000, 2)):
        gamma_s, nf_db = random_pattern(n, seed)
        p = noisefit.fit(gamma_s, nf_db)
        y = (1 - gamma_s) / (1 + gamma_s)
        g, b = y.real, y.imag

        def residuals(x):
            return nf_db - A * np.log(x[0] + x[1] / g * ((g - x[2]) ** 2 + (b - x[3]) ** 2))

        def jacobian(x):
            dg, db = g - x[2], b - x[3]
            w = A / (x[0] + x[1] / g * (dg * dg + db * db))
            return -np.stack([w, w * (dg * dg + db * db) / g, w * (-2 * x[1] * dg / g),
                              w * (-2 * x[1] * db / g)], axis=1)

        yopt = (1 - complex(p.gamma_opt)) / (1 + complex(p.gamma_opt))
        # Started off the fit's minimum (Gopt is held in single precision).
        start = np.array([p.fmin * 1.01, p.rn_ohm / 50 * 0.97, yopt.real, yopt.imag])
        s = least_squares(residuals, start, jac=jacobian, method="lm", xtol=1e-15, ftol=1e-15,
                          gtol=1e-15)
        assert s.success, s.message
        fmin, r = s.x[0], s.x[1]
        assert abs(p.fmin - fmin) <= 1e-9 * fmin, (n, p.fmin, fmin)
        assert abs(p.rn_ohm - 50 * r) <= 1e-8 * 50 * r, (n, p.rn_ohm, 50 * r)
        ours = float(np.sum(np.asarray(p.residuals_db) ** 2))
        theirs = float(np.sum(residuals(s.x) ** 2))
        assert ours <= theirs * (1 + 1e-12), (n, ours, theirs)
        # The residuals of the fit are its own: the table's, the model's.
        assert abs(np.sqrt(ours / n) - p.rms_db) <= 1e-12
