"""noisefit.report(path, **options) against the program: every measurement
file of the repository and a sample of the report fuzz corpus through both
`noisefit-report --json` (a child process) and noisefit.report() (in
process), with the same status, the same bytes, the same parsed JSON (read
strictly), the same message and the matching exception."""

import json
import os
import re
import subprocess
import threading
from pathlib import Path

import numpy as np
import pytest

import noisefit
import noisefit.program as program_module
from conftest import SOURCE_DIR, single

BENCH = SOURCE_DIR / "examples" / "bench"


def measurement_files():
    """Every measurement file in the repository's tests and examples."""
    files = sorted((SOURCE_DIR / "tests" / "report" / "data").rglob("*.txt"))
    files += sorted((SOURCE_DIR / "examples").glob("*.dat"))
    files += sorted((SOURCE_DIR / "examples").glob("*.txt"))
    files += sorted(BENCH.glob("*.dat"))
    files += sorted((SOURCE_DIR / "docs" / "examples").glob("*.txt"))
    return files


# Option sets: the keywords of report() and, written out by hand, the
# program's arguments they stand for.
OPTION_SETS = [
    ({}, []),
    ({"circle": [2.5, "3"], "nf": ["0.3@45", "0.6@-100"]},
     ["--circle", "2.5", "--circle", "3", "--nf", "0.3@45", "--nf", "0.6@-100"]),
    ({"circle": 1.9}, ["--circle=1.9"]),
    # Numbers written to the last digit: 2.123456789 is not 2.12.
    ({"circle": np.float64(2.123456789), "sigma_nf": 0.0512345678},
     ["--circle", "2.123456789", "--sigma-nf", "0.0512345678"]),
    ({"sigma_nf": 0.1, "sigma_gamma": 0.01}, ["--sigma-nf", "0.1", "--sigma-gamma", "0.01"]),
    ({"physical": True}, ["--physical"]),
    ({"reject_outliers": True, "physical": False}, ["--reject-outliers"]),
    ({"monte_carlo": 40, "seed": 3}, ["--monte-carlo", "40", "--seed", "3"]),
    ({"monte_carlo": np.int64(25), "seed": 123456789012},
     ["--monte-carlo", "25", "--seed", "123456789012"]),
    ({"strict": True}, ["--strict"]),
    ({"freq": "2GHz"}, ["--freq", "2GHz"]),
    ({"freq": 2.2, "input_network": BENCH / "fix1.s2p"},
     ["--freq", "2.2", "--input-network", str(BENCH / "fix1.s2p")]),
    ({"freq": "2.2GHz", "dut": str(BENCH / "dut.s2p"), "receiver": BENCH / "rx.s2p",
      "output_network": BENCH / "fix2.s2p", "input_network": BENCH / "fix1.s2p"},
     ["--freq", "2.2GHz", "--dut", str(BENCH / "dut.s2p"), "--receiver", str(BENCH / "rx.s2p"),
      "--output-network", str(BENCH / "fix2.s2p"), "--input-network", str(BENCH / "fix1.s2p")]),
    ({"dut": BENCH / "dut.s2p", "receiver": "1.2,20,0.3@40", "freq": "2.2GHz"},
     ["--dut", str(BENCH / "dut.s2p"), "--receiver", "1.2,20,0.3@40", "--freq", "2.2GHz"]),
    ({"sigma_nf": 20}, ["--sigma-nf", "20"]),  # refused: beyond the range
    ({"monte_carlo": "many"}, ["--monte-carlo", "many"]),  # refused
    ({"at": "0.8"}, ["--at", "0.8"]),
]


def program(report_exe, path, args, cwd=None):
    done = subprocess.run([report_exe, "--json", *args, "--", str(path)], capture_output=True,
                          check=False, cwd=cwd)
    return done.returncode, done.stdout, done.stderr


def strict_json(text):
    """The JSON read strictly: no NaN or Infinity, no key twice, UTF-8."""
    def constant(name):
        raise ValueError(f"{name} is no JSON number")

    def pairs(items):
        keys = [k for k, _ in items]
        assert len(keys) == len(set(keys)), keys
        return dict(items)

    return json.loads(text.decode("utf-8"), parse_constant=constant, object_pairs_hook=pairs)


def message_of(err):
    text = err.decode("utf-8").rstrip("\n")
    assert text.startswith("noisefit-report: "), text
    return text[len("noisefit-report: "):]


def assert_same_as_program(report_exe, path, kwargs, args, cwd=None):
    """report() and noisefit.report.run() against the program; returns the
    program's status."""
    where = f"{path} {args}"
    status, out, err = program(report_exe, path, args, cwd)
    assert status in (0, 2, 3, 4), (where, status, err)
    # The in-process run: the same bytes.
    ours = program_module.run(path, **kwargs)
    assert ours == (status, out, err), where
    # report(): the same values, or the refusal of the same status and message.
    if status == 0:
        result = noisefit.report(path, **kwargs)
        assert result == strict_json(out), where
        assert dict(result) == strict_json(out), where
        assert result.status == 0, where
        return status
    with pytest.raises((ValueError, noisefit.FitError, noisefit.StrictFailure)) as raised:
        result = noisefit.report(path, **kwargs)
        # Returned only for a sweep where some frequencies were fitted.
        assert status == 3 and result.is_sweep and result.sweep.ok.any(), where
        assert result == strict_json(out) and result.message == message_of(err), where
        raise noisefit.FitError("returned", None)
    error = raised.value
    if str(error) == "returned":
        return status
    assert str(error) == message_of(err), where
    if status == 2:
        assert type(error) is ValueError, where
    elif status == 3:
        assert type(error) is noisefit.FitError, where
        if out:
            assert error.report == strict_json(out), where
        else:
            assert error.report is None, where
    else:
        assert type(error) is noisefit.StrictFailure and isinstance(error, UserWarning), where
        assert error.status == 4 and error.report == strict_json(out), where
    return status


def test_every_measurement_file_and_option_set_gives_the_programs_report(report_exe):
    files = measurement_files()
    assert len(files) >= 10, files
    statuses = {}
    for path in files:
        for kwargs, args in OPTION_SETS:
            status = assert_same_as_program(report_exe, path, kwargs, args)
            statuses[status] = statuses.get(status, 0) + 1
    # The table reaches results, refusals and --strict's status.
    assert statuses.get(0, 0) > 20 and statuses.get(2, 0) > 10 and statuses.get(4, 0) > 0, statuses


def test_a_fit_the_program_refuses_is_refused_alike(tmp_path, report_exe):
    # Five points on the real axis: the program refuses the fit (status 3).
    path = tmp_path / "axis.dat"
    path.write_text("0 0 2.05\n0.3 0 1.92\n0.5 0 2.3\n0.4 180 2.6\n0.7 0 3.4\n")
    assert assert_same_as_program(report_exe, path, {}, []) == 3
    with pytest.raises(noisefit.FitError, match="real axis"):
        noisefit.report(path)


def test_a_sweep_with_a_failed_frequency_is_returned_with_status_3(tmp_path, report_exe):
    path = tmp_path / "sweep.txt"
    lines = ["# GHz MA"]
    good = [(0, 0, 1.44), (0.4, 0, 0.84), (0.4, 120, 2.03), (0.4, -120, 3.1), (0.8, 60, 1.69),
            (0.8, 180, 7.29)]
    for mag, ang, nf in good:
        lines.append(f"1.0 {mag} {ang} {nf}")
    for mag, ang, nf in [(0, 0, 2.0), (0.3, 0, 1.9), (0.5, 0, 2.3), (0.4, 180, 2.6), (0.7, 0, 3.4)]:
        lines.append(f"2.0 {mag} {ang} {nf}")
    path.write_text("\n".join(lines) + "\n")
    assert assert_same_as_program(report_exe, path, {}, []) == 3
    result = noisefit.report(path)
    assert result.status == 3 and list(result.sweep.ok) == [True, False]
    assert isinstance(result.sweep[1].error, noisefit.FitError)
    assert result.sweep[1].error.reason == result["frequencies"][1]["failure"]


# The fuzz corpus: its inputs encode the options in their first two bytes
# (tests/support/fuzz_report.cpp): one bit per fixed option word, the first
# three lines of the first part replacing the values of --circle, --nf and
# --freq, the further lines free words; the second part is m.dat, the third
# in.s2p.
PART = b"\x1e"
STREAM = b"\x1e\x1f"
CHOICES = [["--json"], ["--touchstone"], ["--svg", "out.svg"], ["--merge-s2p", "in.s2p"],
           ["--output", "out.s2p"], ["--force"], ["--strict"], ["--circle", "2.5"],
           ["--nf", "0.3@45"], ["--freq", "2"], ["--circle", "1.2"]]
VALUE_LINES = {7: 0, 8: 1, 9: 2}
STANDARD_INPUT = 1 << 11


def confined(word):
    word = word.replace(b"\0", b"")
    while b".." in word:
        at = word.find(b"..")
        word = word[:at + 1] + b"_" + word[at + 2:]
    if word.startswith(b"/"):
        word = b"." + word
    return word


def decoded(data):
    """(arguments, m.dat, in.s2p) of a corpus input as the fuzz target
    builds them, or None for an input report() cannot take: standard input,
    a stream, an option that writes a file or --touchstone."""
    if len(data) < 2 or STREAM in data:
        return None
    choice = data[0] | data[1] << 8
    if choice & STANDARD_INPUT:
        return None
    parts = data[2:].split(PART, 2)
    lines = parts[0].split(b"\n")
    args = []
    for bit, words in enumerate(CHOICES):
        if not choice >> bit & 1 or bit == 0:
            continue  # --json: report() always gives it
        words = [w.encode() for w in words]
        line = VALUE_LINES.get(bit)
        if line is not None and line < len(lines) and lines[line]:
            words[-1] = confined(lines[line])
        args += words
    args += [confined(line) for line in lines[3:11]]
    measurements = parts[1] if len(parts) > 1 else b""
    network = parts[2] if len(parts) > 2 else b""
    return args, measurements, network


def keywords(args, options):
    """The arguments as report()'s keywords, or None where they are no
    keywords of it (a positional word, an option it refuses, one option
    twice)."""
    kwargs = {}
    i = 0
    while i < len(args):
        word = args[i].decode("utf-8", errors="surrogateescape")
        name, eq, value = word.partition("=")
        keyword = name[2:].replace("-", "_")
        if not name.startswith("--") or keyword not in options:
            return None
        arity = options[keyword]
        if arity == "flag":
            if eq or keyword in kwargs:
                return None
            kwargs[keyword] = True
        else:
            if not eq:
                i += 1
                if i == len(args):
                    return None
                value = args[i].decode("utf-8", errors="surrogateescape")
            if arity == "repeated":
                kwargs.setdefault(keyword, []).append(value)
            elif keyword in kwargs:
                return None
            else:
                kwargs[keyword] = value
        i += 1
    return kwargs


def test_the_report_fuzz_corpus_gives_the_programs_report(tmp_path, report_exe, monkeypatch):
    options = {k: arity for k, arity in _arities().items()}
    corpus = sorted((SOURCE_DIR / "fuzz" / "corpus" / "report").iterdir())
    assert len(corpus) > 100
    monkeypatch.chdir(tmp_path)
    compared = 0
    statuses = set()
    for entry in corpus:
        d = decoded(entry.read_bytes())
        if d is None:
            continue
        args, measurements, network = d
        kwargs = keywords(args, options)
        if kwargs is None:
            continue
        Path("m.dat").write_bytes(measurements)
        Path("in.s2p").write_bytes(network)
        # The keywords' values as the program reads them: report() passes text as given.
        cli = []
        for keyword, value in kwargs.items():
            name = "--" + keyword.replace("_", "-")
            for v in (value if isinstance(value, list) else [value]):
                cli += [name] if v is True else [f"{name}={v}"]
        cli = [os.fsencode(a) for a in cli]
        statuses.add(assert_same_as_program(report_exe, "m.dat", kwargs, cli, cwd=tmp_path))
        compared += 1
    assert compared >= 50, compared
    assert {0, 2} <= statuses, statuses


def _arities():
    return {keyword: arity for keyword, (_, arity) in program_module.OPTIONS.items()}


def help_options(report_exe):
    text = subprocess.run([report_exe, "--help"], capture_output=True, text=True,
                          check=True).stdout
    return set(re.findall(r"^\s+(--[a-z][a-z0-9-]*)", text, flags=re.M))


def test_every_option_of_the_program_is_a_keyword_or_refused_by_name(report_exe):
    everything = help_options(report_exe)
    assert {"--sigma-gamma", "--input-network", "--physical", "--svg"} <= everything
    taken = noisefit.report_options()
    assert set(taken.values()) | set(REFUSED_OPTIONS) | PLAN_ONLY == everything
    for keyword, option in taken.items():
        assert option == "--" + keyword.replace("_", "-")
    path = SOURCE_DIR / "examples" / "worked-example.dat"
    for option in sorted(set(REFUSED_OPTIONS) | PLAN_ONLY):
        keyword = option[2:].replace("-", "_")
        with pytest.raises(TypeError, match=f"does not take {keyword}="):
            noisefit.report(path, **{keyword: "x"})


# The options report() refuses: those that write files, the output formats,
# --help and --version; and those of --plan alone.
REFUSED_OPTIONS = ["--json", "--touchstone", "--merge-s2p", "--output", "--replace-noise",
                   "--svg", "--plot", "--force", "--help", "--version"]
PLAN_ONLY = {"--plan", "--device", "--max-gamma", "--candidates", "--points"}


@pytest.mark.parametrize("kwargs, error, text", [
    ({"sigma_nf_db": 0.1}, TypeError, "unexpected keyword argument 'sigma_nf_db'"),
    ({"physical": "yes"}, TypeError, "physical= is a flag"),
    ({"sigma_nf": True}, TypeError, "takes a value"),
    ({"sigma_nf": [0.1]}, TypeError, "takes text, a file name or a number"),
])
def test_keywords_are_refused_by_name(kwargs, error, text):
    with pytest.raises(error, match=re.escape(text)):
        noisefit.report(SOURCE_DIR / "examples" / "worked-example.dat", **kwargs)


def test_standard_input_and_nul_bytes_are_refused():
    with pytest.raises(ValueError, match="standard input"):
        noisefit.report("-")
    with pytest.raises(ValueError, match="standard input"):
        noisefit.report(b"-")
    with pytest.raises(ValueError, match="NUL byte"):
        noisefit.report("m\0.dat")
    # A value is never cut at a NUL: "2\0x" is refused, not read as "2".
    with pytest.raises(ValueError, match="NUL byte"):
        noisefit.report(SOURCE_DIR / "examples" / "worked-example.dat", circle=["2\0x"])


def test_the_fit_is_noise_parameters_as_fit_gives_them():
    path = SOURCE_DIR / "examples" / "gaas-fet-10ghz.dat"
    result = noisefit.report(path)
    m = noisefit.read(path)
    p = noisefit.fit(m.gamma_s, m.nf_db)
    r = result.fit
    assert isinstance(r, noisefit.NoiseParameters) and result.sweep is None
    assert (r.nfmin_db, r.gamma_opt, r.r, r.rn_ohm, r.fmin, r.method) == \
           (p.nfmin_db, p.gamma_opt, p.r, p.rn_ohm, p.fmin, p.method)
    assert r.nfmin_db == single(r.nfmin_db)
    assert np.array_equal(r.residuals_db, p.residuals_db)
    assert r.warnings == p.warnings and r.outliers == p.outliers
    assert r.uncertainty == p.uncertainty and r.goodness_of_fit == p.goodness_of_fit
    assert r.physical_check() == p.physical_check()  # four points: every value the same


def test_the_physical_check_is_fits(report_exe):
    compared = 0
    for path in measurement_files():
        try:
            r = noisefit.report(path).fit
        except (ValueError, noisefit.FitError):
            continue
        if r is None:
            continue  # a sweep
        m = noisefit.read(path)
        a, b = r.physical_check(), noisefit.fit(m.gamma_s, m.nf_db).physical_check()
        # |GAopt| of a least-squares fit is a double the JSON shows as a single.
        assert a.gamma_magnitude == pytest.approx(b.gamma_magnitude, abs=1e-7), path
        assert a.gamma_magnitude == b.gamma_magnitude or r.method == "least-squares", path
        same = lambda x, y: x == y or (x != x and y != y)  # NaN equal to NaN
        for name in ("fmin", "r", "invariant_n", "ratio", "fmin_ok", "r_ok", "gamma_ok",
                     "bound_ok", "violations", "not_significant"):
            assert same(getattr(a, name), getattr(b, name)), (path, name)
        assert all(map(same, a.margin_sigmas, b.margin_sigmas)), path
        compared += 1
    assert compared > 20, compared


@pytest.mark.parametrize("name, make", [
    ("missing.dat", lambda p: None),
    ("folder", lambda p: p.mkdir()),
    ("fifo.dat", lambda p: os.mkfifo(p)),
    ("three.dat", lambda p: p.write_text("0 0 1\n0.3 0 1.2\n0.3 90 1.3\n")),
])
def test_read_refuses_a_file_with_the_programs_message(tmp_path, report_exe, name, make):
    path = tmp_path / name
    make(path)
    status, out, err = program(report_exe, path, [])
    assert status == 2 and out == b""
    with pytest.raises((OSError, ValueError)) as raised:
        noisefit.read(path)
    text = raised.value.strerror if isinstance(raised.value, OSError) else str(raised.value)
    assert text == message_of(err)
    sweep = noisefit.report(SOURCE_DIR / "examples" / "sweep-17f.txt").sweep
    assert isinstance(sweep, noisefit.Sweep) and len(sweep) == 17 and sweep.ok.all()


def test_runs_in_several_threads_give_each_its_own_report(report_exe):
    files = [f for f in measurement_files()]
    expected = {f: program(report_exe, f, ["--monte-carlo", "30"]) for f in files}
    results = {}
    errors = []

    def work(k):
        try:
            for f in files[k % len(files):] + files[:k % len(files)]:
                results.setdefault(f, []).append(program_module.run(f, monte_carlo=30))
        except Exception as e:  # reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors
    for f in files:
        assert results[f] == [expected[f]] * 6, f


def test_the_in_process_run_writes_no_file_even_when_asked(tmp_path):
    # Below report()'s refusal of the keywords: the run kept in memory itself
    # refuses an output file (which would put signal handlers in place).
    path = SOURCE_DIR / "examples" / "worked-example.dat"
    svg = tmp_path / "chart.svg"
    status, out, err = noisefit._core.run_report(
        [b"--json", b"--svg=" + os.fsencode(svg), b"--", os.fsencode(path)])
    assert (status, out) == (2, b"")
    assert err == b"noisefit-report: --svg: a run kept in memory writes no file\n"
    assert list(tmp_path.iterdir()) == []
