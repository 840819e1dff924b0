"""Each measurement's own uncertainty (the U column of a noise-figure file,
`# GHz MA U`): noisefit-report weights its least-squares fit by 1/u^2 when
the uncertainties differ (against scipy's weighted least squares, with the
covariance (J^T W J)^-1 and the chi-square of the same residuals), and
equal uncertainties give the unweighted fit to the bit."""

import json
import math
import subprocess

import numpy as np
import pytest

import noisefit

from conftest import needs_module

POINTS = [(0.0, 0.0), (0.4, 0.0), (0.4, 120.0), (0.4, -120.0), (0.7, 60.0), (0.7, 180.0),
          (0.7, -60.0), (0.3, 90.0), (0.3, -90.0), (0.6, 30.0), (0.6, 150.0), (0.6, -150.0)]
U = [0.01, 0.05, 0.02, 0.1, 0.03, 0.08, 0.01, 0.04, 0.02, 0.06, 0.015, 0.09]


def write(path, u_column, seed=3):
    """A sweep file at 2 GHz of a device with NFmin 0.6 dB, Rn 12 ohm, Gopt
    0.45 at 60 degrees, its noise figures given errors of the spread U."""
    rng = np.random.default_rng(seed)
    fmin, rn, gopt = 10 ** 0.06, 12.0, 0.45 * np.exp(1j * np.deg2rad(60.0))
    lines = ["# GHz MA U" if u_column is not None else "# GHz MA"]
    for (mag, ang), u in zip(POINTS, U):
        g = mag * np.exp(1j * np.deg2rad(ang))
        f = fmin + 4 * rn / 50 * abs(g - gopt) ** 2 / ((1 - abs(g) ** 2) * abs(1 + gopt) ** 2)
        nf = 10 * np.log10(f) + rng.normal() * u
        text = "2 %g %g %.6f" % (mag, ang, nf)
        if u_column is not None:
            text += " %s" % (u_column(u))
        lines.append(text)
    path.write_text("\n".join(lines) + "\n")
    return path


def run(report_exe, *args):
    done = subprocess.run([report_exe, "--json", *map(str, args)], capture_output=True,
                          check=True)
    return done.stdout


def test_equal_uncertainties_give_the_unweighted_fit_to_the_bit(report_exe, tmp_path):
    plain = run(report_exe, write(tmp_path / "plain.txt", None), "--sigma-nf", "0.05")
    same = run(report_exe, write(tmp_path / "same.txt", lambda u: "0.05"), "--sigma-nf", "0.05")
    assert same.replace(b"same.txt", b"plain.txt").replace(b', "u_db": 0.05', b"") == plain
    # Equal, but not the declared: the same fit, the uncertainties of 0.02 dB.
    other = json.loads(run(report_exe, write(tmp_path / "other.txt", lambda u: "0.02")))
    base = json.loads(plain)
    f0, f1 = base["frequencies"][0]["fit"], other["frequencies"][0]["fit"]
    for key in ("fmin", "rn_ohm", "gamma_opt"):
        assert f0[key] == f1[key], key
    u0, u1 = f0["uncertainty"], f1["uncertainty"]
    assert u1["nfmin_db"] == pytest.approx(u0["nfmin_db"] * 0.4, rel=1e-12)


def test_different_uncertainties_weight_the_fit_as_scipy_does(report_exe, tmp_path):
    optimize = needs_module("scipy.optimize").optimize
    path = write(tmp_path / "weighted.txt", lambda u: repr(u))
    d = json.loads(run(report_exe, path))["frequencies"][0]
    fit = d["fit"]
    rows = [line.split() for line in path.read_text().splitlines()[1:]]
    data = np.array([[float(x) for x in r] for r in rows])
    # The values as the program reads them: its single-precision numbers, the
    # reflection coefficients as it forms them; u as written.
    g = noisefit.gamma_from_polar(data[:, 1], data[:, 2])
    y = (1 - g) / (1 + g)
    nf, u = data[:, 3].astype(np.float32).astype(np.float64), data[:, 4]

    def residuals(p):
        fmin, r, gopt, bopt = p
        return (nf - 10 * np.log10(fmin + r / y.real * ((y.real - gopt) ** 2 +
                                                        (y.imag - bopt) ** 2))) / u

    solution = optimize.least_squares(residuals, [1.1, 0.2, 0.5, -0.5], xtol=1e-15, ftol=1e-15,
                                      gtol=1e-15, method="lm")
    fmin, r, gopt, bopt = solution.x
    assert fit["fmin"] == pytest.approx(fmin, rel=1e-9)
    assert fit["rn_ohm"] == pytest.approx(50 * r, rel=1e-6)
    # The declared uncertainty of NFmin: (J^T W J)^-1 carried to dB.
    covariance = np.linalg.inv(solution.jac.T @ solution.jac)
    u_nfmin = np.sqrt(covariance[0, 0]) * 10 / (fmin * np.log(10))
    assert fit["uncertainty"]["nfmin_db"] == pytest.approx(u_nfmin, rel=1e-5)
    chi_square = np.sum(solution.fun ** 2)
    assert fit["uncertainty"]["goodness_of_fit"]["chi_square"] == pytest.approx(chi_square,
                                                                                rel=1e-8)
    assert fit["uncertainty"]["from_residuals"]["relative_scale"] == pytest.approx(
        np.sqrt(chi_square / 8), rel=1e-8)
    # The unweighted fit of the same noise figures is another.
    unweighted = json.loads(run(report_exe, write(tmp_path / "plain.txt", None)))
    assert abs(unweighted["frequencies"][0]["fit"]["fmin"] - fit["fmin"]) > 1e-4
    assert [m["u_db"] for m in d["input"]["measurements"]] == U


def test_a_bad_uncertainty_is_refused(report_exe, tmp_path):
    path = write(tmp_path / "bad.txt", lambda u: "0" if u == 0.1 else repr(u))
    done = subprocess.run([report_exe, str(path)], capture_output=True)
    assert done.returncode == 2
    assert done.stderr.decode().startswith(
        "noisefit-report: %s, line 5: the uncertainty 0 dB of measurement 4 is not a number "
        "above 0" % path)


@pytest.mark.parametrize("count", [5, 6, 9, 12])
def test_expanded_uncertainty_is_k_2_or_students_t(report_exe, tmp_path, count):
    stats = needs_module("scipy.stats").stats
    path = write(tmp_path / "all.txt", None)
    lines = path.read_text().splitlines()
    path.write_text("\n".join(lines[:count + 1]) + "\n")
    u = json.loads(run(report_exe, path))["frequencies"][0]["fit"]["uncertainty"]
    e = u["expanded"]
    assert e["coverage"] == 0.95
    assert e["declared"]["k"] == 2 and e["declared"]["method"] == "k = 2"
    assert e["declared"]["nfmin_db"] == 2 * u["nfmin_db"]
    r = e["from_residuals"]
    dof = count - 4
    assert r["method"] == "student t" and r["degrees_of_freedom"] == dof
    # scipy's quantile is good to about 1e-10 here; its cdf at k to the last
    # bits. For 1 and 2 degrees of freedom the quantile has a closed form.
    assert r["k"] == pytest.approx(stats.t.ppf(0.975, dof), rel=1e-9)
    assert stats.t.cdf(r["k"], dof) == pytest.approx(0.975, abs=1e-15)
    closed = {1: math.tan(math.pi * 0.475), 2: 0.95 * math.sqrt(2 / (4 * 0.975 * 0.025))}
    if dof in closed:
        assert r["k"] == pytest.approx(closed[dof], rel=1e-14)
    assert r["rn_ohm"] == pytest.approx(r["k"] * u["from_residuals"]["rn_ohm"], rel=1e-15)
    text = subprocess.run([report_exe, str(path)], capture_output=True, check=True).stdout
    assert ("expanded (95 %%): declared +-2 u (k = 2, a normal distribution); from residuals "
            "+-%.4g u (Student's t, %d degrees of freedom)" % (r["k"], dof)).encode() in text
