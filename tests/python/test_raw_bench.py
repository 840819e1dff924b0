"""The bench's raw data through the Python module: noisefit.read() of the Y
and HOTCOLD layouts (examples/bench/raw, made in scikit-rf by
tests/report/raw_bench_cascade.py example) against the files' own text, and
noisefit.report() with tuner=, enr=, t_ambient=, source_gamma= against the
program run as a child process: the same JSON, the device recovered."""

import json
import math
import re
import subprocess
import sys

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


def shown(fit):
    g = fit["gamma_opt"]
    return [10 * math.log10(fit["fmin"]), fit["rn_ohm"], g["mag"], g["ang"]]


@pytest.mark.parametrize("name, extra", [("rx_y.txt", []),
                                          ("dut_y.txt", ["--dut", "dut.s2p", "--receiver",
                                                         "rx.s2p"])])
def test_budget_agrees_with_monte_carlo_through_the_program(report_exe, tmp_path, name, extra):
    """The linear budget (Y factors 0.01 dB each, the ENR 0.1 dB at a
    frequency, the ambient 1 K: the root sum of squares of those parts) against the spread of the program's own fits
    of 200 benches drawn with those errors: within 20 %."""
    rng = np.random.default_rng(11)
    for f in ("tuner.tun", "dut.s2p", "rx.s2p"):
        (tmp_path / f).write_bytes((RAW / f).read_bytes())
    base = ["--tuner", "tuner.tun", "--enr", "enr.txt", "--source-gamma", "0.04@35", *extra]
    enr = [line.split(",") for line in (RAW / "enr.txt").read_text().splitlines()[2:]]
    raw_lines = (RAW / name).read_text().splitlines()

    def fit(y_noise, enr_shift, ta, more=()):
        (tmp_path / "enr.txt").write_text(
            "# GHz\n" + "".join("%s, %r, 0.1\n" % (f, float(e) + enr_shift) for f, e, _ in enr))
        lines = raw_lines[:2] + ["%s %s %r" % (f, s, float(y) + dy) for (f, s, y), dy in
                                 zip((l.split() for l in raw_lines[2:]), y_noise)]
        (tmp_path / "raw.txt").write_text("\n".join(lines) + "\n")
        done = subprocess.run([report_exe, "--json", *base, "--t-ambient", repr(ta), *more,
                               "raw.txt"], capture_output=True, check=True, cwd=tmp_path)
        return json.loads(done.stdout)["frequencies"]

    m = len(raw_lines) - 2
    nominal = fit(np.zeros(m), 0.0, 296.5, ["--sigma-t-ambient", "1"])
    samples = np.array([[shown(f["fit"]) for f in fit(rng.normal(0, 0.01, m),
                                                       rng.normal(0, 0.1),
                                                       rng.normal(296.5, 1.0))]
                        for _ in range(200)])
    for i, f in enumerate(nominal):
        b = f["raw"]["budget"]
        assert [p["source"] for p in b["parts"]][:3] == [
            "Y factors (--sigma-y, each its own)", "ENR (one error at the frequency)",
            "ambient temperature (--sigma-t-ambient)"]
        # The sources these benches draw (rx.s2p's own uncertainties, the
        # budget's receiver row, are not drawn here).
        drawn = [p for p in b["parts"] if not p["source"].startswith("receiver")]
        linear = np.sqrt(sum(np.array([p["nfmin_db"], p["rn_ohm"], p["gamma_opt"]["mag"],
                                       p["gamma_opt"]["ang"]]) ** 2 for p in drawn))
        spread = samples[:, i, :].std(axis=0, ddof=1)
        ratio = np.array(linear) / spread
        print("result:", name, f["freq_hz"], " ".join("%.3f" % r for r in ratio))
        assert np.all(np.abs(ratio - 1) < 0.2), (name, f["freq_hz"], ratio)


def other_bench(tmp_path):
    """The scikit-rf bench with another transistor (raw_bench_cascade.py
    other): its files in tmp_path/other, the true receiver as --receiver."""
    pytest.importorskip("skrf", reason="scikit-rf is needed to build the third bench")
    where = tmp_path / "other"
    where.mkdir()
    subprocess.run([sys.executable, str(SOURCE_DIR / "tests" / "report" / "raw_bench_cascade.py"),
                    "other"], cwd=where, check=True, capture_output=True)
    return where, ["--dut", "dut.s2p", "--receiver", "rx_noisy.s2p"]


@pytest.mark.parametrize("device", ["receiver", "transistor", "other transistor"])
def test_program_monte_carlo_draws_every_source_of_the_budget(report_exe, tmp_path, device):
    """--monte-carlo N with raw data draws the Y factors, one ENR error at a
    frequency, the ambient temperature and the sources (--sigma-gamma) at
    once: its spread and the linear budget's combined uncertainty agree
    within 20 % for every parameter at every frequency, on three devices."""
    where, name, extra = RAW, "rx_y.txt", []
    if device == "transistor":
        name, extra = "dut_y.txt", ["--dut", "dut.s2p", "--receiver", "rx.s2p"]
    elif device == "other transistor":
        (where, extra), name = other_bench(tmp_path), "dut_y.txt"
    args = [report_exe, "--json", "--tuner", "tuner.tun", "--enr", "enr.txt", "--source-gamma",
            "0.04@35", "--t-ambient", "296.5", "--sigma-t-ambient", "1", "--sigma-gamma", "0.005",
            *extra, "--monte-carlo", "2000", name]
    runs = [json.loads(subprocess.run(args + more, capture_output=True, check=True,
                                      cwd=where).stdout)["frequencies"]
            for more in (["--seed", "5"], ["--seed", "5"], ["--seed", "6"])]
    assert runs[0] == runs[1]  # seeded
    assert runs[0] != runs[2]
    for i, f in enumerate(runs[0]):
        b = f["raw"]["budget"]
        mc = b["monte_carlo"]
        assert (mc["draws"], mc["failed"], mc["seed"]) == (2000, 0, 5 + i)
        pick = lambda u: np.array([u["nfmin_db"], u["rn_ohm"], u["gamma_opt"]["mag"],
                                   u["gamma_opt"]["ang"]])
        ratio = pick(b["combined"]) / pick(mc)
        print("result:", device, f["freq_hz"], " ".join("%.3f" % r for r in ratio))
        assert np.all(np.abs(ratio - 1) < 0.2), (device, f["freq_hz"], ratio)
        # Every source counts: the combined budget is well above the Y
        # factors' part alone, so a draw of the Y noise alone would miss.
        assert pick(b["combined"])[0] > 3 * pick(b["parts"][0])[0]


def test_report_returns_the_budget_as_objects(report_exe):
    """noisefit.report(...).budgets: one noisefit.Budget per frequency, its
    parts, combined and Monte Carlo the program's JSON values; none for a
    file that is not raw."""
    options = dict(RAW_OPTIONS, dut=RAW / "dut.s2p", receiver=RAW / "rx.s2p",
                   sigma_t_ambient=1, sigma_gamma=0.005, monte_carlo=300, seed=9)
    got = noisefit.report(RAW / "dut_y.txt", **options)
    done = subprocess.run([report_exe, "--json", *RAW_ARGS, "--dut", str(RAW / "dut.s2p"),
                           "--receiver", str(RAW / "rx.s2p"), "--sigma-t-ambient", "1",
                           "--sigma-gamma", "0.005", "--monte-carlo", "300", "--seed", "9",
                           str(RAW / "dut_y.txt")], capture_output=True, check=True)
    frequencies = json.loads(done.stdout)["frequencies"]
    assert len(got.budgets) == len(frequencies) == 3
    as_json = lambda u: {"nfmin_db": u.nfmin_db, "rn_ohm": u.rn_ohm,
                         "gamma_opt": {"mag": u.gamma_opt.mag, "ang": u.gamma_opt.ang}}
    for b, f in zip(got.budgets, frequencies):
        assert isinstance(b, noisefit.Budget) and b.freq_hz == f["freq_hz"]
        want = f["raw"]["budget"]
        assert [p.source for p in b.parts] == [p["source"] for p in want["parts"]]
        assert all(isinstance(p, noisefit.BudgetPart) for p in b.parts)
        assert [dict(as_json(p), source=p.source) for p in b.parts] == want["parts"]
        assert as_json(b.combined) == want["combined"]
        mc = b.monte_carlo
        assert isinstance(mc, noisefit.BudgetMonteCarlo)
        assert dict(as_json(mc), draws=mc.draws, failed=mc.failed, seed=mc.seed) == \
            want["monte_carlo"]
        assert b.part("ENR") is b.parts[1] and b.part("ENR").nfmin_db > 0.05
        assert b.part("receiver calibration") is b.parts[-1]  # rx.s2p gives its u
        with pytest.raises(KeyError):
            b.part("no such source")
    plain = noisefit.report(SOURCE_DIR / "examples" / "worked-example.dat")
    assert plain.budgets == ()


def test_receiver_calibration_row_from_a_round_trip(report_exe, tmp_path):
    """Calibrate the receiver (rx_y.txt), write RX.s2p with its standard
    uncertainties as `!` comments, measure the transistor through it: the
    budget's "receiver calibration" row is there and within 25 % of the
    spread of the program's fits through 150 receiver files whose noise
    parameters are drawn within those uncertainties; a file whose comments
    are not as the program writes them gives no row."""
    for f in ("tuner.tun", "enr.txt", "rx_s.s2p", "dut.s2p", "rx_y.txt", "dut_y.txt"):
        (tmp_path / f).write_bytes((RAW / f).read_bytes())
    bench = ["--tuner", "tuner.tun", "--enr", "enr.txt", "--t-ambient", "296.5",
             "--source-gamma", "0.04@35"]
    subprocess.run([report_exe, *bench, "--merge-s2p", "rx_s.s2p", "--output", "RX.s2p",
                    "rx_y.txt"], cwd=tmp_path, check=True, capture_output=True)
    rx = (tmp_path / "RX.s2p").read_text().splitlines()
    noise = [i for i, line in enumerate(rx) if not line.startswith(("!", "#"))
             and len(line.split()) == 5]
    assert len(noise) == 3
    u = [[float(w) for w in re.findall(r"NFmin (\S+) dB, \|Gopt\| (\S+), angle (\S+) deg, "
                                       r"Rn/50 (\S+)$", rx[i + 1])[0]] for i in noise]

    def budget(rx_name):
        done = subprocess.run([report_exe, "--json", *bench, "--dut", "dut.s2p", "--receiver",
                               rx_name, "dut_y.txt"], cwd=tmp_path, check=True,
                              capture_output=True)
        return json.loads(done.stdout)["frequencies"]

    nominal = budget("RX.s2p")
    rng = np.random.default_rng(21)
    samples = []
    for _ in range(150):
        lines = list(rx)
        for i, ui in zip(noise, u):
            v = [float(w) for w in lines[i].split()]
            v[1:] = [x + s * rng.normal() for x, s in zip(v[1:], ui)]
            lines[i] = " ".join(repr(x) for x in v)
        (tmp_path / "drawn.s2p").write_text("\n".join(lines) + "\n")
        samples.append([shown(f["fit"]) for f in budget("drawn.s2p")])
    samples = np.array(samples)
    for i, f in enumerate(nominal):
        parts = {p["source"]: p for p in f["raw"]["budget"]["parts"]}
        row = parts["receiver calibration (its file's u)"]
        linear = np.array([row["nfmin_db"], row["rn_ohm"], row["gamma_opt"]["mag"],
                           row["gamma_opt"]["ang"]])
        ratio = linear / samples[:, i, :].std(axis=0, ddof=1)
        print("result: receiver row", f["freq_hz"], " ".join("%.3f" % r for r in ratio))
        assert np.all(np.abs(ratio - 1) < 0.25), (f["freq_hz"], ratio)
    # A comment the reader does not take as written (its angle word changed)
    # is ignored: the row goes.
    (tmp_path / "odd.s2p").write_text("\n".join(
        line.replace(" deg, Rn/50", " degrees, Rn/50") for line in rx) + "\n")
    for f in budget("odd.s2p"):
        assert all(not p["source"].startswith("receiver")
                   for p in f["raw"]["budget"]["parts"])
