"""Fits in several Python threads at once give the single-thread results, and
the computations let other Python threads run.

Every call works on state of its own (no lock around the core): with the GIL
released the two threads are inside the core at the same time."""

import threading
import time

import numpy as np

import noisefit
from conftest import EXAMPLES, device_file


def summary(p):
    u = p.uncertainty
    return (p.nfmin_db, p.gamma_opt, p.rn_ohm, p.fmin, tuple(p.residuals_db),
            None if p.leave_one_out_db is None else tuple(p.leave_one_out_db),
            u.nfmin_db, u.rn_ohm, u.gamma_opt)


def test_two_threads_fitting_at_once_get_the_single_thread_results(tmp_path):
    four = noisefit.read(EXAMPLES[0])
    long_file = device_file(tmp_path / "m1000.dat", 1000, noise_db=0.03)
    many = noisefit.read(long_file)
    jobs = [(four.gamma_s, four.nf_db), (many.gamma_s, many.nf_db)]
    expected = [summary(noisefit.fit(g, nf)) for g, nf in jobs]
    expected_nf = noisefit.fit(*jobs[0]).nf_db(many.gamma_s)
    expected_plan = noisefit.plan(points=5).chosen

    rounds = 60
    barrier = threading.Barrier(2)
    results = [[], []]
    errors = []

    def work(k):
        try:
            barrier.wait()
            for _ in range(rounds):
                p = noisefit.fit(*jobs[k])
                results[k].append(summary(p))
                # Both threads read files through the program's units (a run
                # each) and plan too.
                assert noisefit.plan(points=5).chosen == expected_plan
                m = noisefit.read(long_file)
                assert np.array_equal(m.gamma_s, many.gamma_s)
                if k == 0:
                    assert np.array_equal(p.nf_db(many.gamma_s), expected_nf)
                    p.circle(p.nfmin_db + 0.5)
        except Exception as error:  # reported by the main thread
            errors.append(error)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors
    for k in range(2):
        assert len(results[k]) == rounds
        assert all(r == expected[k] for r in results[k])


def test_a_long_computation_lets_other_threads_run():
    m = noisefit.read(EXAMPLES[0])
    p = noisefit.fit(m.gamma_s, m.nf_db)

    def watch(size):
        """The span of one nf_db call over size points in a second thread, and
        the moments the main thread ran meanwhile."""
        grid = 0.5 * np.exp(1j * np.linspace(0, 6, size))
        span = {}

        def worker():
            span["start"] = time.perf_counter()
            p.nf_db(grid)
            span["end"] = time.perf_counter()

        thread = threading.Thread(target=worker)
        beats = []
        thread.start()
        while thread.is_alive():
            beats.append(time.perf_counter())
        thread.join()
        return span["start"], span["end"], beats

    # Grown until one call lasts at least 0.3 s, whatever the machine's load.
    size = 2000
    for _ in range(12):
        start, end, beats = watch(size)
        if end - start >= 0.3:
            break
        size *= 2
    duration = end - start
    assert duration >= 0.3
    # The main thread ran in the middle half of the worker's call: the call
    # let go of the GIL (holding it, no beat could fall there).
    inside = [t for t in beats if start + duration / 4 < t < end - duration / 4]
    assert len(inside) > 100
