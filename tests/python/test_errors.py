"""Every refusal: bad input as ValueError naming the value, failed fits as
FitError with their kind, unreadable files as OSError or ValueError."""

import os
import math

import numpy as np
import pytest

import noisefit
from conftest import device_file

GOOD_GAMMA = [0.0, 0.3, 0.3j, -0.5]
GOOD_NF = [2.05, 1.92, 1.92, 2.93]


@pytest.mark.parametrize("gamma, nf, message", [
    (GOOD_GAMMA, GOOD_NF[:3], r"gamma_s and nf_db differ in length \(4 and 3\)"),
    (GOOD_GAMMA[:3], GOOD_NF[:3], r"3 measurements given; the fit needs at least 4"),
    ([], [], r"0 measurements given"),
    (np.zeros(1000001), np.ones(1000001),
     r"1000001 measurements given; the fit takes at most 1000000"),
    ([0.0, 0.3, 1.0, -0.5], GOOD_NF, r"gamma_s\[2\] has \|gamma_s\| = 1: a passive source"),
    ([0.0, 0.3, 0.3j, 0.8 + 0.8j], GOOD_NF, r"gamma_s\[3\] has \|gamma_s\|"),
    ([0.0, complex(math.nan, 0), 0.3j, -0.5], GOOD_NF, r"gamma_s\[1\] is not finite"),
    ([0.0, 0.3, complex(0, math.inf), -0.5], GOOD_NF, r"gamma_s\[2\] is not finite"),
    (GOOD_GAMMA, [2.05, 1.92, math.nan, 2.93], r"nf_db\[2\] is not finite"),
    (GOOD_GAMMA, [math.inf, 1.92, 1.92, 2.93], r"nf_db\[0\] is not finite"),
    (GOOD_GAMMA, [2.05, 1e39, 1.92, 2.93], r"nf_db\[1\] lies beyond the range of the program"),
    ([0.0, 0.3, 0.3j, -0.99999999999], GOOD_NF, r"gamma_s\[3\] rounded to the program's single"),
    (np.zeros((2, 2)), GOOD_NF, r"gamma_s must be one-dimensional"),
])
def test_bad_input_is_a_value_error_saying_which(gamma, nf, message):
    with pytest.raises(ValueError, match=message):
        noisefit.fit(gamma, nf)


def test_complex_noise_figures_are_a_type_error():
    with pytest.raises(TypeError, match="nf_db must be real"):
        noisefit.fit(GOOD_GAMMA, np.array(GOOD_NF, dtype=complex))


@pytest.mark.parametrize("sigma, error, message", [
    ([0.1, 0.1, 0.1], ValueError, "sigma_nf has 3 values for 4 measurements"),
    ([0.1, 0.0, 0.1, 0.1], ValueError, r"sigma_nf\[1\] is not a positive finite number"),
    (math.nan, ValueError, r"sigma_nf\[0\]"),
    ([0.1, 0.2, 0.1, 0.1], NotImplementedError, "weighs every point alike"),
])
def test_sigma_nf_refusals(sigma, error, message):
    with pytest.raises(error, match=message):
        noisefit.fit(GOOD_GAMMA, GOOD_NF, sigma_nf=sigma)


def test_one_sigma_for_all_points_leaves_the_fit_as_it_is():
    plain = noisefit.fit(GOOD_GAMMA, GOOD_NF)
    given = noisefit.fit(GOOD_GAMMA, GOOD_NF, sigma_nf=[0.1] * 4)
    assert (given.nfmin_db, given.gamma_opt, given.rn_ohm) == (plain.nfmin_db, plain.gamma_opt,
                                                               plain.rn_ohm)
    # The default is noisefit-report's --sigma-nf default; the propagation is
    # linear in it.
    assert plain.sigma_nf == 0.05 and given.sigma_nf == 0.1
    assert plain.uncertainty.sigma_nf == 0.05
    for a, b in [(given.uncertainty.nfmin_db, plain.uncertainty.nfmin_db),
                 (given.uncertainty.rn_ohm, plain.uncertainty.rn_ohm),
                 (given.uncertainty.gamma_opt.mag, plain.uncertainty.gamma_opt.mag),
                 (given.uncertainty.gamma_opt.ang, plain.uncertainty.gamma_opt.ang)]:
        assert a == pytest.approx(2.0 * b, rel=1e-12) and b > 0.0


def polar(mag, deg):
    return noisefit.gamma_from_polar(mag, deg)


@pytest.mark.parametrize("gamma, nf, kind, message", [
    # Two identical four-point measurements: a zero diagonal in the dialogue's solve.
    ([polar(0, 0), polar(0, 0), polar(0.3, 90), polar(0.5, 180)], [2.05, 2.05, 1.92, 2.93],
     "singular", r"four-point fit failed \(ix=1\)"),
    ([polar(0, 0), polar(0.3, 0), polar(0.3, 90), polar(0.5, 180)], [2.49, 2.35, 2.95, 3.37],
     "no_real_optimum", r"four-point fit failed \(ix=-3\).*gopt\^2 < 0"),
    # Five measurements on two source points cannot determine four parameters:
    # refused, as noisefit-report refuses them, for the pattern they make.
    ([0.0, 0.3, 0.0, 0.3, 0.0], [1.0, 1.2, 1.0, 1.2, 1.0], "singular",
     "least-squares fit failed: the source points do not determine the four noise "
     "parameters; all points lie on the real axis"),
])
def test_a_failed_fit_is_a_fit_error_with_its_kind(gamma, nf, kind, message):
    with pytest.raises(noisefit.FitError, match=message) as caught:
        noisefit.fit(gamma, nf)
    assert caught.value.kind == kind
    assert caught.value.reason == str(caught.value)


@pytest.mark.parametrize("text, kind", [
    ("0.000 0.00 2.49\n0.300 0.00 2.35\n0.300 90.00 2.95\n0.500 180.00 3.37\n",
     "no_real_optimum"),
    # Five points on the real axis: refused for the pattern, not fitted.
    ("0 0 1.0\n0.2 0 1.1\n0.4 180 1.3\n0.6 0 1.6\n0.8 180 2.4\n", "singular"),
    # Six points on one circle about the centre.
    ("".join(f"0.5 {a} {1.0 + 0.1 * (a % 7)}\n" for a in range(0, 360, 60)), "singular"),
    # Angles written in radians (all within +-pi): the program adds a hint on
    # how the file's angles are to be written, which fit() (given reflection
    # coefficients, not angles) has no ground for.
    ("0 0 1.0\n0.2 0 1.1\n0.4 3.14159 1.3\n0.6 0 1.6\n0.8 3.14159 2.4\n",
     "no_convergence"),
])
def test_the_fit_errors_are_the_reports(tmp_path, report_exe, text, kind):
    import subprocess
    path = tmp_path / "meas.dat"
    path.write_text(text)
    done = subprocess.run([report_exe, str(path)], capture_output=True, text=True)
    assert done.returncode == 3
    m = noisefit.read(path)
    with pytest.raises(noisefit.FitError) as caught:
        noisefit.fit(m.gamma_s, m.nf_db)
    hint = ("; every angle lies within +-3.1416: if they are radians, write them in degrees "
            "(radians times 57.29578)")
    assert done.stderr.strip().endswith(hint) == (kind == "no_convergence")
    message = done.stderr.strip().removesuffix(hint)
    assert message == f"noisefit-report: {path}: {caught.value.reason}"
    assert caught.value.kind == kind


@pytest.mark.parametrize("text, message", [
    ("0.1 0 1.2\n0.2 0 1.3\n0.3 0 1.4\n", "3 measurements found; at least four are needed"),
    ("0.1 0 1.2\n0.2 0 1.3\n0.3 zero 1.4\n0.4 0 1.5\n",
     "line 3: the angle of measurement 3 is not a number"),
    ("0.1 0 1.2\n0.2 0 1.3\n1.3 0 1.4\n0.4 0 1.5\n",
     "line 3: the magnitude 1.3 of measurement 3 is not a reflection coefficient"),
    ("0.1 0 1.2\n0.2 0 1.3\n0.3 0 1.4\n0.4 0\n",
     r"line \d: incomplete measurement 4: the file ends before its noise figure"),
    ("", "0 measurements found"),
])
def test_refused_contents_are_value_errors_with_the_reports_message(tmp_path, report_exe, text,
                                                                     message):
    import subprocess
    path = tmp_path / "bad.dat"
    path.write_text(text)
    with pytest.raises(ValueError, match=message) as caught:
        noisefit.read(path)
    assert str(caught.value).startswith(f"{path}: ")
    done = subprocess.run([report_exe, str(path)], capture_output=True, text=True)
    assert done.returncode == 2
    assert done.stderr.strip() == f"noisefit-report: {caught.value}"


def test_unopenable_files_are_os_errors(tmp_path):
    with pytest.raises(FileNotFoundError, match="no such file"):
        noisefit.read(tmp_path / "missing.dat")
    with pytest.raises(FileNotFoundError):
        noisefit.read(tmp_path / "no-folder" / "m.dat")
    with pytest.raises(IsADirectoryError, match="is a directory"):
        noisefit.read(tmp_path)
    if os.geteuid() != 0:  # root reads every file
        locked = device_file(tmp_path / "locked.dat", 5)
        locked.chmod(0)
        with pytest.raises(PermissionError):
            noisefit.read(locked)


def test_names_the_report_cannot_open_are_read(tmp_path):
    # Blanks and "+" are refused by the program's unit names; read() takes any path.
    folder = tmp_path / "a folder+x"
    folder.mkdir()
    path = device_file(folder / "m 7.dat", 7)
    assert len(noisefit.read(path)) == 7
    dash = device_file(tmp_path / "-", 5)  # a file called "-", not standard input
    os.chdir(tmp_path)
    assert len(noisefit.read("-")) == 5
    assert noisefit.read(dash).path == str(dash)


def test_read_leaves_the_file_as_it_was(tmp_path):
    path = device_file(tmp_path / "m12.dat", 12)
    before = path.read_bytes(), path.stat().st_mtime_ns
    noisefit.read(path)
    assert (path.read_bytes(), path.stat().st_mtime_ns) == before


def test_circle_below_the_minimum_and_undefined_noise_figures():
    p = noisefit.fit(GOOD_GAMMA, GOOD_NF)
    with pytest.raises(ValueError, match="lies below the minimum noise figure"):
        p.circle(p.nfmin_db - 0.1)
    centre, radius = p.circle(p.nfmin_db)  # the circle of the minimum is its point
    assert radius == 0.0 and centre == pytest.approx(p.gamma_opt, abs=1e-6)
    values = p.nf_db(np.array([0.2, 1.0, -1.0, complex(math.nan, 0), 1.5j]))
    assert np.isfinite(values[0]) and np.all(np.isnan(values[1:]))


def test_read_refuses_what_is_not_a_regular_file_without_waiting(tmp_path):
    # A FIFO without writer: opening it for reading would wait for ever.
    fifo = tmp_path / "pipe.dat"
    os.mkfifo(fifo)
    with pytest.raises(ValueError, match=r"pipe\.dat: is a FIFO \(named pipe\), not a regular file"):
        noisefit.read(fifo)
    with pytest.raises(ValueError, match=r"^/dev/null: is a character device"):
        noisefit.read("/dev/null")


# The values fit() and fit_sweep() take: numbers only. Booleans, dates,
# strings and structured arrays are refused naming the argument.
RECORDS = np.array([(1.0, 2.0)] * 4, dtype=[("a", "f8"), ("b", "f8")])


@pytest.mark.parametrize("gamma, nf, sigma, message", [
    (GOOD_GAMMA, [True, False, True, True], None, r"nf_db must hold numbers \(its dtype is bool"),
    (GOOD_GAMMA, np.array(GOOD_NF, dtype=bool), None, "nf_db must hold numbers"),
    (GOOD_GAMMA, np.array(["2000-01-01"] * 4, dtype="datetime64[D]"), None,
     r"nf_db must hold numbers \(its dtype is datetime64"),
    (GOOD_GAMMA, np.array([1, 2, 3, 4], dtype="timedelta64[s]"), None, "nf_db must hold numbers"),
    (GOOD_GAMMA, RECORDS, None, "nf_db must hold numbers"),
    (GOOD_GAMMA, ["2.05", "1.92", "1.92", "2.93"], None, "nf_db must hold numbers"),
    (GOOD_GAMMA, np.array([2.05, None, 1.92, 2.93], dtype=object), None,
     "nf_db holds NoneType values, not numbers"),
    (GOOD_GAMMA, np.array([2.05, True, 1.92, 2.93], dtype=object), None,
     "nf_db holds bool values"),
    ([False, True, True, False], GOOD_NF, None, r"gamma_s must hold numbers \(its dtype is bool"),
    (RECORDS, GOOD_NF, None, "gamma_s must hold numbers"),
    (np.array(["2000-01-01"] * 4, dtype="datetime64[D]"), GOOD_NF, None,
     "gamma_s must hold numbers"),
    (GOOD_GAMMA, GOOD_NF, True, r"sigma_nf must hold numbers \(its dtype is bool"),
    (GOOD_GAMMA, GOOD_NF, [0.1, 0.1, True, 0.1], "sigma_nf holds bool values"),
    (GOOD_GAMMA, [2.05, 1.92, True, 2.93], None, "nf_db holds bool values"),
    ([0.0, 0.3, 0.3j, False], GOOD_NF, None, "gamma_s holds bool values"),
])
def test_values_that_are_no_numbers_are_a_type_error_naming_the_argument(gamma, nf, sigma,
                                                                          message):
    with pytest.raises(TypeError, match=message):
        noisefit.fit(gamma, nf, sigma_nf=sigma)


def test_numbers_of_every_kind_are_taken_alike():
    plain = noisefit.fit(GOOD_GAMMA, GOOD_NF)
    for gamma, nf in [(np.array(GOOD_GAMMA, dtype=np.complex64).astype(complex), GOOD_NF),
                      (np.array(GOOD_GAMMA, dtype=object), np.array(GOOD_NF, dtype=object)),
                      (GOOD_GAMMA, np.array(GOOD_NF, dtype=np.float32).astype(float))]:
        p = noisefit.fit(gamma, nf)
        assert (p.nfmin_db, p.gamma_opt, p.rn_ohm) == (plain.nfmin_db, plain.gamma_opt,
                                                       plain.rn_ohm)
    # Integers are numbers too.
    assert noisefit.fit([0, 0.3, 0.3j, -0.5], [2, 2, 2, 3]).method == "four-point"


@pytest.mark.parametrize("freq, gamma, nf, error, message", [
    ([], [], [], ValueError, "freq_hz, gamma_s and nf_db are empty"),
    (np.array(["2000-01-01"] * 4, dtype="datetime64[D]"), GOOD_GAMMA, GOOD_NF, TypeError,
     "freq_hz must hold numbers"),
    ([1e9] * 4, GOOD_GAMMA, [True] * 4, TypeError, "nf_db must hold numbers"),
    ([1e9] * 4, RECORDS, GOOD_NF, TypeError, "gamma_s must hold numbers"),
])
def test_fit_sweep_refusals(freq, gamma, nf, error, message):
    with pytest.raises(error, match=message):
        noisefit.fit_sweep(freq, gamma, nf)


@pytest.mark.parametrize("args, error, message", [
    ((0.5, 10, 0.5), ValueError, r"gamma_opt \(10\+0j\) has \|gamma_opt\| = 10.0"),
    ((0.5, 1j, 10.0), ValueError, r"\|gamma_opt\| = 1.0: the optimum source needs"),
    ((0.5, complex(math.nan, 0.0), 10.0), ValueError, "gamma_opt .* is not finite"),
    ((math.nan, 0.3, 10.0), ValueError, "nfmin_db nan is not finite"),
    ((math.inf, 0.3, 10.0), ValueError, "nfmin_db inf is not finite"),
    ((0.5, 0.3, math.inf), ValueError, "rn_ohm inf is not finite"),
    ((True, 0.3, 10.0), TypeError, r"nfmin_db must be a number \(is bool\)"),
    (("0.5", 0.3, 10.0), TypeError, r"nfmin_db must be a number \(is str\)"),
    ((0.5, "0.3", 10.0), TypeError, r"gamma_opt must be a number \(is str\)"),
    ((0.5, 0.3, 10j), TypeError, r"rn_ohm must be real"),
    ((0.5, 0.3, None), TypeError, r"rn_ohm must be a number \(is NoneType\)"),
])
def test_given_noise_parameters_are_refused_unless_they_are_numbers_and_gopt_is_passive(args, error,
                                                                            message):
    with pytest.raises(error, match=message):
        noisefit.NoiseParameters(*args)


def test_given_noise_parameters_of_every_number_type_are_taken():
    p = noisefit.NoiseParameters(np.float32(0.5), np.complex128(0.3 + 0.4j), 10)
    assert (p.nfmin_db, p.gamma_opt, p.rn_ohm) == (0.5, 0.3 + 0.4j, 10.0)
    assert (p.pattern, p.warnings, p.outliers) == (None, (), ())
    # Values a two-port cannot have but a data sheet may print are taken, and
    # the physical check names them.
    q = noisefit.NoiseParameters(-0.1, 0.2, -1.0)
    assert q.fmin < 1.0 and q.r < 0.0
    assert set(q.physical_check().violations) >= {"Fmin >= 1", "r > 0"}


LAYOUT_ERROR = "! a\n! b\n! c\n! d\n# GHz MHz\n0.1 0 1.2\n"


def test_a_layout_error_names_the_file_as_the_program_does(tmp_path, report_exe):
    import subprocess
    (tmp_path / "meas.dat").write_text(LAYOUT_ERROR)
    for name in ["meas.dat", str(tmp_path / "meas.dat")]:
        done = subprocess.run([report_exe, name], capture_output=True, text=True, cwd=tmp_path)
        assert done.returncode == 2
        os.chdir(tmp_path)
        with pytest.raises(ValueError) as caught:
            noisefit.read(name)
        assert done.stderr == f"noisefit-report: {caught.value}\n"
        assert str(caught.value).startswith(f"{name}, line 5: ")


@pytest.mark.parametrize("name, shown", [
    (b"n\xff.dat", r"n\xff.dat"),
    ("n\udcff.dat", r"n\xff.dat"),  # the same name as str (os.fsdecode of the bytes)
    (b"n\x1b[31mx\n.dat", r"n\x1b[31mx\n.dat"),
    ("my device.dat", "my device.dat"),
    ("dut_25C,bias=2V.dat", "dut_25C,bias=2V.dat"),
    ("q\"uote;+*?.dat", "q\"uote;+*?.dat"),
    ("mesure-é.dat", "mesure-é.dat"),
])
def test_read_takes_any_name_and_names_it_as_given(tmp_path, report_exe, name, shown):
    import subprocess
    os.chdir(tmp_path)
    good = device_file(tmp_path / "good.dat", 5)
    for given in (name, os.fsencode(name), os.fsdecode(name),
                  type("PathLike", (), {"__fspath__": lambda self: name})()):
        os.replace(good, os.fsencode(name))
        m = noisefit.read(given)
        assert len(m) == 5 and m.path == os.fspath(given)
        os.replace(os.fsencode(name), good)
    # A refusal names the file as given, escaped as the program escapes
    # names: the program's message for the same name.
    with open(os.fsencode(name), "w") as f:
        f.write(LAYOUT_ERROR)
    with pytest.raises(ValueError) as caught:
        noisefit.read(name)
    assert str(caught.value).startswith(shown + ", line 5: ")
    done = subprocess.run([report_exe, os.fsencode(name)], capture_output=True)
    assert done.returncode == 2
    assert done.stderr == b"noisefit-report: " + str(caught.value).encode() + b"\n"
    missing = os.fsencode(name) + b".missing"
    with pytest.raises(FileNotFoundError) as caught:
        noisefit.read(missing)
    assert caught.value.filename == missing
    assert str(caught.value.strerror).startswith(shown + ".missing: no such file")


@pytest.mark.parametrize("name", ["a\0b", b"a\0b", "meas.dat\0"])
def test_a_nul_in_the_name_is_a_value_error(name):
    with pytest.raises(ValueError, match="holds a NUL byte"):
        noisefit.read(name)


@pytest.mark.parametrize("name", [5, None, ["m.dat"]])
def test_read_takes_file_names_only(name):
    with pytest.raises(TypeError, match="path must be str, bytes or os.PathLike"):
        noisefit.read(name)
