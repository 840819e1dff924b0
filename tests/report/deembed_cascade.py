#!/usr/bin/python3
# The bench built in scikit-rf: tuner -> input fixture -> device -> output
# fixture -> receiver, cascaded as noisy two-ports (noise correlation
# matrices, Network ** Network). Writes into the current folder:
#   fix1.s2p fix2.s2p dut.s2p rx.s2p  the bench's Touchstone files, each in
#                                     another layout (units, formats, letter
#                                     case, records over two lines, CR LF, tabs)
#   skrf_read.txt                     what scikit-rf reads from those files
#   cases.txt                         per bench and frequency: the device's
#                                     noise parameters, and per tuner point
#                                     Gamma_s, the noise factor the bench
#                                     reads, Gamma' and the device's own
#                                     noise factor there
# With the argument "example": the files of examples/bench instead (three
# frequencies, and the noise figures read at 2.2 GHz, to 0.01 dB).
# Every S-parameter in magnitude and phase, the receiver's NFmin (dB), Gopt
# (magnitude and phase) and Rn are linear in frequency, so that the files'
# values between their frequencies, as the report interpolates them, are the
# bench's own at 2.2 GHz.
import sys
import warnings

warnings.filterwarnings('ignore')
import numpy as np

np.complex = complex  # scikit-rf 0.15 still names it
import skrf
from skrf.constants import K_BOLTZMANN, T0

GRID_GHZ = [1.0, 1.5, 2.0, 2.5, 3.0]
MEASURED_GHZ = [2.0, 2.2]
TUNER = [(0.0, 0.0), (0.4, 0.0), (0.4, 120.0), (0.4, -120.0), (0.8, 60.0), (0.8, 180.0),
         (0.8, -60.0), (0.3, 90.0), (0.3, -90.0), (0.7, 30.0), (0.7, 150.0), (0.7, -150.0)]


def polar(mag, deg):
    return mag * np.exp(1j * np.deg2rad(deg))


# S-matrices [[S11, S12], [S21, S22]] at f GHz: each S-parameter's magnitude
# and phase linear in frequency, as the report interpolates between a file's
# frequencies.
def fix1_s(f):
    x = f - 2.0
    s21 = polar(0.855 - 0.02 * x, -24.2 - 8.0 * x)
    return np.array([[polar(0.112 + 0.01 * x, 26.6 - 15.0 * x), 0.9502 * s21 * np.exp(-0.021j)],
                     [s21, polar(0.1 - 0.005 * x, -53.0 + 10.0 * x)]])


def dut_s(f):
    x = f - 2.0
    return np.array([[polar(0.6 + 0.02 * x, -100.0 + 3.0 * x), polar(0.06 + 0.003 * x, 20.0 + 5.0 * x)],
                     [polar(4.0 - 0.1 * x, 80.0 - 4.0 * x), polar(0.45 + 0.01 * x, -40.0 - 3.0 * x)]])


def fix2_s(f):
    x = f - 2.0
    s21 = polar(0.832 - 0.03 * x, -32.7 - 6.0 * x)
    return np.array([[polar(0.076 + 0.005 * x, 23.0 + 5.0 * x), 0.6 * s21],
                     [s21, polar(0.064, 141.0 - 8.0 * x)]])


def rx_s(f):
    return np.array([[0.15 - 0.1j, 0.01], [8.0 + 3.0j, 0.2 + 0.1j]])


def rx_noise(f):  # Fmin (linear; linear in dB), Gopt (magnitude and phase), Rn (ohm)
    x = f - 2.0
    return (10.0 ** ((3.62 + 0.2 * x) / 10.0), complex(polar(0.19 + 0.02 * x, -38.7 + 4.0 * x)),
            35.0 + 3.0 * x)


def dut_noise(f):  # NFmin (dB), Gopt, Rn (ohm): what the corrections must recover
    x = f - 2.0
    return 0.55 + 0.1 * x, polar(0.45, 60.0 - 10.0 * x), 12.0 + x


def network(freq, s):
    return skrf.Network(frequency=freq, s=np.array(s, dtype=complex).reshape(1, 2, 2), z0=50)


def passive(freq, s):
    # The noise waves of a passive two-port at T0: C_S = k T0 (I - S S^H);
    # through the impedance form (checked against Twiss's 2kT (Z + Z^H)) to
    # the chain form scikit-rf cascades.
    n = network(freq, s)
    S = n.s[0]
    eye = np.eye(2)
    c_s = K_BOLTZMANN * T0 * (eye - S @ S.conj().T)
    to_z = np.linalg.inv(eye - S)
    c_z = 4.0 * 50.0 * to_z @ c_s @ to_z.conj().T
    z = n.z[0]
    twiss = 2.0 * K_BOLTZMANN * T0 * (z + z.conj().T)
    assert np.allclose(c_z, twiss, rtol=1e-10, atol=1e-12 * np.abs(twiss).max()), (c_z, twiss)
    a = n.a[0]
    t = np.array([[1.0, -a[0, 0]], [0.0, -a[1, 0]]])
    n.noise = (t @ c_z @ t.conj().T)[None]
    n.noise_freq = freq
    assert np.linalg.svd(S, compute_uv=False).max() < 0.99
    return n


def noisy(freq, s, fmin, gopt, rn):
    n = network(freq, s)
    n.set_noise_a(freq, nfmin_db=10.0 * np.log10(fmin), gamma_opt=gopt, rn=rn)
    return n


def reflection_after(n, gamma):
    # Port 2 of n while port 1 sees gamma, by scikit-rf's own connection.
    load = skrf.Network(frequency=n.frequency, s=np.array([[[gamma]]]), z0=50)
    return complex(skrf.connect(n, 0, load, 0).s[0, 0, 0])


def noise_factor(n, gamma):
    z = 50.0 * (1.0 + gamma) / (1.0 - gamma)
    return float(np.real(np.ravel(n.nf(z))[0]))


def r(v):
    return repr(float(v))


def write_files():
    lines = ['! input fixture', '# hz s ri r 50']
    for f in GRID_GHZ:
        s = fix1_s(f)
        vals = [s[0, 0], s[1, 0], s[0, 1], s[1, 1]]
        lines.append(' '.join([r(f * 1e9)] + [r(v.real) + ' ' + r(v.imag) for v in vals]))
    open('fix1.s2p', 'w').write('\n'.join(lines) + '\n')

    lines = ['! device S-parameters, each record over two lines', '# GHz S MA R 50']
    for f in GRID_GHZ:
        s = dut_s(f)
        ma = lambda v: r(abs(v)) + ' ' + r(np.rad2deg(np.angle(v)))
        lines.append(r(f) + ' ' + ma(s[0, 0]) + ' ' + ma(s[1, 0]) + '  ! S11 S21')
        lines.append('   ' + ma(s[0, 1]) + ' ' + ma(s[1, 1]))
    open('dut.s2p', 'w').write('\n'.join(lines) + '\n')

    lines = ['! output fixture, dB and angle, tabs and CR LF', '# MHz S DB R 50']
    for f in GRID_GHZ:
        s = fix2_s(f)
        db = lambda v: r(20.0 * np.log10(abs(v))) + '\t' + r(np.rad2deg(np.angle(v)))
        lines.append('\t'.join([r(f * 1e3), db(s[0, 0]), db(s[1, 0]), db(s[0, 1]), db(s[1, 1])]))
    open('fix2.s2p', 'w', newline='').write('\r\n'.join(lines) + '\r\n')

    lines = ['# GHz S RI R 50']
    for f in GRID_GHZ:
        s = rx_s(f)
        vals = [s[0, 0], s[1, 0], s[0, 1], s[1, 1]]
        lines.append(' '.join([r(f)] + [r(v.real) + ' ' + r(v.imag) for v in vals]))
    lines.append('! noise parameters: freq NFmin(dB) |Gopt| ang(Gopt) Rn/50')
    for f in GRID_GHZ:
        fmin, gopt, rn = rx_noise(f)
        lines.append(' '.join([r(f), r(10.0 * np.log10(fmin)), r(abs(gopt)),
                               r(np.rad2deg(np.angle(gopt))), r(rn / 50.0)]))
    open('rx.s2p', 'w').write('\n'.join(lines) + '\n')


def write_skrf_reading():
    out = []
    for name in ['fix1', 'dut', 'fix2', 'rx']:
        n = skrf.Network(name + '.s2p')
        out.append('file %s.s2p %d' % (name, len(n.f)))
        for k, f in enumerate(n.f):
            s = n.s[k]
            vals = [s[0, 0], s[1, 0], s[0, 1], s[1, 1]]
            out.append(' '.join([r(f)] + [r(v.real) + ' ' + r(v.imag) for v in vals]))
        if n.noisy:
            fmin, gopt, rn = n.nfmin, n.g_opt, n.rn
            out.append('noise %d' % len(n.f))
            for k, f in enumerate(n.f):
                out.append(' '.join([r(f), r(fmin[k]), r(gopt[k].real), r(gopt[k].imag), r(rn[k])]))
    open('skrf_read.txt', 'w').write('\n'.join(out) + '\n')


BENCHES = {
    'input': ['fix1'],
    'receiver': ['rx'],
    'output': ['fix2'],
    'output_receiver': ['fix2', 'rx'],
    'all': ['fix1', 'fix2', 'rx'],
}


def write_cases():
    out = []
    for name, parts in BENCHES.items():
        for f_ghz in MEASURED_GHZ:
            freq = skrf.Frequency.from_f([f_ghz * 1e9], unit='hz')
            nfmin_db, gopt, rn = dut_noise(f_ghz)
            dut = noisy(freq, dut_s(f_ghz), 10.0 ** (nfmin_db / 10.0), gopt, rn)
            fix1 = passive(freq, fix1_s(f_ghz))
            chain = dut
            if 'fix2' in parts:
                chain = chain ** passive(freq, fix2_s(f_ghz))
            if 'rx' in parts:
                chain = chain ** noisy(freq, rx_s(f_ghz), *rx_noise(f_ghz))
            if 'fix1' in parts:
                chain = fix1 ** chain
            out.append('case %s %s %s %s %s %s %d' % (name, r(f_ghz * 1e9), r(nfmin_db), r(gopt.real),
                                                      r(gopt.imag), r(rn), len(TUNER)))
            for mag, deg in TUNER:
                gs = complex(polar(mag, deg))
                measured = noise_factor(chain, gs)
                gd = reflection_after(fix1, gs) if 'fix1' in parts else gs
                device = noise_factor(dut, gd)
                out.append(' '.join(r(v) for v in [gs.real, gs.imag, measured, gd.real, gd.imag,
                                                    device]))
    open('cases.txt', 'w').write('\n'.join(out) + '\n')


def write_example():
    # examples/bench: the files on three frequencies, and what the bench reads
    # at 2.2 GHz through all of it, to 0.01 dB.
    global GRID_GHZ
    GRID_GHZ = [1.5, 2.0, 2.5]
    write_files()
    f_ghz = 2.2
    freq = skrf.Frequency.from_f([f_ghz * 1e9], unit='hz')
    nfmin_db, gopt, rn = dut_noise(f_ghz)
    dut = noisy(freq, dut_s(f_ghz), 10.0 ** (nfmin_db / 10.0), gopt, rn)
    chain = passive(freq, fix1_s(f_ghz)) ** dut ** passive(freq, fix2_s(f_ghz)) ** noisy(
        freq, rx_s(f_ghz), *rx_noise(f_ghz))
    lines = []
    for mag, deg in TUNER:
        nf = 10.0 * np.log10(noise_factor(chain, complex(polar(mag, deg))))
        lines.append('%.2f %6.1f %5.2f' % (mag, deg, nf))
    open('bench-2.2ghz.dat', 'w').write('\n'.join(lines) + '\n')
    print('device at 2.2 GHz: NFmin %.4f dB, Gopt %.4f at %.2f deg, Rn %.3f ohm' %
          (nfmin_db, abs(gopt), np.rad2deg(np.angle(gopt)), rn))


if __name__ == '__main__':
    if sys.argv[1:] == ['example']:
        write_example()
        sys.exit(0)
    write_files()
    write_skrf_reading()
    write_cases()
    print('scikit-rf', skrf.__version__)
