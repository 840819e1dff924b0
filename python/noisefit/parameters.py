"""The noise parameters of a two-port and the fit that gives them."""

from __future__ import annotations

import cmath
import math
from dataclasses import dataclass
from typing import Optional, Tuple

import numpy as np

from . import _core
from .uncertainty import DEFAULT_SIGMA_NF, GoodnessOfFit, Uncertainty

REFERENCE_OHM = 50.0


class FitError(RuntimeError):
    """A fit that gave no parameters.

    ``kind`` says why: ``"singular"`` (the source points do not determine
    the four parameters), ``"no_real_optimum"`` (the measurements give
    gopt^2 < 0), ``"no_convergence"``, ``"arithmetic"`` (an operation of the
    program's single-precision arithmetic was refused) or ``"out_of_range"``
    (least-squares parameters beyond the program's single precision).
    ``reason`` is the message noisefit-report gives for the same failure.
    """

    def __init__(self, reason: str, kind: str):
        super().__init__(reason)
        self.reason = reason
        self.kind = kind


@dataclass(frozen=True)
class PhysicalCheck:
    """The conditions every linear noisy two-port satisfies, on the machine
    values of the parameters: Fmin >= 1, r > 0, |GAopt| < 1 and
    Fmin - 1 <= 4N with N = r (1 - |GAopt|^2) / |1 + GAopt|^2.

    The ``*_ok`` flags say whether the values satisfy a condition. Of a fit,
    a failed condition is in ``violations`` only when it fails by more than
    three of its own standard uncertainties (propagated from the fit's
    covariance), otherwise in ``not_significant``; ``margin_sigmas`` holds
    each condition's margin in those uncertainties (NaN where not known),
    as noisefit-report's check. Of given parameters every failed condition
    is a violation."""

    fmin: float
    r: float
    gamma_magnitude: float
    invariant_n: float
    ratio: float  # 4N / (Fmin - 1); NaN when Fmin <= 1
    fmin_ok: bool
    r_ok: bool
    gamma_ok: bool
    bound_ok: bool
    violations: Tuple[str, ...]  # the names of the violated conditions
    not_significant: Tuple[str, ...] = ()
    margin_sigmas: Tuple[float, ...] = ()

    @property
    def passed(self) -> bool:
        return not self.violations

    @classmethod
    def _from_core(cls, d: dict) -> "PhysicalCheck":
        return cls(**{**d, "violations": tuple(d["violations"]),
                      "not_significant": tuple(d["not_significant"]),
                      "margin_sigmas": tuple(d["margin_sigmas"])})


class NoiseParameters:
    """Noise parameters of a two-port on the 50 ohm reference.

    From :func:`fit` they are the values noisefit-report reports for the same
    measurements: ``nfmin_db``, ``r`` and ``gamma_opt`` are the program's
    single-precision values (exact in the floats), ``fmin`` (linear) and
    ``rn_ohm`` the machine values the residuals and the physical check use
    (for the four-point fit they follow from the single values).

    ``uncertainty`` (an :class:`Uncertainty`, from :func:`fit`) holds the
    parameters' standard uncertainties for noise figures of standard
    uncertainty ``sigma_nf`` dB; None for given parameters, or when the
    points do not determine them to first order. ``goodness_of_fit`` (a
    :class:`GoodnessOfFit`, from :func:`fit` of more than four points) is
    the chi-square test of the residuals against ``sigma_nf``.
    """

    __slots__ = (
        "nfmin_db", "gamma_opt", "rn_ohm", "r", "fmin", "method", "iterations",
        "residuals_db", "rms_db", "leave_one_out_db", "uncertainty", "sigma_nf", "goodness_of_fit",
        "_gopt_value", "_r_value", "_check")

    def __init__(self, nfmin_db: float, gamma_opt: complex, rn_ohm: float):
        """Parameters given as NFmin (dB), Gopt and Rn (ohm), e.g. from a
        data sheet; ``method`` is ``"given"``."""
        self.nfmin_db = float(nfmin_db)
        self.gamma_opt = complex(gamma_opt)
        self.rn_ohm = float(rn_ohm)
        self.r = self.rn_ohm / REFERENCE_OHM
        self.fmin = 10.0 ** (self.nfmin_db / 10.0)
        self.method = "given"
        self.iterations = 0
        self.residuals_db = None
        self.rms_db = None
        self.leave_one_out_db = None
        self.uncertainty = None
        self.sigma_nf = None
        self.goodness_of_fit = None
        self._gopt_value = self.gamma_opt
        self._r_value = self.r
        self._check = None

    @classmethod
    def _from_fit(cls, d: dict, sigma_nf) -> "NoiseParameters":
        p = cls.__new__(cls)
        p.nfmin_db = d["nfmin_db"]
        p.gamma_opt = complex(d["gamma_opt"])
        p.rn_ohm = d["rn_ohm"]
        p.r = d["r"]
        p.fmin = d["fmin"]
        p.method = d["method"]
        p.iterations = d["iterations"]
        p.residuals_db = d["residuals_db"]
        p.rms_db = d["rms_db"]
        p.leave_one_out_db = d["leave_one_out_db"]
        p.uncertainty = Uncertainty._from_core(d["uncertainty"])
        p.sigma_nf = sigma_nf
        p.goodness_of_fit = GoodnessOfFit._from_core(d["goodness_of_fit"])
        p._gopt_value = complex(d["gopt_value"])
        p._r_value = d["r_value"]
        p._check = PhysicalCheck._from_core(d["check"])
        return p

    def __repr__(self) -> str:
        mag, ang = abs(self.gamma_opt), math.degrees(cmath.phase(self.gamma_opt))
        return (f"NoiseParameters(nfmin_db={self.nfmin_db:.6g}, "
                f"gamma_opt={mag:.6g}@{ang:.6g}deg, rn_ohm={self.rn_ohm:.6g}, "
                f"method={self.method!r})")

    def nf_db(self, gamma):
        """The noise figure (dB) at source reflection coefficients gamma (a
        complex number or an array of any shape), as ``noisefit-report --nf``
        computes it in the program's single precision; NaN where it is not
        defined (|gamma| >= 1)."""
        values = np.asarray(gamma, dtype=np.complex128)
        out = _core.noise_figures(self.nfmin_db, self.r, self.gamma_opt,
                                  np.ascontiguousarray(values).ravel()).reshape(values.shape)
        return float(out) if values.ndim == 0 else out

    def circle(self, nf_db: float) -> Tuple[complex, float]:
        """Centre and radius of the constant-noise circle of nf_db (dB) in the
        source reflection plane, as ``noisefit-report --circle`` computes it.
        ValueError when nf_db lies below the minimum noise figure."""
        failure, reason, centre, radius = _core.noise_circle(
            self.nfmin_db, self.r, self.gamma_opt, float(nf_db))
        if failure == "bad_input":
            raise ValueError(reason)
        if failure != "none":
            raise ArithmeticError(reason)
        return complex(centre), float(radius)

    def physical_check(self) -> PhysicalCheck:
        """The physical check of the parameters (noisefit-report's)."""
        if self._check is None:
            self._check = PhysicalCheck._from_core(
                _core.physical_check(self.fmin, self._r_value, self._gopt_value))
        return self._check

    def to_skrf(self, network, freq_hz: Optional[float] = None):
        """A scikit-rf Network carrying these noise parameters at one
        frequency: network's S-parameters at freq_hz (interpolated when
        network has other frequencies; freq_hz may be left out when network
        has one frequency only)."""
        from .scikit_rf import network_with_noise
        return network_with_noise(network, [freq_hz], [self])


def _real_vector(values, name: str) -> np.ndarray:
    array = np.asarray(values)
    if np.iscomplexobj(array):
        raise TypeError(f"{name} must be real")
    if array.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional (has shape {array.shape})")
    return np.ascontiguousarray(array, dtype=np.float64)


def _complex_vector(values, name: str) -> np.ndarray:
    array = np.asarray(values)
    if array.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional (has shape {array.shape})")
    return np.ascontiguousarray(array, dtype=np.complex128)


def _sigma(sigma_nf, count: int):
    """The noise-figure uncertainty (dB): one value for every point (None:
    DEFAULT_SIGMA_NF) or one per point, each positive and finite, all
    equal."""
    if sigma_nf is None:
        sigma_nf = DEFAULT_SIGMA_NF
    sigma = np.asarray(sigma_nf, dtype=np.float64)
    if sigma.ndim == 0:
        sigma = np.full(count, float(sigma))
    if sigma.shape != (count,):
        raise ValueError(f"sigma_nf has {sigma.size} values for {count} measurements")
    bad = np.flatnonzero(~(np.isfinite(sigma) & (sigma > 0.0)))
    if bad.size:
        raise ValueError(f"sigma_nf[{bad[0]}] is not a positive finite number")
    if sigma.size and np.any(sigma != sigma[0]):
        # The fit weighs every point alike; one sigma for all leaves its
        # solution unchanged, different ones would need weights it lacks.
        raise NotImplementedError(
            "sigma_nf with different values per point: the fit weighs every point alike")
    return float(sigma[0]) if count else DEFAULT_SIGMA_NF


def fit(gamma_s, nf_db, *, sigma_nf=None) -> NoiseParameters:
    """Fits the noise parameters to noise figures nf_db (dB) measured at the
    source reflection coefficients gamma_s (complex, 50 ohm reference).

    Exactly four measurements give the dialogue's four-point fit, on the
    program's single-precision values nearest to the inputs; more give the
    least-squares fit in double precision (at most
    ``noisefit.MAX_MEASUREMENTS``). The values are those ``noisefit-report``
    reports for a file of the same measurements.

    sigma_nf (dB; default 0.05, noisefit-report's --sigma-nf default) is the
    standard uncertainty of every measured noise figure, which gives the
    result's ``uncertainty``; the fit itself weighs every point alike.

    ValueError when the lengths differ, fewer than four points are given, a
    value is not finite or |gamma_s| >= 1; FitError when the fit fails.
    """
    gamma = _complex_vector(gamma_s, "gamma_s")
    nf = _real_vector(nf_db, "nf_db")
    sigma = _sigma(sigma_nf, nf.size) if gamma.size == nf.size else DEFAULT_SIGMA_NF
    result = _core.fit(gamma, nf, sigma)
    if result["failure"] == "bad_input":
        raise ValueError(result["reason"])
    if result["failure"] != "none":
        raise FitError(result["reason"], result["failure"])
    return NoiseParameters._from_fit(result, sigma)
