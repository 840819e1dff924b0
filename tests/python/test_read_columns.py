"""noisefit.read's columns: the reflection coefficients the program forms of
the file's values (those of gamma_from_polar, on several threads for a long
file, in order), and the refusal of a measurement whose reflection
coefficient the program's arithmetic cannot form, naming its line."""

import numpy as np
import pytest

import noisefit


def write_lines(path, rows):
    path.write_text("".join("%.4f %.3f %.4f\n" % row for row in rows))
    return path


def test_a_long_file_gives_the_program_conversion_of_every_measurement(tmp_path):
    rng = np.random.default_rng(11)
    n = 250_000  # the conversion shared among threads
    rows = list(zip(0.8 * rng.random(n), 720 * rng.random(n) - 360, 0.5 + rng.random(n)))
    m = noisefit.read(write_lines(tmp_path / "long.dat", rows))
    assert len(m) == n and m.freq_hz is None
    assert np.array_equal(m.gamma_s, noisefit.gamma_from_polar(m.mag, m.ang_deg))
    assert np.array_equal(m.line, np.arange(1, n + 1))
    assert np.array_equal(m.nf_db, np.array([float(np.float32("%.4f" % r[2])) for r in rows]))


@pytest.mark.parametrize("plain", [True, False])
def test_an_angle_beyond_the_arithmetic_is_refused_at_its_line(tmp_path, plain):
    # The program's sine and cosine refuse 2^27 radians and more.
    lines = ["0.1 10 1.5", "0.2 20 1.6", "0.3 1e10 1.7", "0.4 40 1.8", "0.5 50 1.9"]
    if plain:
        lines[2] = "0.3 10000000000 1.7"
    text = "\n".join(lines) + "\n" + ("" if plain else "! a comment\n")
    path = tmp_path / "far.dat"
    path.write_text(text)
    with pytest.raises(ValueError, match=r"line 3: the reflection coefficient of measurement 3 "
                                         r"cannot be formed"):
        noisefit.read(path)


def test_a_long_sweep_gives_each_measurement_its_frequency(tmp_path):
    # Frequencies of uneven lengths, so that the conversion's shares among
    # threads begin and end within them.
    rng = np.random.default_rng(12)
    counts = {1.5: 90_001, 2.0: 120_000, 3.25: 40_003}
    lines, freqs = ["# GHz MA"], []
    for f, count in counts.items():
        rows = zip(0.8 * rng.random(count), 720 * rng.random(count) - 360, 0.5 + rng.random(count))
        lines += ["%g %.4f %.3f %.4f" % (f, *row) for row in rows]
        freqs += [f * 1e9] * count
    path = tmp_path / "sweep.dat"
    path.write_text("\n".join(lines) + "\n")
    m = noisefit.read(path)
    assert len(m) == sum(counts.values())
    assert np.array_equal(m.freq_hz, np.array(freqs))
    assert np.array_equal(m.line, np.arange(2, len(m) + 2))
    assert np.array_equal(m.gamma_s, noisefit.gamma_from_polar(m.mag, m.ang_deg))
    values = np.array([[float(np.float32(v)) for v in line.split()[1:]] for line in lines[1:]])
    assert np.array_equal(np.column_stack([m.mag, m.ang_deg, m.nf_db]), values)


def test_of_several_refused_measurements_of_a_long_file_the_first_is_named(tmp_path):
    rng = np.random.default_rng(13)
    n = 250_000  # shared among threads: the refused ones lie in different shares
    rows = ["%.4f %.3f %.4f" % row
            for row in zip(0.8 * rng.random(n), 720 * rng.random(n) - 360, 0.5 + rng.random(n))]
    for k in (229_999, 149_999):
        rows[k] = "0.3 1e10 1.7"
    path = tmp_path / "far.dat"
    path.write_text("\n".join(rows) + "\n")
    with pytest.raises(ValueError, match=r"line 150000: the reflection coefficient of measurement "
                                         r"150000 cannot be formed"):
        noisefit.read(path)
