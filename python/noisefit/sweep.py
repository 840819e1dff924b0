"""Fits over a frequency sweep: one fit per frequency."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Iterator, List, Optional, Sequence

import numpy as np

from .parameters import FitError, NoiseParameters, _complex_vector, _real_vector, fit


@dataclass(frozen=True)
class SweepPoint:
    """The outcome at one frequency: parameters, or the error that the fit
    of this frequency alone would have raised (a FitError, or a ValueError
    such as too few measurements at this frequency)."""

    freq_hz: float
    parameters: Optional[NoiseParameters]
    error: Optional[Exception]
    count: int  # the measurements at this frequency

    @property
    def ok(self) -> bool:
        return self.parameters is not None


class Sweep(Sequence[SweepPoint]):
    """Noise parameters against frequency, in increasing frequency.

    Indexing and iteration give SweepPoints, failed frequencies included;
    the arrays ``nfmin_db``, ``rn_ohm`` and ``gamma_opt`` are NaN where a
    frequency failed, ``ok`` says which succeeded.
    """

    def __init__(self, points: Sequence[SweepPoint]):
        self.points: List[SweepPoint] = sorted(points, key=lambda p: p.freq_hz)

    def __len__(self) -> int:
        return len(self.points)

    def __getitem__(self, index):
        return self.points[index]

    def __iter__(self) -> Iterator[SweepPoint]:
        return iter(self.points)

    def __repr__(self) -> str:
        failed = len(self) - int(self.ok.sum())
        return f"Sweep({len(self)} frequencies, {failed} failed)"

    def _values(self, name: str, dtype) -> np.ndarray:
        nan = complex("nan+nanj") if dtype is np.complex128 else float("nan")
        return np.array([getattr(p.parameters, name) if p.ok else nan for p in self.points],
                        dtype=dtype)

    @property
    def freq_hz(self) -> np.ndarray:
        return np.array([p.freq_hz for p in self.points], dtype=np.float64)

    @property
    def ok(self) -> np.ndarray:
        return np.array([p.ok for p in self.points], dtype=bool)

    @property
    def nfmin_db(self) -> np.ndarray:
        return self._values("nfmin_db", np.float64)

    @property
    def rn_ohm(self) -> np.ndarray:
        return self._values("rn_ohm", np.float64)

    @property
    def gamma_opt(self) -> np.ndarray:
        return self._values("gamma_opt", np.complex128)

    @property
    def failures(self) -> List[SweepPoint]:
        return [p for p in self.points if not p.ok]

    def to_skrf(self, network):
        """See :func:`noisefit.to_skrf`."""
        from .scikit_rf import to_skrf
        return to_skrf(self, network)


def fit_sweep(freq_hz, gamma_s, nf_db) -> Sweep:
    """Fits the noise parameters at every frequency of a sweep.

    Measurement i was taken at freq_hz[i] (Hz) with source reflection
    gamma_s[i] and gave nf_db[i]. The measurements of one frequency (equal
    values of freq_hz) are fitted together, in their given order, as
    :func:`fit` fits them. A frequency whose fit fails does not stop the
    others: its SweepPoint holds the error instead of parameters.

    ValueError, before any fit, when the three lengths differ or are 0, a
    frequency is not positive and finite, or a gamma_s or nf_db value is
    refused as :func:`fit` refuses it (TypeError for values that are no
    numbers: booleans, dates, strings, structured arrays).
    """
    freq = _real_vector(freq_hz, "freq_hz")
    gamma = _complex_vector(gamma_s, "gamma_s")
    nf = _real_vector(nf_db, "nf_db")
    if not freq.size == gamma.size == nf.size:
        raise ValueError(f"freq_hz, gamma_s and nf_db differ in length "
                         f"({freq.size}, {gamma.size} and {nf.size})")
    if freq.size == 0:
        raise ValueError("freq_hz, gamma_s and nf_db are empty: a sweep needs measurements")
    for name, values in (("freq_hz", freq), ("nf_db", nf)):
        bad = np.flatnonzero(~np.isfinite(values))
        if bad.size:
            raise ValueError(f"{name}[{bad[0]}] is not finite")
    bad = np.flatnonzero(~(freq > 0.0))
    if bad.size:
        raise ValueError(f"freq_hz[{bad[0]}] = {freq[bad[0]]!r} is not a positive frequency")
    bad = np.flatnonzero(~(np.isfinite(gamma.real) & np.isfinite(gamma.imag)))
    if bad.size:
        raise ValueError(f"gamma_s[{bad[0]}] is not finite")
    bad = np.flatnonzero(~(np.abs(gamma) < 1.0))
    if bad.size:
        raise ValueError(f"gamma_s[{bad[0]}] has |gamma_s| = {abs(gamma[bad[0]])!r}: "
                         f"a passive source needs |gamma_s| < 1")

    points = []
    for f in np.unique(freq):
        rows = np.flatnonzero(freq == f)  # in the given order
        try:
            points.append(SweepPoint(float(f), fit(gamma[rows], nf[rows]), None, rows.size))
        except (FitError, ValueError) as error:
            points.append(SweepPoint(float(f), None, error, rows.size))
    return Sweep(points)
