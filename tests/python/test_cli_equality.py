"""The module gives noisefit-report's numbers, to the bit, for the same file."""

import math

import numpy as np
import pytest

import noisefit
from conftest import EXAMPLES, device_file, single


def measurement_files(tmp_path):
    files = list(EXAMPLES)
    files.append(device_file(tmp_path / "m7.dat", 7))
    files.append(device_file(tmp_path / "m12.dat", 12, seed=3, noise_db=0.02))
    files.append(device_file(tmp_path / "m30.dat", 30, seed=11, nfmin_db=1.4, r=0.3,
                             gopt=0.3 - 0.2j, noise_db=0.05))
    return files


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

        fit = j["fit"]
        assert p.method == fit["method"], where
        assert p.iterations == fit["gauss_newton_corrections"], where
        # The program's singles: exact in the doubles, the same single as the JSON's.
        for ours, theirs in ((p.nfmin_db, fit["nfopt_db"]), (p.r, fit["r"]),
                             (p.gamma_opt.real, fit["gaopt"]["re"]),
                             (p.gamma_opt.imag, fit["gaopt"]["im"])):
            assert ours == single(ours) and ours == single(theirs), (where, ours, theirs)
        # The machine values: the JSON's shortest doubles read back exactly.
        assert p.fmin == fit["fmin"], where
        assert p.rn_ohm == fit["rn_ohm"], where
        assert list(p.residuals_db) == j["residuals"]["db"], where
        assert p.rms_db == j["residuals"]["rms_db"], where
        if len(m) == 4:
            assert p.leave_one_out_db is None and j["leave_one_out"] is None
        else:
            assert list(p.leave_one_out_db) == j["leave_one_out"]["errors_db"], where

        # The uncertainties: the same propagation as the report's, at the same
        # parameters, from the same declared 0.05 dB.
        theirs = fit.get("uncertainty")
        if theirs is not None and p.uncertainty is not None:
            ours = p.uncertainty.to_dict()
            for key in ("nfopt_db", "rn_ohm"):
                assert ours[key] == pytest.approx(theirs[key], rel=1e-6), (where, key)
            for key in ("mag", "ang"):
                assert ours["gaopt"][key] == pytest.approx(theirs["gaopt"][key], rel=1e-6), (
                    where, key)
        else:
            assert theirs is None and p.uncertainty is None, where

        check = p.physical_check()
        assert check.passed == j["checks"]["passed"], where
        assert list(check.violations) == j["checks"]["violations"], where
        assert check.invariant_n == j["checks"]["invariant_n"], where
        ratio = j["checks"]["ratio_4n_over_fmin_minus_1"]
        assert (math.isnan(check.ratio) and ratio is None) or check.ratio == ratio, where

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
        assert point.parameters.nfmin_db == single(fit["nfopt_db"])
        assert point.parameters.fmin == fit["fmin"]
        assert point.parameters.rn_ohm == fit["rn_ohm"]
        assert point.parameters.gamma_opt.real == single(fit["gaopt"]["re"])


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
