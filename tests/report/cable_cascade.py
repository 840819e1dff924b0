#!/usr/bin/python3
# A long lossy cable in front of a device, cascaded in scikit-rf: the bench
# of a cable whose S21 turns about 83 degrees between two of its file's
# frequencies. Writes into the current folder:
#   cable.s2p        the cable from 0.8 to 2.0 GHz in 0.1 GHz steps
#   cable-dense.s2p  the same cable in 0.03 GHz steps (24.9 degrees a step;
#                    1.45 GHz lies between 1.43 and 1.46)
#   meas.txt         12 tuner points at 1.45 GHz (between two file points of
#                    cable.s2p): Gamma_s and the noise figure the bench reads
#                    through cable and device, to 6 decimals
#   truth.txt        the device's NFmin (dB), Gopt (re, im) and Rn (ohm) at
#                    1.45 GHz; the cable's S21 at 1.45 GHz (dB, degrees) and
#                    what linear real and imaginary parts between 1.4 and
#                    1.5 GHz give (dB)
# The cable is scikit-rf's line of a medium with the loss of a coaxial cable
# (attenuation growing with the square root of frequency, 1.2 dB at 1 GHz)
# and a delay of 2.306 ns; its noise is that of a passive two-port at T0.
import os
import sys
import warnings

warnings.filterwarnings('ignore')
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy as np

np.complex = complex  # scikit-rf 0.15 still names it
import skrf
from skrf.media import DefinedGammaZ0

from deembed_cascade import TUNER, noise_factor, noisy, passive, polar, r

DELAY_S = 83.0 / 360.0 / 0.1e9
LOSS_DB_AT_1GHZ = 1.2
F_GHZ = 1.45


def cable(f_hz):
    freq = skrf.Frequency.from_f(np.atleast_1d(f_hz), unit='hz')
    f = freq.f
    alpha = LOSS_DB_AT_1GHZ / 8.685889638065035 * np.sqrt(f / 1e9)  # Np over the cable
    beta = 2.0 * np.pi * f * DELAY_S  # rad over the cable
    media = DefinedGammaZ0(frequency=freq, z0=50, gamma=alpha + 1j * beta)
    return media.line(1.0, unit='m')


def write_cable(name, step_ghz):
    f_ghz = np.round(np.arange(0.8, 2.0 + step_ghz / 2, step_ghz), 6)
    n = cable(f_ghz * 1e9)
    lines = ['! a lossy cable (scikit-rf line)', '# GHz S MA R 50']
    for k, f in enumerate(f_ghz):
        s = n.s[k]
        ma = lambda v: r(abs(v)) + ' ' + r(np.rad2deg(np.angle(v)))
        lines.append(' '.join([repr(float(f)), ma(s[0, 0]), ma(s[1, 0]), ma(s[0, 1]), ma(s[1, 1])]))
    open(name, 'w').write('\n'.join(lines) + '\n')


def main():
    write_cable('cable.s2p', 0.1)
    write_cable('cable-dense.s2p', 0.03)
    freq = skrf.Frequency.from_f([F_GHZ * 1e9], unit='hz')
    line = cable(F_GHZ * 1e9)
    nfmin_db, gopt, rn = 0.62, complex(polar(0.52, 48.0)), 9.5
    dut_s = np.array([[polar(0.55, -95.0), polar(0.07, 25.0)], [polar(3.8, 85.0), polar(0.4, -45.0)]])
    dut = noisy(freq, dut_s, 10.0 ** (nfmin_db / 10.0), gopt, rn)
    chain = passive(freq, line.s[0]) ** dut
    rows = []
    for mag, deg in TUNER:
        gs = complex(polar(mag, deg))
        rows.append('%.2f %6.1f %.6f' % (mag, deg, 10.0 * np.log10(noise_factor(chain, gs))))
    open('meas.txt', 'w').write('\n'.join(rows) + '\n')
    s21 = line.s[0, 1, 0]
    ends = cable(np.array([1.4e9, 1.5e9])).s[:, 1, 0]
    chord = 0.5 * (ends[0] + ends[1])
    open('truth.txt', 'w').write(' '.join(r(v) for v in [
        nfmin_db, gopt.real, gopt.imag, rn, 20.0 * np.log10(abs(s21)), np.rad2deg(np.angle(s21)),
        20.0 * np.log10(abs(chord))]) + '\n')
    print('scikit-rf', skrf.__version__)


if __name__ == '__main__':
    main()
