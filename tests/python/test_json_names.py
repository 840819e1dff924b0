"""The names noisefit-report's JSON writes are the ones its manual lists, and
the noise parameters are spelt one way (schema 2) in every member: the
program run on reports that reach every member, read by a strict parser."""

import json
import re
import subprocess

import pytest

from conftest import SOURCE_DIR

EXAMPLES = SOURCE_DIR / "examples"
BENCH = EXAMPLES / "bench"
RAW = BENCH / "raw"
RAW_OPTIONS = ["--tuner", RAW / "tuner.tun", "--enr", RAW / "enr.txt", "--t-ambient", "296.5",
               "--source-gamma", "0.04@35"]

# Runs that between them write every member: circles (one below the
# minimum, one whose arithmetic fails) and a prediction; Monte Carlo, the
# physical fit and the outliers; the bench with all four files (each
# interpolated) and with the receiver as parameters; a sweep; the raw bench's
# Y factors, of the receiver and of a device behind it.
RUNS = [
    [EXAMPLES / "worked-example.dat", "--circle", "3", "--circle", "0.1", "--circle", "200",
     "--nf", "0.5@45"],
    [EXAMPLES / "gaas-fet-10ghz.dat", "--monte-carlo", "40", "--physical", "--reject-outliers",
     "--sigma-gamma", "0.01", "--circle", "2"],
    [BENCH / "bench-2.2ghz.dat", "--freq", "2.2GHz", "--input-network", BENCH / "fix1.s2p",
     "--dut", BENCH / "dut.s2p", "--receiver", BENCH / "rx.s2p", "--output-network",
     BENCH / "fix2.s2p"],
    [BENCH / "bench-2.2ghz.dat", "--freq", "2.2GHz", "--dut", BENCH / "dut.s2p", "--receiver",
     "1.0,20,0.2@30"],
    [EXAMPLES / "sweep-17f.txt", "--monte-carlo", "20", "--reject-outliers"],
    [RAW / "rx_y.txt", *RAW_OPTIONS],
    [RAW / "dut_y.txt", *RAW_OPTIONS, "--dut", RAW / "dut.s2p", "--receiver", RAW / "rx.s2p",
     "--monte-carlo", "20"],
]

# The names of schema 1 that schema 2 spells as the glossary does.
SCHEMA_1_NAMES = {"nfopt_db", "gaopt", "gopt", "gaopt_inside_unit_circle", "warn_gaopt_mag",
                  "gaopt_mag", "gaopt_ang"}


def _refuse_constant(name):
    raise ValueError(f"not JSON: {name}")


def _unique(pairs):
    keys = [k for k, _ in pairs]
    assert len(keys) == len(set(keys)), f"a name twice in one object: {keys}"
    return dict(pairs)


def strict_json(text):
    return json.loads(text, parse_constant=_refuse_constant, object_pairs_hook=_unique)


def names_in(value, found):
    if isinstance(value, dict):
        for key, member in value.items():
            found.add(key)
            names_in(member, found)
    elif isinstance(value, list):
        for item in value:
            names_in(item, found)
    return found


def manual_names():
    """The names of the manual's list (between its two marker comments): the
    lines that are not requests, each a list of names separated by commas."""
    text = (SOURCE_DIR / "docs" / "man" / "noisefit-report.1.in").read_text()
    begin = text.index('.\\" JSON names: begin')
    end = text.index('.\\" JSON names: end')
    names = set()
    for line in text[begin:end].splitlines()[1:]:
        if line.startswith("."):
            continue
        for name in line.split(","):
            name = name.strip()
            assert re.fullmatch(r"[a-z][a-z0-9_]*", name), f"not a JSON name: {name!r}"
            names.add(name)
    return names


@pytest.fixture(scope="module")
def reports(report_exe):
    out = []
    for run in RUNS:
        result = subprocess.run([report_exe, "--json", *map(str, run)], capture_output=True)
        assert result.returncode == 0, (run, result.stderr)
        out.append(strict_json(result.stdout.decode("utf-8")))
    return out


def test_every_name_written_is_in_the_manual_and_every_listed_name_is_written(reports):
    written = set()
    for report in reports:
        names_in(report, written)
    listed = manual_names()
    assert written - listed == set(), "written but not in the manual"
    assert listed - written == set(), "in the manual but never written"


def test_every_report_is_schema_2_and_uses_no_schema_1_name(reports):
    for report in reports:
        assert report["schema"] == 2
        assert names_in(report, set()) & SCHEMA_1_NAMES == set()


def test_the_bench_receiver_and_the_fit_spell_the_noise_parameters_alike(reports):
    given = reports[3]
    receiver = given["bench"]["receiver"]
    fit = given["fit"]
    assert {"nfmin_db", "rn_ohm", "gamma_opt"} <= receiver.keys()
    assert {"nfmin_db", "rn_ohm", "gamma_opt"} <= fit.keys()
    assert {"nfmin_db", "rn_ohm", "gamma_opt"} <= fit["uncertainty"].keys()
    assert receiver["nfmin_db"] == pytest.approx(1.0)
    assert receiver["gamma_opt"]["mag"] == pytest.approx(0.2)


def test_python_reads_schema_2_and_keeps_the_schema_1_attribute_names(report_exe):
    import noisefit

    p = noisefit.report(str(EXAMPLES / "gaas-fet-10ghz.dat")).fit
    u = p.uncertainty
    assert u.to_dict().keys() == {"nfmin_db", "rn_ohm", "gamma_opt"}
    assert (u.nfopt_db, u.gaopt) == (u.nfmin_db, u.gamma_opt)


def test_python_refuses_a_report_of_another_schema():
    from noisefit.program import JSON_SCHEMA, Report

    assert JSON_SCHEMA == 2
    for data in ({}, {"schema": 1}, {"schema": 3}):
        with pytest.raises(ValueError, match="schema"):
            Report(data, 0, "")
