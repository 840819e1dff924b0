"""The bench's raw data through the Python module: noisefit.read() of the Y
and HOTCOLD layouts (examples/bench/raw, made in scikit-rf by
tests/report/raw_bench_cascade.py example) against the files' own text, and
noisefit.report() with tuner=, enr=, t_ambient=, source_gamma= against the
program run as a child process: the same JSON, the device recovered."""

import json
import math
import subprocess

import numpy as np
import pytest

import noisefit
from conftest import SOURCE_DIR

RAW = SOURCE_DIR / "examples" / "bench" / "raw"
RAW_OPTIONS = {"tuner": RAW / "tuner.tun", "enr": RAW / "enr.txt", "t_ambient": 296.5,
               "source_gamma": "0.04@35"}
RAW_ARGS = ["--tuner", str(RAW / "tuner.tun"), "--enr", str(RAW / "enr.txt"),
            "--t-ambient", "296.5", "--source-gamma", "0.04@35"]
# The transistor of the example: NFmin dB, Gopt (magnitude, degrees), Rn ohm.
DEVICE = {2e9: (0.55, 0.45, 60.0, 12.0), 2.5e9: (0.60, 0.45, 55.0, 12.5),
          3e9: (0.65, 0.45, 50.0, 13.0)}


def data_rows(path):
    rows = []
    for line in path.read_text().splitlines():
        line = line.split("!")[0].strip()
        if line and not line.startswith("#"):
            rows.append([float(w) for w in line.split()])
    return np.array(rows)


@pytest.mark.parametrize("name, layout, unit", [("dut_y.txt", "Y", None),
                                                 ("dut_hotcold.txt", "HOTCOLD", "DBM")])
def test_read_gives_the_raw_layouts(name, layout, unit):
    m = noisefit.read(RAW / name)
    assert isinstance(m, noisefit.RawMeasurements)
    assert (m.layout, m.power_unit) == (layout, unit)
    rows = data_rows(RAW / name)
    assert len(m) == len(rows) == 36
    np.testing.assert_array_equal(m.freq_hz, rows[:, 0] * 1e9)
    np.testing.assert_array_equal(m.state, rows[:, 1].astype(np.int64))
    np.testing.assert_array_equal(m.line, np.arange(3, 39))
    if layout == "Y":
        np.testing.assert_array_equal(m.y_db, rows[:, 2])
        assert np.isnan(m.p_hot).all() and np.isnan(m.p_cold).all()
    else:
        np.testing.assert_array_equal(m.p_hot, rows[:, 2])
        np.testing.assert_array_equal(m.p_cold, rows[:, 3])
        np.testing.assert_array_equal(m.y_db, rows[:, 2] - rows[:, 3])


def test_read_refuses_a_bad_raw_file(tmp_path):
    bad = tmp_path / "bad.txt"
    bad.write_text("# GHz Y\n2 1.5 10\n")
    with pytest.raises(ValueError, match=r"bad.txt, line 2: measurement 1: the tuner state 1.5 "
                                         r"is not a whole number"):
        noisefit.read(bad)


@pytest.mark.parametrize("name", ["dut_y.txt", "dut_hotcold.txt"])
def test_report_takes_the_raw_options(report_exe, name):
    options = dict(RAW_OPTIONS, dut=RAW / "dut.s2p", receiver=RAW / "rx.s2p")
    got = noisefit.report(RAW / name, **options)
    done = subprocess.run([report_exe, "--json", *RAW_ARGS, "--dut", str(RAW / "dut.s2p"),
                           "--receiver", str(RAW / "rx.s2p"), str(RAW / name)],
                          capture_output=True, check=True)
    assert dict(got) == json.loads(done.stdout)
    assert got.status == 0 and got.is_sweep
    for point in got.sweep:
        nfmin_db, mag, ang, rn = DEVICE[point.freq_hz]
        p = point.parameters
        assert abs(p.nfmin_db - nfmin_db) < 2e-3
        assert abs(p.gamma_opt - mag * np.exp(1j * math.radians(ang))) < 2e-3
        assert abs(p.rn_ohm - rn) < 0.05
    steps = got["frequencies"][0]["input"]["measurements"][0]["tuner_plane"]
    assert steps["state"] == 1 and steps["t_cold_k"] == 296.5
    assert got["frequencies"][0]["raw"]["t_ambient_k"] == 296.5


def test_report_refuses_tuner_without_enr():
    with pytest.raises(ValueError, match=r"--tuner needs --enr"):
        noisefit.report(RAW / "dut_y.txt", tuner=RAW / "tuner.tun")


def test_each_raw_measurements_own_uncertainty(report_exe):
    """u from --sigma-y and the ENR's: the ENR table's column unless
    --sigma-enr is given; with neither the declared --sigma-nf is used."""
    def steps(*extra):
        done = subprocess.run([report_exe, "--json", *RAW_ARGS, *extra, str(RAW / "rx_y.txt")],
                              capture_output=True, check=True)
        f = json.loads(done.stdout)["frequencies"][0]
        return f, [m["tuner_plane"] for m in f["input"]["measurements"]]

    f, table = steps()
    assert all(math.hypot(t["u_y_db"], t["u_enr_db"]) == pytest.approx(t["u_db"], rel=1e-15)
               for t in table)
    assert [m["u_db"] for m in f["input"]["measurements"]] == [t["u_db"] for t in table]
    _, doubled = steps("--sigma-y", "0.02", "--sigma-enr", "0.2")
    for a, b in zip(table, doubled):
        assert b["u_y_db"] == pytest.approx(2 * a["u_y_db"], rel=1e-14)
        assert b["u_enr_db"] == pytest.approx(2 * a["u_enr_db"], rel=1e-14)
    none, zero = steps("--sigma-y", "0", "--sigma-enr", "0")
    assert all(t["u_db"] == 0 for t in zero)
    assert "u_db" not in none["input"]["measurements"][0]
    assert none["fit"]["uncertainty"]["from_residuals"]["sigma_db"] >= 0  # unweighted
    assert "relative_scale" in f["fit"]["uncertainty"]["from_residuals"]  # weighted
