#!/usr/bin/python3
"""The numpy script an engineer would write for a measurement file of
magnitude, angle (degrees) and noise figure (dB) per line: numpy reads it
(fromfile) and fits the linear (Lane) form F = x . (1, 1/g, (g^2 + b^2)/g,
-2b/g) with lstsq; prints Fmin (linear) and Rn (ohm). The peer of
noisefit-report's whole process on the same file (bench/run-report-scale-bench.sh);
on the benchmark's patterns both give the same Fmin and Rn to 1e-5.

usage: bench/lane_fit.py FILE
"""
import sys

import numpy as np


def main():
    values = np.fromfile(sys.argv[1], sep=" ").reshape(-1, 3)
    gamma = values[:, 0] * np.exp(1j * np.radians(values[:, 1]))
    y = (1 - gamma) / (1 + gamma)
    g, b = y.real, y.imag
    a = np.stack([np.ones_like(g), 1 / g, (g * g + b * b) / g, -2 * b / g], axis=1)
    x = np.linalg.lstsq(a, 10 ** (values[:, 2] / 10), rcond=None)[0]
    r = x[2]
    bopt = x[3] / r
    gopt = np.sqrt(x[1] / r - bopt ** 2)
    print("fmin %.9g rn_ohm %.9g" % (x[0] + 2 * r * gopt, 50 * r))


if __name__ == "__main__":
    main()
