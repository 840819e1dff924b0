"""Noise parameters through scikit-rf: the Network carries ours, scikit-rf's
own noise model agrees with the program's, and the round trips close."""

import math

import numpy as np
import pytest

import noisefit
from conftest import EXAMPLES, device_file, marked_lines, model_nf_db, needs_module

skrf = needs_module("skrf")


def amplifier(freqs_hz, z0=50.0):
    """A passive two-port with S-parameters that change with frequency."""
    f = np.asarray(freqs_hz, dtype=float)
    s = np.zeros((f.size, 2, 2), dtype=complex)
    s[:, 0, 0] = 0.3 * np.exp(-1j * f / 3e9)
    s[:, 1, 0] = 0.5 * np.exp(-2j * f / 3e9)
    s[:, 0, 1] = 0.05 * np.exp(-1j * f / 5e9)
    s[:, 1, 1] = 0.4 * np.exp(-1j * f / 4e9)
    return skrf.Network(frequency=skrf.Frequency.from_f(f, unit="hz"), s=s, z0=z0)


def assert_carries(network, freqs, parameters):
    assert np.array_equal(network.frequency.f, freqs)
    assert np.array_equal(network.noise_freq.f, freqs)
    for i, p in enumerate(parameters):
        assert network.nfmin[i] == pytest.approx(10 ** (p.nfmin_db / 10), rel=1e-12)
        assert network.nfmin_db[i] == pytest.approx(p.nfmin_db, rel=1e-11)
        assert network.rn[i] == pytest.approx(p.rn_ohm, rel=1e-12)
        assert abs(network.g_opt[i] - p.gamma_opt) < 1e-12


@pytest.fixture
def fitted(tmp_path):
    m = noisefit.read(device_file(tmp_path / "m12.dat", 12))
    return noisefit.fit(m.gamma_s, m.nf_db)


def test_one_frequency_round_trip(fitted):
    network = fitted.to_skrf(amplifier([2e9]))
    assert_carries(network, [2e9], [fitted])
    back = noisefit.from_skrf(network)
    assert len(back) == 1 and back[0].freq_hz == 2e9 and back.ok.all()
    p = back[0].parameters
    assert p.method == "scikit-rf"
    assert p.nfmin_db == pytest.approx(fitted.nfmin_db, rel=1e-12)
    assert p.rn_ohm == pytest.approx(fitted.rn_ohm, rel=1e-12)
    assert abs(p.gamma_opt - fitted.gamma_opt) < 1e-12
    assert p.physical_check().violations == fitted.physical_check().violations


def test_the_s_parameters_are_the_networks_at_the_noise_frequency(fitted):
    source = amplifier(np.linspace(1e9, 5e9, 9))
    network = fitted.to_skrf(source, freq_hz=2.2e9)
    assert np.array_equal(network.f, [2.2e9])
    expected = source.interpolate(skrf.Frequency.from_f([2.2e9], unit="hz")).s
    assert np.allclose(network.s, expected, rtol=0, atol=1e-15)
    assert_carries(network, [2.2e9], [fitted])
    assert source.noise is None  # the given network is left alone


def test_skrfs_noise_model_agrees_with_the_programs_noise_figures():
    # Four exact points of a known device: scikit-rf's noise figures of the
    # fitted network equal the program's single-precision ones and the data.
    gopt = 0.5 * np.exp(1j * math.radians(130))
    gamma = np.array([0.0, 0.5, 0.5j, -0.6 - 0.2j])
    nf = model_nf_db(1.1, 0.25, gopt, gamma)
    p = noisefit.fit(gamma, nf)
    network = p.to_skrf(amplifier([10e9]))
    probe = np.array([0.0, 0.3, 0.7j, -0.4 + 0.4j, 0.85 * np.exp(2j)])
    theirs = network.nfdb_gs(probe)[:, 0]
    assert np.allclose(p.nf_db(probe), theirs, rtol=0, atol=2e-5)
    assert np.allclose(theirs[:1], model_nf_db(1.1, 0.25, gopt, probe[:1]), atol=1e-4)
    # The circle of 2 dB: every point on it has 2 dB in scikit-rf's model.
    centre, radius = p.circle(2.0)
    ring = centre + radius * np.exp(1j * np.linspace(0, 2 * np.pi, 13))
    assert np.allclose(network.nfdb_gs(ring)[:, 0], 2.0, atol=1e-4)


def test_a_sweep_carries_the_frequencies_that_were_fitted(tmp_path):
    freqs, gammas, nfs, expected = [], [], [], {}
    for k, f in enumerate([2e9, 4e9, 6e9]):
        m = noisefit.read(device_file(tmp_path / f"m{k}.dat", 8, seed=k, nfmin_db=0.5 + 0.2 * k))
        freqs += [f] * len(m)
        gammas += list(m.gamma_s)
        nfs += list(m.nf_db)
        expected[f] = noisefit.fit(m.gamma_s, m.nf_db)
    # 5 GHz: three measurements only, a failed frequency the Network leaves out.
    freqs += [5e9] * 3
    gammas += [0.0, 0.3, 0.3j]
    nfs += [1.0, 1.1, 1.2]
    sweep = noisefit.fit_sweep(freqs, gammas, nfs)
    assert list(sweep.ok) == [True, True, False, True]
    source = amplifier(np.linspace(1e9, 8e9, 15))
    network = noisefit.to_skrf(sweep, source)
    assert_carries(network, [2e9, 4e9, 6e9], [expected[f] for f in (2e9, 4e9, 6e9)])
    assert sweep.to_skrf(source).nfmin.tolist() == network.nfmin.tolist()
    back = noisefit.from_skrf(network)
    assert np.allclose(back.nfmin_db, sweep.nfmin_db[sweep.ok], rtol=1e-12)
    assert np.allclose(back.gamma_opt, sweep.gamma_opt[sweep.ok], rtol=0, atol=1e-12)


def test_the_reports_touchstone_file_reads_back_through_skrf(tmp_path, report_exe):
    import subprocess
    data = device_file(tmp_path / "m12.dat", 12)
    s2p = tmp_path / "amp.s2p"
    s2p.write_text("! an amplifier\n# GHz S MA R 50\n"
                   "1 0.3 -20 4.0 150 0.05 40 0.4 -30\n"
                   "2 0.28 -40 3.8 120 0.05 35 0.38 -50\n"
                   "3 0.25 -60 3.5 90 0.06 30 0.35 -70\n")
    merged = tmp_path / "amp-noise.s2p"
    done = subprocess.run([report_exe, str(data), "--merge-s2p", str(s2p), "--freq", "2",
                           "--output", str(merged)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    m = noisefit.read(data)
    p = noisefit.fit(m.gamma_s, m.nf_db)
    back = noisefit.from_skrf(skrf.Network(str(merged)))
    assert back.freq_hz.tolist() == [2e9]
    q = back[0].parameters
    # The Touchstone line holds 6 to 8 significant digits.
    assert q.nfmin_db == pytest.approx(p.nfmin_db, abs=1e-6)
    assert q.rn_ohm == pytest.approx(p.rn_ohm, rel=1e-6)
    assert abs(q.gamma_opt - p.gamma_opt) < 1e-6


@pytest.mark.parametrize("call, message", [
    (lambda p: p.to_skrf(amplifier([1e9, 2e9])), "name the one of the noise parameters"),
    (lambda p: p.to_skrf(amplifier([1e9, 2e9]), freq_hz=3e9), "do not cover the frequency 3"),
    (lambda p: p.to_skrf(amplifier([1e9]), freq_hz=2e9), "do not cover"),
    (lambda p: p.to_skrf(amplifier([1e9], z0=75.0)), "reference impedance is not 50 ohm"),
    (lambda p: noisefit.from_skrf(amplifier([1e9])), "carries no noise parameters"),
])
def test_skrf_refusals(fitted, call, message):
    with pytest.raises(ValueError, match=message):
        call(fitted)


def test_examples_round_trip():
    for path in EXAMPLES:
        m = noisefit.read(path)
        p = noisefit.fit(m.gamma_s, m.nf_db)
        q = noisefit.from_skrf(p.to_skrf(amplifier([1e9])))[0].parameters
        assert q.nfmin_db == pytest.approx(p.nfmin_db, rel=1e-12)
        assert q.rn_ohm == pytest.approx(p.rn_ohm, rel=1e-12)
        assert abs(q.gamma_opt - p.gamma_opt) < 1e-12


def test_the_round_trip_needs_no_numpy_shim():
    # A fresh interpreter without the tests' numpy.complex: to_skrf and
    # from_skrf stay clear of scikit-rf's conversions that need it. It runs
    # as on a machine without matplotlib (its import refused), where
    # scikit-rf prints a notice on standard output: only the marked line is
    # the script's result.
    import os
    import subprocess
    import sys
    code = ("import sys\n"
            "class NoMatplotlib:\n"
            "    def find_spec(self, name, path=None, target=None):\n"
            "        if name.split('.')[0] == 'matplotlib':\n"
            "            raise ImportError('no matplotlib on this machine')\n"
            "sys.meta_path.insert(0, NoMatplotlib())\n"
            "import numpy as np, skrf, noisefit\n"
            "assert not hasattr(np, 'complex')\n"
            "p = noisefit.fit([0, 0.5, 0.5j, -0.6 - 0.2j], [1.5, 1.9, 2.2, 2.6])\n"
            "f = skrf.Frequency.from_f([1e9, 2e9], unit='hz')\n"
            "n = p.to_skrf(skrf.Network(frequency=f, s=np.full((2, 2, 2), 0.1 + 0j), z0=50),"
            " freq_hz=1.5e9)\n"
            "q = noisefit.from_skrf(n)[0].parameters\n"
            "assert abs(q.gamma_opt - p.gamma_opt) < 1e-12 and abs(q.rn_ohm - p.rn_ohm) < 1e-9\n"
            "print('result: ok')\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=dict(os.environ))
    assert done.returncode == 0 and marked_lines(done.stdout) == ["ok"], done.stderr + done.stdout
