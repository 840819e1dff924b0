#!/usr/bin/python3
"""noisefit's Python fits beside the numpy scripts an engineer would write for
the same data, in one run (best of RUNS runs of each figure):

  fit, 4 points              noisefit.fit per call                target 10 us
  fit, 12 points             noisefit.fit per call                target 0.5x Lane
  Lane, 12 points            numpy: the linear (Lane) fit with lstsq, per call
  10,000 sets of 12          noisefit.fit_many                    target 0.5x batched
                             a loop of noisefit.fit
  numpy batched              numpy: the Lane fit of all the sets at once
                             (normal equations, batched solve)
  1,000,000 measurements     noisefit.read of a file of them beside the
                             companion's read of the same file in process
                             (noisefit_bench's BM_ReadMeasurements given the
                             file, run in turn with it: target 1.2x);
                             noisefit.read and noisefit.fit beside numpy
                             reading the file (fromfile) and its Lane fit

The peers are checked first: on measurements without noise every fit gives
the device's Fmin and Rn to 1e-6, and fit_many gives fit's numbers row by
row.

usage: PYTHONPATH=build/release/python bench/python_fit_bench.py
  RUNS=n (default 5); NOISEFIT_BENCH_EXE=path (default: the module's build's
  bench/noisefit_bench)
"""
import os
import sys
import time

import numpy as np

try:
    import noisefit
except ImportError:
    sys.exit("noisefit is not importable: set PYTHONPATH=build/release/python")

FMIN = 10 ** 0.08
RN = 6.0 / 50.0
GOPT = 0.44 * np.exp(1j * np.pi / 3)


def sets(k, n, noise_db, seed=1):
    rng = np.random.default_rng(seed)
    mag = 0.8 * np.sqrt(rng.random((k, n)))
    gamma = mag * np.exp(2j * np.pi * rng.random((k, n)))
    f = FMIN + 4 * RN * np.abs(gamma - GOPT) ** 2 / ((1 - mag ** 2) * abs(1 + GOPT) ** 2)
    return gamma, 10 * np.log10(f) + noise_db * rng.standard_normal((k, n))


def features(gamma):
    y = (1 - gamma) / (1 + gamma)
    g, b = y.real, y.imag
    return np.stack([np.ones_like(g), 1 / g, (g * g + b * b) / g, -2 * b / g], axis=-1)


def parameters(x):
    """fmin, Rn (ohm) and Gopt of the linear form's solution(s)."""
    r = x[..., 2]
    bopt = x[..., 3] / r
    gopt = np.sqrt(x[..., 1] / r - bopt ** 2)
    yopt = gopt + 1j * bopt
    return x[..., 0] + 2 * r * gopt, 50 * r, (1 - yopt) / (1 + yopt)


def lane_fit(gamma, nf_db):
    """One set: F = x . phi in the least-squares sense (numpy lstsq)."""
    x = np.linalg.lstsq(features(gamma), 10 ** (nf_db / 10), rcond=None)[0]
    return parameters(x)


def lane_batched(gamma, nf_db):
    """Every set at once: the normal equations of each, one batched solve."""
    a = features(gamma)
    f = 10 ** (nf_db / 10)
    x = np.linalg.solve(np.einsum("kni,knj->kij", a, a), np.einsum("kni,kn->ki", a, f))
    return parameters(x)


def best(fn, calls, runs):
    fn()
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        for _ in range(calls):
            fn()
        times.append((time.perf_counter() - t0) / calls)
    return min(times)


def check_peers():
    gamma, nf = sets(50, 12, 0.0, seed=7)
    fmin, rn, _ = lane_batched(gamma, nf)
    one = lane_fit(gamma[0], nf[0])
    many = noisefit.fit_many(gamma, nf)
    for k in range(gamma.shape[0]):
        p = noisefit.fit(gamma[k], nf[k])
        assert (p.nfmin_db, p.rn_ohm) == (many.nfmin_db[k], many.rn_ohm[k])
        for value, truth in ((p.fmin, FMIN), (fmin[k], FMIN), (p.rn_ohm, 50 * RN),
                             (rn[k], 50 * RN)):
            assert abs(value - truth) <= 1e-6 * truth, (k, value, truth)
    assert abs(one[0] - FMIN) <= 1e-6 * FMIN and abs(one[1] - 50 * RN) <= 1e-6 * 50 * RN


def main():
    runs = int(os.environ.get("RUNS", "5"))
    check_peers()
    g4, nf4 = sets(1, 4, 0.005, seed=2)
    g12, nf12 = sets(1, 12, 0.005, seed=3)
    gk, nfk = sets(10000, 12, 0.005, seed=4)
    fit4 = best(lambda: noisefit.fit(g4[0], nf4[0]), 2000, runs)
    fit12 = best(lambda: noisefit.fit(g12[0], nf12[0]), 2000, runs)
    lane12 = best(lambda: lane_fit(g12[0], nf12[0]), 2000, runs)
    many = best(lambda: noisefit.fit_many(gk, nfk), 1, runs)
    loop = best(lambda: [noisefit.fit(g, n) for g, n in zip(gk, nfk)], 1, min(runs, 2))
    batched = best(lambda: lane_batched(gk, nfk), 1, runs)
    print("machine: %d CPUs, load %s" % (os.cpu_count(), open("/proc/loadavg").read().split()[0]))
    print("%-34s %12s %12s %8s %10s" % ("figure", "noisefit", "peer", "ratio", "target"))
    print("%-34s %10.1f us %12s %8s %10s" % ("fit, 4 points, per call", fit4 * 1e6, "", "",
                                              "10 us"))
    print("%-34s %10.1f us %9.1f us %7.2fx %10s" % ("fit, 12 points / numpy Lane lstsq",
                                                    fit12 * 1e6, lane12 * 1e6, fit12 / lane12,
                                                    "0.5x"))
    print("%-34s %10.1f ms %9.1f ms %7.2fx %10s" % ("fit_many 10,000 x 12 / numpy batched",
                                                    many * 1e3, batched * 1e3, many / batched,
                                                    "0.5x"))
    print("%-34s %10.1f ms %9.1f ms %7.2fx %10s" % ("loop of fit 10,000 x 12 / batched",
                                                    loop * 1e3, batched * 1e3, loop / batched, ""))
    path = million_file()
    try:
        read, cpp_read = read_beside_cpp(path, runs)
        m = noisefit.read(path)
        whole = best(lambda: noisefit.fit(noisefit.read(path).gamma_s, m.nf_db), 1, min(runs, 2))
        lane = best(lambda: numpy_file_fit(path), 1, runs)
    finally:
        os.unlink(path)
    if cpp_read is None:
        print("%-34s %10.1f ms %12s %8s %10s" % ("read 1,000,000 (no noisefit_bench)",
                                                  read * 1e3, "", "", "1.2x C++"))
    else:
        print("%-34s %10.1f ms %9.1f ms %7.2fx %10s" % ("read 1,000,000 / C++ read, same file",
                                                        read * 1e3, cpp_read * 1e3,
                                                        read / cpp_read, "1.2x"))
    print("%-34s %10.1f ms %9.1f ms %7.2fx %10s" % ("read + fit 1,000,000 / numpy Lane", whole * 1e3,
                                                    lane * 1e3, whole / lane, ""))


def bench_program():
    """noisefit_bench of the build the module comes from (NOISEFIT_BENCH_EXE
    names another), or None."""
    exe = os.environ.get("NOISEFIT_BENCH_EXE") or os.path.join(
        os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(noisefit.__file__)))),
        "bench", "noisefit_bench")
    return exe if os.access(exe, os.X_OK) else None


def cpp_read_once(exe, path):
    """The companion's read of path in process: noisefit_bench's
    BM_ReadMeasurements on that file, seconds per read."""
    import json
    import subprocess
    out = subprocess.run([exe, "--benchmark_filter=^BM_ReadMeasurements/", "--benchmark_format=json",
                          "--benchmark_min_time=0.3"], check=True, capture_output=True, text=True,
                         env=dict(os.environ, NOISEFIT_BENCH_MEASUREMENTS=path)).stdout
    run = json.loads(out)["benchmarks"][0]
    assert run["time_unit"] == "ms", run
    return run["real_time"] / 1e3


def read_beside_cpp(path, runs):
    """noisefit.read of path and the companion's read of the same file, in
    alternation (the machine may be shared), the best of runs of each; the
    second None without noisefit_bench."""
    exe = bench_program()
    noisefit.read(path)
    reads, cpp = [], []
    for _ in range(runs):
        t0 = time.perf_counter()
        noisefit.read(path)
        reads.append(time.perf_counter() - t0)
        if exe:
            cpp.append(cpp_read_once(exe, path))
    return min(reads), (min(cpp) if cpp else None)


def million_file():
    """The random pattern of noisefit_bench's measurement files: 1,000,000
    lines of magnitude, angle and noise figure."""
    import tempfile
    gamma, nf = sets(1, 1000000, 0.005, seed=5)
    mag, ang = np.abs(gamma[0]), np.degrees(np.angle(gamma[0]))
    fd, path = tempfile.mkstemp(suffix=".dat")
    with os.fdopen(fd, "w") as f:
        np.savetxt(f, np.column_stack([mag, ang, nf[0]]), fmt=["%.4f", "%.2f", "%.4f"])
    return path


def numpy_file_fit(path):
    values = np.fromfile(path, sep=" ").reshape(-1, 3)
    gamma = values[:, 0] * np.exp(1j * np.radians(values[:, 1]))
    return lane_fit(gamma, values[:, 2])


if __name__ == "__main__":
    main()
