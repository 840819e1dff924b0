#!/usr/bin/python3
# A tuner bench built in scikit-rf, from the noise source to the receiver:
#   noise source (reflection GNS; hot: 290 K (1 + ENR), cold: the ambient TA)
#   -> tuner state (a lossy passive two-port at TA, carrying its thermal
#      noise) -> [device] -> receiver (noisy, with S-parameters of its own)
# cascaded by noise correlation matrices (Network ** Network). The receiver
# sees the chain's own noise plus the source's: the noise power it measures
# is proportional to T_source + Te_chain(GNS), Te_chain = 290 K (F_chain - 1)
# from scikit-rf's noise factor of the whole chain. That is the truth the
# program's formulas are held against.
#
# Writes into the current folder:
#   tuner.tun        the tuner calibration (STATE FREQ S11 S21 S12 S22, MA)
#   enr.txt          the noise source's ENR table
#   rx_s.s2p         the receiver's S-parameters (for --merge-s2p)
#   dut.s2p          the device's S-parameters
#   rx_y.txt         the receiver calibration run (tuner into the receiver), Y in dB
#   rx_hotcold.txt   the same as hot and cold powers in W
#   dut_y.txt        the device run (tuner, device, receiver), Y in dB
#   dut_hotcold.txt  the same as hot and cold powers in dBm
#   truth.txt        per frequency the device's and the receiver's noise
#                    parameters (NFmin dB, Gopt re im, Rn ohm)
#   formula.txt      per frequency and state: the state's S, GNS, the ENR,
#                    TA, Y, and scikit-rf's Gamma_s and noise factor of what
#                    follows the tuner at Gamma_s (the receiver alone, the
#                    device with the receiver)
#   fix.s2p, rx_noisy.s2p  a fixture's S-parameters, the receiver's with its noise
#   fix_in.txt, fix_out.txt  noise figures measured through that fixture at TA
#                    before the device, and between device and receiver
#   fixture.txt      a fixture at TA: per Gamma_s, its S, the device's
#                    Gamma' behind it and the device's noise factor there,
#                    the noise factor measured through fixture and device,
#                    the device's noise factor at Gamma_s and the one
#                    measured through device, fixture and receiver
# With the argument "example": the bench's files for examples/bench/raw (the
# raw data as a bench writes them: Y and powers to 0.0001 dB), and the
# truth on standard output.
import os
import sys
import warnings

warnings.filterwarnings('ignore')
import numpy as np

np.complex = complex  # scikit-rf 0.15 still names it
import skrf
from skrf.constants import K_BOLTZMANN, T0

TA = 296.5          # the ambient temperature of tuner, fixtures and cold source
GNS = 0.04 * np.exp(1j * np.deg2rad(35.0))  # the noise source's reflection
TUNER_GHZ = [1.5, 2.25, 3.0, 3.5]   # the tuner calibration's frequencies
ENR_GHZ = [1.0, 2.5, 4.0]           # the ENR table's
MEASURED_GHZ = [2.0, 2.5, 3.0]      # the sweep's (2.0 and 2.5 between tuner frequencies)
BANDWIDTH_HZ = 4e6
FIXTURE_POINTS = [(0.0, 0.0), (0.4, 0.0), (0.4, 120.0), (0.4, -120.0), (0.7, 60.0), (0.7, 180.0),
                  (0.7, -60.0), (0.3, 90.0)]
# Tuner states at 2.25 GHz: the reflection the slug gives (magnitude, angle)
# and the state's loss; each S-parameter's magnitude and phase move linearly
# with frequency, as the program interpolates them.
STATES = [(0.05, 0.0, 0.93), (0.45, 0.0, 0.9), (0.45, 120.0, 0.9), (0.45, -120.0, 0.9),
          (0.75, 60.0, 0.86), (0.75, 180.0, 0.86), (0.75, -60.0, 0.86), (0.3, 90.0, 0.92),
          (0.3, -90.0, 0.92), (0.6, 30.0, 0.88), (0.6, 150.0, 0.88), (0.6, -150.0, 0.88)]


def polar(mag, deg):
    return mag * np.exp(1j * np.deg2rad(deg))


def r(v):
    return repr(float(v))


EXAMPLE = sys.argv[1:] == ['example']
# With the argument "other": another device (a noisier transistor with its
# optimum far out, poorly matched) behind the same tuner and receiver.
OTHER = sys.argv[1:] == ['other']


def db(v):
    # A level in dB: exactly, or as a bench writes it for the example.
    return '%.4f' % v if EXAMPLE else r(v)


def enr_db(f):
    return 15.2 + 0.3 * (f - 2.5)


def state_s(k, f):
    # [[S11, S12], [S21, S22]]: a lossless slug of reflection rho seen from
    # the device (S22), behind a line of loss a on the noise source's side:
    # S = diag(a, 1) M diag(a, 1), M lossless and reciprocal (its phases
    # keep arg S11 + arg S22 = 2 arg S21 + 180 degrees).
    rho, ang, a = STATES[k]
    x = f - 2.25
    rho = rho * (1.0 - 0.02 * x)
    a = a * (1.0 - 0.01 * x)
    th22 = ang - 25.0 * x
    ph21 = -70.0 - 40.0 * x + 0.1 * ang
    th11 = 2.0 * ph21 + 180.0 - th22
    s21 = polar(a * np.sqrt(1.0 - rho * rho), ph21)
    s = np.array([[polar(a * a * rho, th11), s21], [s21, polar(rho, th22)]])
    assert np.linalg.svd(s, compute_uv=False).max() < 0.995, (k, f)
    return s


def state_at(k, f):
    # The state at a measured frequency: between two calibration frequencies
    # each S-parameter's magnitude linear in frequency and its phase turning
    # the short way, as the program reads a calibration between its points
    # (the bench is what its calibration says).
    if f in TUNER_GHZ:
        return state_s(k, f)
    hi = next(i for i, g in enumerate(TUNER_GHZ) if g > f)
    f0, f1 = TUNER_GHZ[hi - 1], TUNER_GHZ[hi]
    a, b = state_s(k, f0), state_s(k, f1)
    t = (f - f0) / (f1 - f0)
    step = np.remainder(np.angle(b) - np.angle(a) + np.pi, 2 * np.pi) - np.pi
    s = (np.abs(a) + t * (np.abs(b) - np.abs(a))) * np.exp(1j * (np.angle(a) + t * step))
    assert np.linalg.svd(s, compute_uv=False).max() < 0.995, (k, f)
    return s


def dut_s(f):
    x = f - 2.0
    if OTHER:
        return np.array([[polar(0.75 - 0.01 * x, -140.0 + 4.0 * x), polar(0.09, 35.0 + 3.0 * x)],
                         [polar(2.5 - 0.2 * x, 95.0 - 6.0 * x), polar(0.3, -70.0 - 5.0 * x)]])
    return np.array([[polar(0.6 + 0.02 * x, -100.0 + 3.0 * x), polar(0.06 + 0.003 * x, 20.0 + 5.0 * x)],
                     [polar(4.0 - 0.1 * x, 80.0 - 4.0 * x), polar(0.45 + 0.01 * x, -40.0 - 3.0 * x)]])


def dut_noise(f):  # NFmin (dB), Gopt, Rn (ohm)
    x = f - 2.0
    if OTHER:
        return 1.4 + 0.15 * x, polar(0.68, 125.0 - 12.0 * x), 28.0 - 2.0 * x
    return 0.55 + 0.1 * x, polar(0.45, 60.0 - 10.0 * x), 12.0 + x


def rx_s(f):
    x = f - 2.0
    return np.array([[polar(0.18, -30.0 - 10.0 * x), 0.01], [polar(8.5, 20.0 - 15.0 * x),
                                                            polar(0.22, 26.0)]])


def rx_noise(f):  # NFmin (dB), Gopt, Rn (ohm)
    x = f - 2.0
    return 3.62 + 0.2 * x, polar(0.19 + 0.02 * x, -38.7 + 4.0 * x), 35.0 + 3.0 * x


def fixture_s(f):
    x = f - 2.0
    s21 = polar(0.855 - 0.02 * x, -24.2 - 8.0 * x)
    return np.array([[polar(0.112 + 0.01 * x, 26.6 - 15.0 * x), 0.9502 * s21 * np.exp(-0.021j)],
                     [s21, polar(0.1 - 0.005 * x, -53.0 + 10.0 * x)]])


def network(freq, s):
    return skrf.Network(frequency=freq, s=np.array(s, dtype=complex).reshape(1, 2, 2), z0=50)


def passive(freq, s, temperature):
    # A passive two-port at a physical temperature: its noise waves
    # C_S = k T (I - S S^H), through the impedance form to the chain form
    # scikit-rf cascades.
    n = network(freq, s)
    S = n.s[0]
    eye = np.eye(2)
    c_s = K_BOLTZMANN * temperature * (eye - S @ S.conj().T)
    to_z = np.linalg.inv(eye - S)
    c_z = 4.0 * 50.0 * to_z @ c_s @ to_z.conj().T
    z = n.z[0]
    twiss = 2.0 * K_BOLTZMANN * temperature * (z + z.conj().T)
    assert np.allclose(c_z, twiss, rtol=1e-10, atol=1e-12 * np.abs(twiss).max())
    a = n.a[0]
    t = np.array([[1.0, -a[0, 0]], [0.0, -a[1, 0]]])
    n.noise = (t @ c_z @ t.conj().T)[None]
    n.noise_freq = freq
    return n


def noisy(freq, s, nfmin_db, gopt, rn):
    n = network(freq, s)
    n.set_noise_a(freq, nfmin_db=nfmin_db, gamma_opt=gopt, rn=rn)
    return n


def noise_factor(n, gamma):
    z = 50.0 * (1.0 + gamma) / (1.0 - gamma)
    return float(np.real(np.ravel(n.nf(z))[0]))


def reflection_after(n, gamma):
    load = skrf.Network(frequency=n.frequency, s=np.array([[[gamma]]]), z0=50)
    return complex(skrf.connect(n, 0, load, 0).s[0, 0, 0])


def transducer_gain(n, gamma):
    s = n.s[0]
    return abs(s[1, 0]) ** 2 * (1 - abs(gamma) ** 2) / abs(1 - s[0, 0] * gamma) ** 2


def raw(chain, f_ghz):
    # Y and the hot and cold powers (W) the receiver reads through chain.
    te = T0 * (noise_factor(chain, GNS) - 1.0)
    t_hot = T0 * (1.0 + 10.0 ** (enr_db(f_ghz) / 10.0))
    y = (t_hot + te) / (TA + te)
    scale = K_BOLTZMANN * BANDWIDTH_HZ * transducer_gain(chain, GNS)
    return y, scale * (t_hot + te), scale * (TA + te)


def write_inputs():
    lines = ['! tuner calibration: STATE FREQ S11 S21 S12 S22 (port 1 the noise source)',
             '# GHz S MA R 50']
    ma = lambda v: r(abs(v)) + ' ' + r(np.rad2deg(np.angle(v)))
    for k in range(len(STATES)):
        for f in TUNER_GHZ:
            s = state_s(k, f)
            lines.append(' '.join([str(k + 1), r(f), ma(s[0, 0]), ma(s[1, 0]), ma(s[0, 1]),
                                   ma(s[1, 1])]))
    open('tuner.tun', 'w').write('\n'.join(lines) + '\n')
    lines = ['! noise source ENR (dB re 290 K), u (dB)', '# GHz']
    for f in ENR_GHZ:
        lines.append('%s, %s, 0.1' % (r(f), r(enr_db(f))))
    open('enr.txt', 'w').write('\n'.join(lines) + '\n')
    for name, s_of in (('rx_s.s2p', rx_s), ('dut.s2p', dut_s), ('fix.s2p', fixture_s),
                       ('rx_noisy.s2p', rx_s)):
        lines = ['# GHz S RI R 50']
        for f in MEASURED_GHZ:
            s = s_of(f)
            vals = [s[0, 0], s[1, 0], s[0, 1], s[1, 1]]
            lines.append(' '.join([r(f)] + [r(v.real) + ' ' + r(v.imag) for v in vals]))
        if name == 'rx_noisy.s2p':  # the receiver's own noise block, as truth
            for f in MEASURED_GHZ:
                nf, g, rn = rx_noise(f)
                lines.append(' '.join([r(f), r(nf), r(abs(g)), r(np.rad2deg(np.angle(g))),
                                       r(rn / 50.0)]))
        open(name, 'w').write('\n'.join(lines) + '\n')


def write_runs():
    runs = {'rx': ([], [], []), 'dut': ([], [], [])}
    formula, truth, fixture = [], [], []
    fixture_runs = {'in': [], 'out': []}
    for f in MEASURED_GHZ:
        freq = skrf.Frequency.from_f([f * 1e9], unit='hz')
        rx = noisy(freq, rx_s(f), *rx_noise(f))
        dut = noisy(freq, dut_s(f), *dut_noise(f))
        for part, (nf, g, rn) in (('dut', dut_noise(f)), ('rx', rx_noise(f))):
            truth.append(' '.join([part, r(f * 1e9), r(nf), r(g.real), r(g.imag), r(rn)]))
        after = {'rx': rx, 'dut': dut ** rx}
        for k in range(len(STATES)):
            s = state_at(k, f)
            tuner = passive(freq, s, TA)
            gs = reflection_after(tuner, GNS)
            row = [r(f * 1e9), str(k + 1)]
            row += [r(v) for z in (s[0, 0], s[1, 0], s[0, 1], s[1, 1]) for v in (z.real, z.imag)]
            row += [r(GNS.real), r(GNS.imag), r(enr_db(f)), r(TA), r(gs.real), r(gs.imag)]
            for part in ('rx', 'dut'):
                y, hot, cold = raw(tuner ** after[part], f)
                runs[part][0].append('%s %d %s' % (r(f), k + 1, db(10.0 * np.log10(y))))
                runs[part][1].append('%s %d %s %s' % (r(f), k + 1, r(hot), r(cold)))
                runs[part][2].append('%s %d %s %s' % (r(f), k + 1, db(10 * np.log10(hot * 1e3)),
                                                      db(10 * np.log10(cold * 1e3))))
                row += [r(y), r(noise_factor(after[part], gs))]
            formula.append(' '.join(row))
        # The fixtures at TA, before and after the device.
        fix = fixture_s(f)
        fix_in = passive(freq, fix, TA)
        for mag, deg in [(0.0, 0.0), (0.5, 45.0), (0.7, -150.0), (0.3, 100.0)]:
            gs = complex(polar(mag, deg))
            gd = reflection_after(fix_in, gs)
            out = [r(f * 1e9)] + [r(v) for z in (fix[0, 0], fix[1, 0], fix[0, 1], fix[1, 1])
                                  for v in (z.real, z.imag)]
            out += [r(gs.real), r(gs.imag), r(gd.real), r(gd.imag), r(noise_factor(dut, gd)),
                    r(noise_factor(fix_in ** dut, gs)), r(noise_factor(dut, gs)),
                    r(noise_factor(dut ** fix_in ** rx, gs))]
            fixture.append(' '.join(out))
        # The same fixture as measured (noise figures in dB, RI): before the
        # device, and between device and receiver.
        for mag, deg in FIXTURE_POINTS:
            gs = complex(polar(mag, deg))
            for name, chain in (('in', fix_in ** dut), ('out', dut ** fix_in ** rx)):
                fixture_runs[name].append('%s %s %s %s' % (r(f), r(gs.real), r(gs.imag),
                                                          r(10 * np.log10(noise_factor(chain, gs)))))
    for name, lines in fixture_runs.items():
        open('fix_' + name + '.txt', 'w').write('\n'.join(['# GHz RI'] + lines) + '\n')
    head = {'y': '# GHz Y', 'w': '# GHz HOTCOLD W', 'dbm': '# GHz HOTCOLD'}
    for part in ('rx', 'dut'):
        y_lines, w_lines, dbm_lines = runs[part]
        open(part + '_y.txt', 'w').write('\n'.join(['! FREQ STATE Y_DB', head['y']] + y_lines) + '\n')
        hot = (w_lines if part == 'rx' else dbm_lines)
        open(part + '_hotcold.txt', 'w').write(
            '\n'.join(['! FREQ STATE P_HOT P_COLD', head['w' if part == 'rx' else 'dbm']] + hot)
            + '\n')
    open('truth.txt', 'w').write('\n'.join(truth) + '\n')
    open('formula.txt', 'w').write('\n'.join(formula) + '\n')
    open('fixture.txt', 'w').write('\n'.join(fixture) + '\n')


if __name__ == '__main__':
    write_inputs()
    write_runs()
    if EXAMPLE:
        for name in ('formula.txt', 'fixture.txt', 'rx_hotcold.txt', 'fix.s2p', 'rx_noisy.s2p',
                     'fix_in.txt', 'fix_out.txt'):
            os.remove(name)
        os.rename('truth.txt', 'truth.txt.tmp')
        for line in open('truth.txt.tmp'):
            part, f, nf, re_, im, rn = line.split()
            g = complex(float(re_), float(im))
            print('%s at %g GHz: NFmin %.4f dB, Gopt %.4f at %.2f deg, Rn %.3f ohm' %
                  (part, float(f) / 1e9, float(nf), abs(g), np.rad2deg(np.angle(g)), float(rn)))
        os.remove('truth.txt.tmp')
        sys.exit(0)
    print('result: scikit-rf', skrf.__version__, 'ta', TA, 'states', len(STATES))
