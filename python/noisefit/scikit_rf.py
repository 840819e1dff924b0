"""Noise parameters to and from scikit-rf Networks (skrf is imported only
when one of these functions is called)."""

from __future__ import annotations

from typing import Optional, Sequence

import numpy as np

from .parameters import REFERENCE_OHM, NoiseParameters
from .sweep import Sweep, SweepPoint


def _skrf():
    try:
        import skrf
    except ImportError as error:  # pragma: no cover - depends on the machine
        raise ImportError("scikit-rf is needed for this (Debian: python3-scikit-rf)") from error
    return skrf


def _check_network(skrf, network) -> None:
    """A two-port Network with finite S-parameters at positive finite
    frequencies, on 50 ohm; TypeError or ValueError naming network."""
    if not isinstance(network, skrf.Network):
        raise TypeError(f"network must be a scikit-rf Network (is {type(network).__name__})")
    if network.nports != 2:
        raise ValueError(f"network has {network.nports} port{'s' if network.nports != 1 else ''}: "
                         "noise parameters belong to a two-port")
    f = np.asarray(network.frequency.f, dtype=np.float64)
    bad = np.flatnonzero(~(np.isfinite(f) & (f > 0.0)))
    if bad.size:
        raise ValueError(f"network's frequency {f[bad[0]]!r} Hz (point {bad[0]}) is not a "
                         "positive finite frequency")
    s = np.asarray(network.s)
    bad = np.flatnonzero(~np.all(np.isfinite(s.reshape(s.shape[0], -1)), axis=1))
    if bad.size:
        raise ValueError(f"network's S-parameters at {f[bad[0]]!r} Hz are not finite")
    _check_reference(network)


def _check_reference(network) -> None:
    z0 = np.asarray(network.z0)
    if not np.all(z0 == REFERENCE_OHM):
        raise ValueError("the network's reference impedance is not 50 ohm; noisefit's "
                         "parameters are on 50 ohm and are not renormalised")


def network_with_noise(network, freqs: Sequence[Optional[float]],
                       parameters: Sequence[NoiseParameters]):
    """A new Network: network's S-parameters at freqs (interpolated, linear
    in the real and imaginary parts, where network has other frequencies)
    carrying the noise parameters, one per frequency."""
    skrf = _skrf()
    _check_network(skrf, network)
    source = network.copy()
    source.noise = None
    source.noise_freq = None
    own = np.asarray(source.frequency.f, dtype=np.float64)
    if len(freqs) == 1 and freqs[0] is None:
        if own.size != 1:
            raise ValueError(f"the network has {own.size} frequencies: name the one of the "
                             "noise parameters (freq_hz)")
        freqs = [float(own[0])]
    f = np.asarray(freqs, dtype=np.float64)
    if f.size == 0:
        raise ValueError("no noise parameters to carry (every frequency failed)")
    bad = np.flatnonzero(~(np.isfinite(f) & (f > 0.0)))
    if bad.size:
        raise ValueError(f"freq_hz {f[bad[0]]!r} is not a positive finite frequency")
    if own.size == f.size and np.array_equal(own, f):
        result = source
    else:
        outside = f[(f < own.min()) | (f > own.max())]
        if outside.size or own.size < 2:
            raise ValueError(f"the network's S-parameters ({own.min()} to {own.max()} Hz) do "
                             f"not cover the frequency {outside[0] if outside.size else f[0]} Hz")
        result = source.interpolate(skrf.Frequency.from_f(f, unit="hz"))
    noise_freq = skrf.Frequency.from_f(f, unit="hz")
    noise_freq.unit = result.frequency.unit
    result.set_noise_a(noise_freq,
                       nfmin_db=np.array([p.nfmin_db for p in parameters]),
                       gamma_opt=np.array([p.gamma_opt for p in parameters]),
                       rn=np.array([p.rn_ohm for p in parameters]))
    return result


def to_skrf(sweep: Sweep, network):
    """A scikit-rf Network carrying the noise parameters of a sweep: network's
    S-parameters at the frequencies whose fit succeeded (interpolated where
    network has other frequencies), with noise parameters there, so that the
    Network's nfmin, rn and g_opt are the sweep's at each of its frequencies.
    ValueError when network's frequencies do not cover the sweep's or its
    reference is not 50 ohm."""
    good = [p for p in sweep if p.ok]
    return network_with_noise(network, [p.freq_hz for p in good], [p.parameters for p in good])


def from_skrf(network) -> Sweep:
    """The noise parameters a scikit-rf Network carries, at the frequencies of
    its noise data (network.noise_freq), computed from its noise correlation
    matrix by scikit-rf itself. ValueError when the network carries none."""
    skrf = _skrf()
    _check_network(skrf, network)
    if not network.noisy:
        raise ValueError("the network carries no noise parameters")
    noise_freq = network.noise_freq
    # A Network on the noise frequencies alone, whose nfmin, rn and g_opt
    # scikit-rf computes straight from the correlation matrices.
    at_noise = skrf.Network(frequency=noise_freq,
                            s=np.zeros((noise_freq.npoints, 2, 2), dtype=complex),
                            z0=REFERENCE_OHM)
    at_noise.noise = np.array(network.noise)
    at_noise.noise_freq = noise_freq
    nfmin_db = np.atleast_1d(at_noise.nfmin_db)
    rn = np.atleast_1d(at_noise.rn)
    # Gopt = (Zopt - 50) / (Zopt + 50) as Network.g_opt forms it, but from
    # y_opt directly: g_opt's impedance conversion fails on scikit-rf 0.15
    # with numpy 1.24 (it names the removed numpy.complex).
    y_opt = np.atleast_1d(at_noise.y_opt) * REFERENCE_OHM
    gamma_opt = (1.0 - y_opt) / (1.0 + y_opt)
    points = []
    for i, f in enumerate(noise_freq.f):
        parameters = NoiseParameters(float(nfmin_db[i]), complex(gamma_opt[i]), float(rn[i]))
        parameters.method = "scikit-rf"
        points.append(SweepPoint(float(f), parameters, None, 0))
    return Sweep(points)
