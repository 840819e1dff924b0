"""The trend check of noisefit-report's sweeps through the program: clean
synthetic sweeps of published-style device tables raise at most one false
flag in 100 sweeps, a frequency truly off the trend is still flagged, and
the summary row of a frequency shows its outliers and dropped points."""

import json
import math
import subprocess

import numpy as np
import pytest

from conftest import TUNER_POINTS, model_nf_db

# Noise-parameter tables in the style of a datasheet (written for these
# tests): frequency GHz, NFmin dB, |Gopt|, angle of Gopt in degrees, Rn/50.
PHEMT = [  # a pHEMT, 1 to 18 GHz
    (1, 0.10, 0.90, 12, 0.32), (2, 0.14, 0.83, 25, 0.28), (3, 0.19, 0.76, 38, 0.24),
    (4, 0.24, 0.70, 51, 0.20), (5, 0.30, 0.64, 63, 0.17), (6, 0.35, 0.59, 75, 0.14),
    (7, 0.41, 0.54, 87, 0.12), (8, 0.47, 0.50, 98, 0.10), (9, 0.53, 0.46, 109, 0.085),
    (10, 0.59, 0.43, 119, 0.075), (11, 0.65, 0.40, 129, 0.068), (12, 0.71, 0.38, 138, 0.063),
    (13, 0.77, 0.36, 147, 0.060), (14, 0.83, 0.35, 155, 0.058), (16, 0.95, 0.34, 170, 0.060),
    (18, 1.07, 0.35, -175, 0.066),
]
HEMT = [  # a HEMT, 2 to 24 GHz: Gopt turns fast at the low end
    (2, 0.18, 0.85, 20, 0.30), (4, 0.25, 0.74, 40, 0.22), (6, 0.33, 0.64, 60, 0.16),
    (8, 0.40, 0.56, 80, 0.12), (10, 0.48, 0.49, 98, 0.09), (12, 0.56, 0.43, 115, 0.07),
    (14, 0.64, 0.38, 131, 0.06), (16, 0.72, 0.34, 146, 0.05), (18, 0.80, 0.31, 160, 0.045),
    (20, 0.88, 0.29, 173, 0.040), (22, 0.97, 0.28, -175, 0.040), (24, 1.06, 0.28, -164, 0.042),
]
TUNER = np.array([m * np.exp(1j * math.radians(d)) for m, d in TUNER_POINTS])
SIGMA_DB = 0.03


def sweep_file(path, table, rng, offset_db=None, spoiled=None):
    """The 12 tuner points at every frequency of the table, normal noise of
    0.03 dB; offset_db = (index, dB) adds dB to every noise figure of one
    frequency (a wrong ENR there), spoiled = (index, point, dB) to one."""
    lines = ["! synthetic sweep of a device table", "# GHz MA"]
    for k, (f, nfmin, mag, deg, r) in enumerate(table):
        nf = model_nf_db(nfmin, r, mag * np.exp(1j * math.radians(deg)), TUNER)
        nf = nf + rng.normal(0.0, SIGMA_DB, nf.size)
        if offset_db is not None and offset_db[0] == k:
            nf = nf + offset_db[1]
        if spoiled is not None and spoiled[0] == k:
            nf[spoiled[1]] += spoiled[2]
        for g, v in zip(TUNER, nf):
            lines.append(f"{f:g} {abs(g):.3f} {math.degrees(np.angle(g)):.1f} {v:.4f}")
    path.write_text("\n".join(lines) + "\n")


def run(report_exe, path, *options):
    done = subprocess.run([report_exe, str(path), "--sigma-nf", str(SIGMA_DB), *options],
                          capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    return done.stdout


def off_the_trend(report_exe, path):
    d = json.loads(run(report_exe, path, "--json"))
    return [k for k, f in enumerate(d["frequencies"]) if f["trend"]["off"]]


@pytest.mark.parametrize("name, table, sweeps, seed", [
    ("pHEMT", PHEMT, 150, 31),
    ("HEMT", HEMT, 150, 32),
])
def test_clean_sweeps_raise_at_most_one_false_flag_in_100(report_exe, tmp_path, name, table,
                                                          sweeps, seed):
    """Every fit is of the device's own table, so every flag is false. When
    the check took Re and Im of Gopt, 3 standard uncertainties and no model
    uncertainty of its local fits it flagged 8 in these 150 pHEMT sweeps and
    307 in these 150 HEMT sweeps, at the first frequencies; now none."""
    rng = np.random.default_rng(seed)
    path = tmp_path / "sweep.txt"
    flags = []
    for _ in range(sweeps):
        sweep_file(path, table, rng)
        flags += off_the_trend(report_exe, path)
    print(f"{name}: {len(flags)} false flags in {sweeps} clean sweeps (at {sorted(set(flags))})")
    assert len(flags) <= sweeps // 100


@pytest.mark.parametrize("table, index", [(PHEMT, 3), (PHEMT, 8), (HEMT, 5), (HEMT, 9)])
def test_a_frequency_truly_off_the_trend_is_still_flagged(report_exe, tmp_path, table, index):
    """Negative control: every noise figure of one frequency 0.3 dB high (a
    wrong ENR at that frequency) is flagged in each of 20 sweeps, and no
    other frequency is."""
    rng = np.random.default_rng(index)
    path = tmp_path / "sweep.txt"
    for _ in range(20):
        sweep_file(path, table, rng, offset_db=(index, 0.3))
        assert off_the_trend(report_exe, path) == [index]


def summary_row(table_text, freq):
    rows = table_text.split("\nsummary\n")[1].splitlines()
    return next(r for r in rows if r.split()[:2] == [str(freq), "GHz"])


def test_the_summary_row_shows_outliers_and_dropped_points(report_exe, tmp_path):
    """One noise figure 0.5 dB high at 8 GHz: its summary row shows the
    points the outlier test flagged (it read "ok" like every other row) as
    the JSON lists them, that point among them, and with --reject-outliers
    the points dropped; the rows of clean frequencies say none."""
    path = tmp_path / "sweep.txt"
    sweep_file(path, PHEMT, np.random.default_rng(4), spoiled=(7, 4, 0.5))
    table = run(report_exe, path)
    header = table.split("\nsummary\n")[1].splitlines()[0]
    assert header.split()[-2:] == ["outliers", "trend"]
    d = json.loads(run(report_exe, path, "--json"))
    flagged = d["frequencies"][7]["fit"]["uncertainty"]["outliers"]["flagged"]
    assert 5 in flagged
    assert f"  {len(flagged)} flagged  " in summary_row(table, 8)
    assert "  none  " in summary_row(table, 7)
    rejected = run(report_exe, path, "--reject-outliers")
    d = json.loads(run(report_exe, path, "--json", "--reject-outliers"))
    dropped = d["frequencies"][7]["fit"]["uncertainty"]["rejected"]
    assert len(dropped) >= 1
    assert f"  {len(dropped)} dropped" in summary_row(rejected, 8)
    assert "dropped" not in summary_row(rejected, 7)
