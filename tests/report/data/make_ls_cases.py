#!/usr/bin/env python3
"""Writes the least-squares reference cases: measurement files of synthetic
devices (noisy, deterministic) and, given a noisefit-report executable, its
JSON report of each file (python3 make_ls_cases.py OUT_DIR [EXE])."""
import cmath
import math
import os
import subprocess
import sys

DEVICES = [  # NFmin dB, r, |Gopt|, angle
    (0.35, 0.12, 0.65, 25.0), (0.50, 0.11, 0.55, 40.0), (0.80, 0.12, 0.45, 60.0),
    (1.20, 0.20, 0.30, 100.0), (1.80, 0.35, 0.20, -30.0), (2.50, 0.50, 0.10, 150.0),
]


class Lcg:
    def __init__(self, seed):
        self.state = seed

    def unit(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % 2**64
        return (self.state >> 11) / 9007199254740992.0


def nf_db(device, mag, deg):
    nfmin, r, gm, gd = device
    gs = cmath.rect(mag, math.radians(deg))
    go = cmath.rect(gm, math.radians(gd))
    f = 10 ** (nfmin / 10) + 4 * r * abs(gs - go) ** 2 / ((1 - abs(gs) ** 2) * abs(1 + go) ** 2)
    return 10 * math.log10(f)


def case(device, count, noise, seed, outlier=0.0):
    rng = Lcg(seed)
    lines = []
    for i in range(count):
        mag = 0.85 * math.sqrt(rng.unit())
        deg = 360.0 * rng.unit() - 180.0
        nf = nf_db(device, round(mag, 3), round(deg, 1)) + noise * (2 * rng.unit() - 1)
        if i == count - 1:
            nf += outlier
        lines.append("%.3f %.1f %.4f\n" % (mag, deg, nf))
    return "".join(lines)


def cases():
    out = {}
    for d, device in enumerate(DEVICES):
        for count in (5, 6, 7, 12, 30, 100):
            for noise in (0.02, 0.1):
                name = "d%d-n%d-%s" % (d, count, ("%.2f" % noise)[2:])
                out[name] = case(device, count, noise, 1000 * d + count + int(noise * 100))
    out["outlier-n12"] = case(DEVICES[2], 12, 0.02, 7, outlier=0.3)
    out["outlier-n40"] = case(DEVICES[3], 40, 0.02, 8, outlier=0.5)
    out["flat-n8"] = case((2.0, 0.01, 0.05, 0.0), 8, 0.05, 9)
    return out


def main():
    folder = sys.argv[1]
    exe = sys.argv[2] if len(sys.argv) > 2 else None
    os.makedirs(folder, exist_ok=True)
    for name, text in sorted(cases().items()):
        with open(os.path.join(folder, name + ".txt"), "w") as f:
            f.write(text)
        if exe:
            run = subprocess.run([exe, "--json", name + ".txt", "--circle", "2.5", "--nf",
                                  "0.3@45"], cwd=folder, capture_output=True)
            with open(os.path.join(folder, name + ".json"), "wb") as f:
                f.write(run.stdout)


if __name__ == "__main__":
    main()
