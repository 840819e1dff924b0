"""fit_many over K x N arrays gives, row by row, what fit gives for that row:
the same parameters to the bit and the same refusals, on one thread and on
several; a row that cannot be fitted is reported for that row alone. And
fit takes arrays of any layout and type with the result of the contiguous
float64/complex128 ones, its parts built when read equal to noisefit-report's."""

import numpy as np
import pytest

import noisefit


def device_sets(count, points, seed, noise_db=0.02):
    """count sets of points measurements of one device (NFmin 0.8 dB, Rn 6
    ohm, Gopt 0.44 at 60 degrees), each its own random pattern and noise."""
    rng = np.random.default_rng(seed)
    mag = 0.8 * np.sqrt(rng.random((count, points)))
    gamma = mag * np.exp(2j * np.pi * rng.random((count, points)))
    gopt = 0.44 * np.exp(1j * np.pi / 3)
    f = 10 ** 0.08 + 4 * 0.12 * np.abs(gamma - gopt) ** 2 / ((1 - mag ** 2) * abs(1 + gopt) ** 2)
    return gamma, 10 * np.log10(f) + noise_db * rng.standard_normal((count, points))


def row_by_row(gamma, nf, **kw):
    """fit of each row: its parameters, or its error's kind and text."""
    out = []
    for g, n in zip(gamma, nf):
        try:
            p = noisefit.fit(g, n, **kw)
        except noisefit.FitError as e:
            out.append((e.kind, e.reason))
            continue
        except ValueError as e:
            out.append(("bad_input", str(e)))
            continue
        out.append((p.nfmin_db, p.gamma_opt, p.rn_ohm, p.r, p.fmin, p.iterations))
    return out


def as_rows(many):
    out = []
    for k in range(many.nfmin_db.size):
        if k in many.failures:
            e = many.failures[k]
            assert isinstance(e, noisefit.FitError)
            out.append((e.kind, e.reason))
            continue
        out.append((float(many.nfmin_db[k]), complex(many.gamma_opt[k]), float(many.rn_ohm[k]),
                    float(many.r[k]), float(many.fmin[k]), int(many.iterations[k])))
    return out


@pytest.mark.parametrize("points", [4, 5, 12, 30])
@pytest.mark.parametrize("threads", [None, 1, 3])
def test_every_row_is_the_fit_of_that_row(points, threads):
    gamma, nf = device_sets(150, points, seed=points)
    many = noisefit.fit_many(gamma, nf, threads=threads)
    expected = row_by_row(gamma, nf)
    assert as_rows(many) == expected  # exact: the same computation
    assert many.ok.sum() == sum(1 for e in expected if not isinstance(e[0], str))
    assert many.ok.sum() > 100


def test_sigma_nf_is_taken_and_checked_as_fit_takes_it():
    gamma, nf = device_sets(20, 12, seed=2)
    assert as_rows(noisefit.fit_many(gamma, nf, sigma_nf=0.2)) == row_by_row(
        gamma, nf, sigma_nf=0.2)
    with pytest.raises(ValueError):
        noisefit.fit_many(gamma, nf, sigma_nf=-1.0)


def test_a_row_that_cannot_be_fitted_is_reported_for_that_row_alone():
    gamma, nf = device_sets(8, 12, seed=3)
    gamma[1, 4] = 1.2                 # not a passive source
    nf[2, 0] = np.nan                 # not finite
    gamma[3] = 0.5 * np.exp(2j * np.pi * np.arange(12) / 12)  # all on one circle
    nf[4] = 0.5                       # flat: the fit may fail or not, as fit says
    many = noisefit.fit_many(gamma, nf)
    expected = row_by_row(gamma, nf)
    assert as_rows(many) == expected
    assert many.failures[1].kind == "bad_input" and "gamma_s[4]" in many.failures[1].reason
    assert many.failures[2].kind == "bad_input" and "nf_db[0]" in many.failures[2].reason
    assert many.failures[3].kind == "singular"
    for k in (1, 2, 3):
        assert np.isnan(many.nfmin_db[k]) and many.iterations[k] == 0 and not many.ok[k]
    for k in (0, 5, 6, 7):
        assert k not in many.failures and many.ok[k]


def test_too_few_points_are_refused_per_row():
    gamma, nf = device_sets(3, 3, seed=4)
    many = noisefit.fit_many(gamma, nf)
    assert sorted(many.failures) == [0, 1, 2]
    assert all(e.kind == "bad_input" and "at least 4" in e.reason for e in many.failures.values())


@pytest.mark.parametrize("gamma, nf", [
    (np.zeros(12, complex), np.zeros(12)),            # one-dimensional
    (np.zeros((2, 12), complex), np.zeros((2, 11))),  # shapes differ
    (np.zeros((2, 3, 4), complex), np.zeros((2, 3, 4))),
])
def test_arrays_that_are_no_k_by_n_pair_are_refused(gamma, nf):
    with pytest.raises(ValueError):
        noisefit.fit_many(gamma, nf)


def test_values_that_are_no_numbers_and_bad_thread_counts_are_refused():
    gamma, nf = device_sets(2, 5, seed=5)
    with pytest.raises(TypeError):
        noisefit.fit_many(gamma, nf.astype(str))
    for threads in (0, -2, 1.5, True):
        with pytest.raises(ValueError):
            noisefit.fit_many(gamma, nf, threads=threads)


def test_fit_takes_any_layout_and_type_as_the_contiguous_arrays():
    gamma, nf = device_sets(1, 24, seed=6)
    g, n = gamma[0], nf[0]
    reference = noisefit.fit(g[::2].copy(), n[::2].copy())
    for args in [(g[::2], n[::2]),                        # strided views
                 (list(g[::2]), list(n[::2])),            # Python lists
                 (g[::2].copy(), n[::2].astype(np.float32).astype(np.float64))]:
        p = noisefit.fit(*args)
        same = np.array_equal(np.asarray(args[1], dtype=float), n[::2])
        assert ((p.nfmin_db, p.gamma_opt, p.rn_ohm) ==
                (reference.nfmin_db, reference.gamma_opt, reference.rn_ohm)) == same
    # The parts built when read: the same as of the contiguous arrays, and
    # a second read gives the same objects.
    p = noisefit.fit(g[::2], n[::2])
    assert np.array_equal(p.residuals_db, reference.residuals_db)
    assert np.array_equal(p.leave_one_out_db, reference.leave_one_out_db)
    assert p.uncertainty == reference.uncertainty and p.pattern == reference.pattern
    assert p.physical_check() == reference.physical_check()
    assert p.outliers == reference.outliers and p.warnings == reference.warnings
    assert p.uncertainty is p.uncertainty and p.residuals_db is p.residuals_db
