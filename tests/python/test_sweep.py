"""fit_sweep: one fit per frequency, failures kept per frequency."""

import math

import numpy as np
import pytest

import noisefit
from conftest import device_file


def sweep_data(tmp_path):
    """Three frequencies of 4, 7 and 3 measurements, shuffled together, and a
    fourth whose four-point fit has no real optimum."""
    freqs, gammas, nfs, alone = [], [], [], {}
    for f, count, nfmin in ((1e9, 4, 0.6), (3e9, 7, 0.9), (2e9, 3, 0.7)):
        m = noisefit.read(device_file(tmp_path / f"{f}.dat", max(count, 4), nfmin_db=nfmin))
        take = slice(0, count)
        freqs += [f] * count
        gammas += list(m.gamma_s[take])
        nfs += list(m.nf_db[take])
        alone[f] = (m.gamma_s[take], m.nf_db[take])
    bad = noisefit.gamma_from_polar([0.0, 0.3, 0.3, 0.5], [0.0, 0.0, 90.0, 180.0])
    freqs += [4e9] * 4
    gammas += list(bad)
    nfs += [2.49, 2.35, 2.95, 3.37]
    alone[4e9] = (bad, np.array([2.49, 2.35, 2.95, 3.37]))
    order = np.random.default_rng(5).permutation(len(freqs))
    return np.array(freqs)[order], np.array(gammas)[order], np.array(nfs)[order], order, alone


def test_each_frequency_is_fitted_alone_and_failures_stay_there(tmp_path):
    freqs, gammas, nfs, order, alone = sweep_data(tmp_path)
    sweep = noisefit.fit_sweep(freqs, gammas, nfs)
    assert sweep.freq_hz.tolist() == [1e9, 2e9, 3e9, 4e9]
    assert sweep.ok.tolist() == [True, False, True, False]
    assert [p.count for p in sweep] == [4, 3, 7, 4]
    for point in sweep:
        if point.ok:
            # The measurements of the frequency in their given order: the
            # shuffle keeps the order within a frequency only by sorting back.
            rows = np.flatnonzero(freqs == point.freq_hz)
            p = noisefit.fit(gammas[rows], nfs[rows])
            assert (point.parameters.nfmin_db, point.parameters.gamma_opt,
                    point.parameters.rn_ohm) == (p.nfmin_db, p.gamma_opt, p.rn_ohm)
    assert sweep[0].parameters.method == "four-point"
    assert sweep[2].parameters.method == "least-squares"
    assert isinstance(sweep[1].error, ValueError) and "3 measurements" in str(sweep[1].error)
    assert isinstance(sweep[3].error, noisefit.FitError)
    assert sweep[3].error.kind == "no_real_optimum"
    assert [p.freq_hz for p in sweep.failures] == [2e9, 4e9]
    assert np.isnan(sweep.nfmin_db[[1, 3]]).all() and np.isfinite(sweep.nfmin_db[[0, 2]]).all()
    assert np.isnan(sweep.gamma_opt[1].real) and sweep.rn_ohm[2] == sweep[2].parameters.rn_ohm


def test_the_four_point_fit_of_a_frequency_is_the_files(tmp_path):
    freqs, gammas, nfs, order, alone = sweep_data(tmp_path)
    sweep = noisefit.fit_sweep(freqs, gammas, nfs)
    # 1 GHz alone: the four-point fit depends on the order of the points,
    # which the sweep keeps within the frequency.
    rows = np.flatnonzero(freqs == 1e9)
    assert np.array_equal(np.sort(gammas[rows]), np.sort(alone[1e9][0]))
    p = noisefit.fit(gammas[rows], nfs[rows])
    assert sweep[0].parameters.nfmin_db == p.nfmin_db


@pytest.mark.parametrize("freqs, gammas, nfs, message", [
    ([1e9] * 4, [0.0] * 3, [1.0] * 4, r"differ in length \(4, 3 and 4\)"),
    ([1e9, 1e9, math.nan, 1e9], [0.0] * 4, [1.0] * 4, r"freq_hz\[2\] is not finite"),
    ([1e9, 0.0, 1e9, 1e9], [0.0] * 4, [1.0] * 4, r"freq_hz\[1\] = 0.0 is not a positive"),
    ([1e9] * 4, [0.0, 0.0, 1.2, 0.0], [1.0] * 4, r"gamma_s\[2\] has \|gamma_s\|"),
    ([1e9] * 4, [0.0] * 4, [1.0, 1.0, 1.0, math.inf], r"nf_db\[3\] is not finite"),
])
def test_bad_sweep_input_raises_before_any_fit(freqs, gammas, nfs, message):
    with pytest.raises(ValueError, match=message):
        noisefit.fit_sweep(freqs, gammas, nfs)
