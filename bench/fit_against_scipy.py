#!/usr/bin/python3
"""noisefit.fit against scipy's least_squares on the same estimator.

A random pattern of N source points over |Gs| <= 0.8 (a device of NFmin
0.8 dB, Rn 6 ohm, Gopt 0.44 at 60 degrees, normal noise of 0.005 dB on every
noise figure) is fitted by noisefit.fit (the whole call: the linear estimate,
Gauss-Newton, leave-one-out and the uncertainties) and by
scipy.optimize.least_squares (method "lm", the analytic Jacobian) minimising
the same sum of squared dB residuals over (fmin, r, gopt, bopt), started at
the linear estimate the fit starts from (made by numpy's lstsq; its time
counted with scipy's, as the fit's own is counted in noisefit.fit). Prints
the best of a few runs of each, and how far their parameters differ.

usage: PYTHONPATH=build/release/python bench/fit_against_scipy.py [N ...]
  (default N: 1000000); RUNS=n runs of each (default 3).
"""
import os
import sys
import time

import numpy as np

try:
    import noisefit
except ImportError:
    sys.exit("noisefit is not importable: set PYTHONPATH=build/release/python")
try:
    from scipy.optimize import least_squares
except ImportError:
    least_squares = None

A = 10.0 / np.log(10.0)


def pattern(n, seed=1):
    rng = np.random.default_rng(seed)
    mag = 0.8 * np.sqrt(rng.random(n))
    gamma_s = mag * np.exp(2j * np.pi * rng.random(n))
    gopt = 0.44 * np.exp(1j * np.pi / 3)
    fmin = 10 ** 0.08
    rn = 6.0 / 50.0
    f = fmin + 4 * rn * np.abs(gamma_s - gopt) ** 2 / ((1 - mag ** 2) * abs(1 + gopt) ** 2)
    return gamma_s, 10 * np.log10(f) + 0.005 * rng.standard_normal(n)


def scipy_fit(gamma_s, nf_db):
    y = (1 - gamma_s) / (1 + gamma_s)
    g, b = y.real, y.imag
    f = 10 ** (nf_db / 10)
    # The linear estimate, as the fit makes it.
    a = np.stack([np.ones_like(g), 1 / g, (g * g + b * b) / g, -2 * b / g], axis=1) / f[:, None]
    x = np.linalg.lstsq(a, np.ones_like(g), rcond=None)[0]
    r = x[2]
    bopt = x[3] / r
    gopt = np.sqrt(x[1] / r - bopt ** 2)
    start = np.array([x[0] + 2 * r * gopt, r, gopt, bopt])

    def residuals(p):
        return nf_db - A * np.log(p[0] + p[1] / g * ((g - p[2]) ** 2 + (b - p[3]) ** 2))

    def jacobian(p):
        dg, db = g - p[2], b - p[3]
        w = A / (p[0] + p[1] / g * (dg * dg + db * db))
        return -np.stack([w, w * (dg * dg + db * db) / g, w * (-2 * p[1] * dg / g),
                          w * (-2 * p[1] * db / g)], axis=1)

    result = least_squares(residuals, start, jac=jacobian, method="lm")
    return result


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [1000000]
    runs = int(os.environ.get("RUNS", "3"))
    print("%10s %14s %14s %8s %12s %22s" % ("N", "noisefit.fit s", "least_squares s", "ratio",
                                          "scipy nfev", "fmin, Rn rel. diff"))
    for n in sizes:
        gamma_s, nf_db = pattern(n)
        ours = []
        for _ in range(runs):
            t0 = time.perf_counter()
            p = noisefit.fit(gamma_s, nf_db)
            ours.append(time.perf_counter() - t0)
        if least_squares is None:
            print("%10d %14.3f %14s" % (n, min(ours), "no scipy"))
            continue
        theirs = []
        for _ in range(runs):
            t0 = time.perf_counter()
            result = scipy_fit(gamma_s, nf_db)
            theirs.append(time.perf_counter() - t0)
        fmin, r, gopt, bopt = result.x
        # fmin and Rn are the fit's machine values; Gopt is shown in the
        # program's single precision.
        diff = max(abs(p.fmin - fmin) / fmin, abs(p.rn_ohm - 50 * r) / (50 * r))
        print("%10d %14.3f %14.3f %8.2f %12d %22.2e" % (n, min(ours), min(theirs),
                                                      min(ours) / min(theirs), result.nfev, diff))


if __name__ == "__main__":
    main()
