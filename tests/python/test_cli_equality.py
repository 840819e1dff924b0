"""The module gives noisefit-report's numbers, to the bit, for the same file:
every number, warning and flag of fit() against the program's JSON."""

import math
import pickle
import threading

import numpy as np
import pytest

import noisefit
from conftest import EXAMPLES, TUNER_POINTS, device_file, model_nf_db, single


def measurement_files(tmp_path):
    files = list(EXAMPLES)
    files.append(device_file(tmp_path / "m7.dat", 7))
    files.append(device_file(tmp_path / "m12.dat", 12, seed=3, noise_db=0.02))
    files.append(device_file(tmp_path / "m30.dat", 30, seed=11, nfmin_db=1.4, r=0.3,
                             gopt=0.3 - 0.2j, noise_db=0.05))
    return files


def value(x):
    """A JSON number as the double it denotes; null (a number that is not
    finite) as NaN."""
    return math.nan if x is None else x


def same(ours, theirs):
    """Equal to the bit, NaN equal to NaN."""
    ours, theirs = float(ours), float(value(theirs))
    return (math.isnan(ours) and math.isnan(theirs)) or ours == theirs


def assert_sigmas(ours, theirs, where):
    for a, b, key in ((ours.nfmin_db, theirs["nfmin_db"], "nfmin_db"),
                      (ours.rn_ohm, theirs["rn_ohm"], "rn_ohm"),
                      (ours.gamma_opt.mag, theirs["gamma_opt"]["mag"], "gamma_opt.mag"),
                      (ours.gamma_opt.ang, theirs["gamma_opt"]["ang"], "gamma_opt.ang")):
        assert same(a, b), (where, key, a, b)


def assert_fit_is_the_reports(p, j, where):
    """Every number, warning and flag of fit() is the JSON's, to the bit."""
    fit = j["fit"]
    assert p.method == fit["method"], where
    assert p.iterations == fit["gauss_newton_corrections"], where
    # The program's singles: exact in the doubles, the same single as the JSON's.
    for ours, theirs in ((p.nfmin_db, fit["nfmin_db"]), (p.r, fit["r"]),
                         (p.gamma_opt.real, fit["gamma_opt"]["re"]),
                         (p.gamma_opt.imag, fit["gamma_opt"]["im"])):
        assert ours == single(ours) and ours == single(theirs), (where, ours, theirs)
    # The machine values: the JSON's shortest doubles read back exactly.
    assert p.fmin == fit["fmin"], where
    assert p.rn_ohm == fit["rn_ohm"], where
    assert list(p.residuals_db) == j["residuals"]["db"], where
    assert p.rms_db == j["residuals"]["rms_db"], where
    if j["leave_one_out"] is None:
        assert p.leave_one_out_db is None, where
    else:
        loo = j["leave_one_out"]["errors_db"]
        assert len(p.leave_one_out_db) == len(loo), where
        assert all(same(a, b) for a, b in zip(p.leave_one_out_db, loo)), where

    u = fit["uncertainty"]
    assert p.sigma_nf == u["sigma_nf_db"], where
    assert p.pattern.condition == u["condition"], where
    if not u["defined"]:
        assert p.uncertainty is None, where
    else:
        q = p.uncertainty
        assert q.sigma_nf == u["sigma_nf_db"] and q.condition == u["condition"], where
        assert_sigmas(q, u, where)
        r = u["from_residuals"]
        if r is None:
            assert q.from_residuals is None and q.degrees_of_freedom == 0, where
        else:
            assert q.degrees_of_freedom == r["degrees_of_freedom"], where
            assert q.residual_sigma_db == r["sigma_db"], where
            assert q.from_residuals.sigma_nf == r["sigma_db"], where
            assert_sigmas(q.from_residuals, r, where)
    g = u.get("goodness_of_fit")
    if g is None:
        assert p.goodness_of_fit is None, where
    else:
        ours = p.goodness_of_fit
        assert (ours.chi_square, ours.degrees_of_freedom, ours.p_value, ours.warned,
                ours.warn_below) == (g["chi_square"], g["degrees_of_freedom"], g["p_value"],
                                     g["warned"], g["warn_below"]), where
    # What the report warns of: the pattern's curve, then the warnings.
    assert list(p.pattern.warnings) == u["warnings"], where
    assert "; ".join(p.warnings) == (u["pattern"] or ""), where
    flagged = [] if u["outliers"] is None else u["outliers"]["flagged"]
    assert [i + 1 for i in p.outliers] == flagged, where

    check = p.physical_check()
    assert check.passed == j["checks"]["passed"], where
    assert list(check.violations) == j["checks"]["violations"], where
    assert check.invariant_n == j["checks"]["invariant_n"], where
    assert same(check.ratio, j["checks"]["ratio_4n_over_fmin_minus_1"]), where


def test_every_file_gives_the_reports_numbers(tmp_path, report_json):
    assert len(EXAMPLES) >= 2
    for path in measurement_files(tmp_path):
        j = report_json(path, "--circle", "2.5", "--circle", "3", "--nf", "0.3@45", "--nf",
                        "0.6@-100")
        m = noisefit.read(path)
        p = noisefit.fit(m.gamma_s, m.nf_db)
        where = f"{path.name}"

        # The measurements as the program read them.
        read = j["input"]["measurements"]
        assert [single(v) for v in m.mag] == [single(x["mag"]) for x in read], where
        assert [single(v) for v in m.nf_db] == [single(x["nf_db"]) for x in read], where
        assert list(m.line) == [x["line"] for x in read], where

        assert_fit_is_the_reports(p, j, where)

        for circle in j["circles"]:
            if circle["below_minimum"]:
                with pytest.raises(ValueError, match="below the minimum"):
                    p.circle(circle["nf_db"])
                continue
            centre, radius = p.circle(circle["nf_db"])
            assert radius == single(radius) == single(circle["radius"]), where
            assert abs(centre) == pytest.approx(circle["centre"]["mag"], abs=2e-7), where
            assert math.degrees(np.angle(centre)) == pytest.approx(circle["centre"]["ang"],
                                                                   abs=2e-4), where
        for prediction in j["predictions"]:
            gamma = noisefit.gamma_from_polar(prediction["gamma"]["mag"],
                                              prediction["gamma"]["ang"])
            nf = p.nf_db(gamma)
            assert nf == single(nf) == single(prediction["nf_db"]), where


def test_the_parts_made_when_first_read_are_the_reports(tmp_path, report_json):
    """fit() makes the fit at the call and the rest (residuals, leave-one-out,
    check, uncertainties, diagnosis) when a part is first read: whatever
    happens in between, every part is the report's. Between the call and
    the read: the caller's arrays are overwritten and dropped, other fits
    are made and read, and the parts are read first by several threads at
    once, or only after a pickle round trip."""
    for path in measurement_files(tmp_path):
        j = report_json(path)
        m = noisefit.read(path)
        where = path.name
        fits = []
        for _ in range(3):
            gamma, nf = m.gamma_s.copy(), m.nf_db.copy()
            fits.append(noisefit.fit(gamma, nf))
            gamma[:], nf[:] = 0.25j, 7.5
            del gamma, nf
        other = noisefit.fit(m.gamma_s[::-1].copy(), m.nf_db[::-1] + 0.1)
        assert other.uncertainty is None or other.uncertainty.sigma_nf == 0.05
        threaded, pickled, plain = fits
        barrier = threading.Barrier(4)
        seen = []

        def read_parts():
            barrier.wait()
            seen.append((threaded.pattern, threaded.physical_check(), threaded.uncertainty,
                         threaded.outliers))

        threads = [threading.Thread(target=read_parts) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert len(seen) == 4 and all(s == seen[0] for s in seen), where
        assert_fit_is_the_reports(threaded, j, where)
        assert_fit_is_the_reports(pickle.loads(pickle.dumps(pickled)), j, where)
        assert_fit_is_the_reports(plain, j, where)


def test_the_gamma_of_a_file_is_the_programs_conversion(tmp_path):
    path = device_file(tmp_path / "m12.dat", 12)
    m = noisefit.read(path)
    assert np.array_equal(m.gamma_s, noisefit.gamma_from_polar(m.mag, m.ang_deg))
    # Close to the exact polar form: the program's 3.14159 / 180 and single precision.
    exact = m.mag * np.exp(1j * np.radians(m.ang_deg))
    assert np.max(np.abs(m.gamma_s - exact)) < 1e-5
    assert np.max(np.abs(m.gamma_s - exact)) > 0.0


def test_the_four_point_fit_rounds_its_inputs_to_the_programs_singles():
    m = noisefit.read(EXAMPLES[0])
    p = noisefit.fit(m.gamma_s, m.nf_db)
    # A change below half a unit of the last place of every single changes nothing.
    nudged = noisefit.fit(m.gamma_s * (1 + 1e-12), m.nf_db + 1e-12)
    assert (nudged.nfmin_db, nudged.r, nudged.gamma_opt) == (p.nfmin_db, p.r, p.gamma_opt)


def test_measurements_fit_goes_by_the_layout(tmp_path):
    m = noisefit.read(device_file(tmp_path / "m7.dat", 7))
    assert m.freq_hz is None
    p = m.fit()
    assert p.nfmin_db == noisefit.fit(m.gamma_s, m.nf_db).nfmin_db


def test_a_sweep_file_reads_and_fits_as_the_report_does(report_json):
    path = EXAMPLES[0].parent / "sweep-17f.txt"
    j = report_json(path)
    m = noisefit.read(path)
    assert m.freq_hz is not None
    sweep = noisefit.fit_sweep(m.freq_hz, m.gamma_s, m.nf_db)
    assert len(sweep) == len(j["frequencies"]) == 17
    for point, entry in zip(sweep, j["frequencies"]):
        assert point.freq_hz == entry["freq_hz"]
        assert not entry["failed"]
        fit = entry["fit"]
        assert point.parameters.nfmin_db == single(fit["nfmin_db"])
        assert point.parameters.fmin == fit["fmin"]
        assert point.parameters.rn_ohm == fit["rn_ohm"]
        assert point.parameters.gamma_opt.real == single(fit["gamma_opt"]["re"])


def random_pattern_file(path, count, rng):
    """A tuner pattern of count random points over |Gamma_s| <= 0.8 (uniform
    over the disc) of a random device, with 0.02 dB of noise, written with
    4 decimals of magnitude and noise figure and 2 of angle."""
    nfmin_db = rng.uniform(0.3, 2.0)
    r = rng.uniform(0.05, 0.5)
    gopt = rng.uniform(0.1, 0.7) * np.exp(1j * rng.uniform(-math.pi, math.pi))
    mag = 0.8 * np.sqrt(rng.uniform(0.0, 1.0, count))
    deg = rng.uniform(-180.0, 180.0, count)
    nf = model_nf_db(nfmin_db, r, gopt, mag * np.exp(1j * np.radians(deg)))
    nf = nf + rng.normal(0.0, 0.02, count)
    path.write_text("".join(f"{m:.4f} {d:.2f} {f:.4f}\n" for m, d, f in zip(mag, deg, nf)))
    return path


@pytest.mark.parametrize("count", [5, 7, 12, 100, 101, 150, 300, 1000])
def test_random_patterns_give_the_reports_numbers_to_the_bit(tmp_path, report_json, count):
    rng = np.random.default_rng(1000 + count)
    for k in range(3 if count <= 300 else 1):
        path = random_pattern_file(tmp_path / f"random{count}-{k}.dat", count, rng)
        m = noisefit.read(path)
        assert_fit_is_the_reports(noisefit.fit(m.gamma_s, m.nf_db), report_json(path),
                                  f"{count} points, pattern {k}")


def polar_file(path, points, nf_db):
    """A measurement file of the points (magnitude, angle in degrees) and
    noise figures."""
    path.write_text("".join(f"{m:.4f} {d:.2f} {f:.4f}\n" for (m, d), f in zip(points, nf_db)))
    return path


def clustered_file(path):
    # Seven points within 0.15 of 0.3 at 45 degrees: the parameters are
    # determined, but Rn and |Gopt| hardly.
    centre = 0.3 * np.exp(1j * math.radians(45))
    gamma = [centre + r * np.exp(1j * math.radians(a))
             for r, a in [(0, 0), (0.08, 0), (0.08, 120), (0.08, 240), (0.15, 60), (0.15, 180),
                          (0.15, 300)]]
    points = [(abs(g), math.degrees(np.angle(g))) for g in gamma]
    return polar_file(path, points, model_nf_db(0.8, 0.12, 0.44 * np.exp(1j * math.radians(60)),
                                                np.array(gamma)))


def spoiled_file(path):
    # The twelve tuner points with 0.01 dB of noise and 0.5 dB too much at
    # the sixth.
    gamma = np.array([m * np.exp(1j * math.radians(d)) for m, d in TUNER_POINTS])
    nf = model_nf_db(0.8, 0.12, 0.44 * np.exp(1j * math.radians(60)), gamma)
    nf = nf + np.random.default_rng(1).normal(0.0, 0.01, gamma.size)
    nf[5] += 0.5
    return polar_file(path, TUNER_POINTS, nf)


@pytest.mark.parametrize("make, expect", [
    # Four points on one circle (the centre among them): fitted, and the
    # report says so.
    (lambda tmp: polar_file(tmp / "on-a-circle.dat", [(0, 0), (0.5, 90), (0.5, 180), (0.7, 135)],
                            [1.72, 1.13, 1.84, 1.01]),
     lambda p: (900.0 < p.uncertainty.condition < 1100.0 and p.pattern.kind == "general_circle"
                and p.warnings[0].startswith("all points lie on one circle"))),
    (lambda tmp: clustered_file(tmp / "clustered.dat"),
     lambda p: (p.pattern.kind == "spread" and len(p.pattern.warnings) == 2
                and "uncertainty of Rn" in p.warnings[0])),
    (lambda tmp: spoiled_file(tmp / "spoiled.dat"),
     lambda p: 5 in p.outliers and not p.warnings),
], ids=["on-a-circle", "clustered", "spoiled-point"])
def test_what_the_report_says_of_the_pattern_reaches_fit(tmp_path, report_json, make, expect):
    path = make(tmp_path)
    m = noisefit.read(path)
    p = noisefit.fit(m.gamma_s, m.nf_db)
    assert expect(p), (p.uncertainty, p.pattern, p.warnings, p.outliers)
    assert_fit_is_the_reports(p, report_json(path), path.name)


def test_sweep_frequencies_are_the_decimals_written(tmp_path, report_json):
    # Two frequencies 108 Hz apart at 10 GHz and one at 534 MHz: each the
    # double of the decimal written, as the program reads it.
    rows = device_file(tmp_path / "rows.dat", 7).read_text().splitlines()
    text = "# Hz\n" + "".join(f"{f} {row}\n" for f in ("10012500108", "10012500000",
                                                       "534000000") for row in rows)
    path = tmp_path / "hz.txt"
    path.write_text(text)
    m = noisefit.read(path)
    assert sorted(set(m.freq_hz.tolist())) == [534e6, 10012500000.0, 10012500108.0]
    sweep = m.fit()
    assert sweep.freq_hz.tolist() == [534e6, 10012500000.0, 10012500108.0]
    j = report_json(path)
    assert [f["freq_hz"] for f in j["frequencies"]] == sweep.freq_hz.tolist()
    assert all(type(f["freq_hz"]) is float for f in j["frequencies"])
