"""The noise parameters of a two-port and the fit that gives them."""

from __future__ import annotations

import cmath
import math
import numbers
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


_UNSET = object()  # an attribute of a fit not built yet


class _FromFit:
    """An attribute of a fit's NoiseParameters built from the core's result
    when first read (make takes the result, or the result and the
    parameters), then kept; of given parameters, or once assigned, a plain
    attribute."""

    def __init__(self, make):
        self.make = make
        self.takes_parameters = make.__code__.co_argcount == 2

    def __set_name__(self, owner, name):
        self.slot = "_" + name

    def __get__(self, p, owner=None):
        if p is None:
            return self
        value = getattr(p, self.slot)
        if value is _UNSET:
            value = self.make(p._fit, p) if self.takes_parameters else self.make(p._fit)
            setattr(p, self.slot, value)
        return value

    def __set__(self, p, value):
        setattr(p, self.slot, value)


def _assessment(d: dict):
    from .planning import PatternAssessment
    return PatternAssessment._from_core(d)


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

    From :func:`fit` also, as noisefit-report gives them: ``pattern``, the
    diagnosis of the source points (a :class:`PatternAssessment` at the
    fitted parameters); ``warnings``, what the report warns of the pattern
    (what the points lie on, then the warnings on the uncertainties; the
    JSON's "pattern" joins them with "; "), empty when nothing;
    ``outliers``, the indices of the measurements the leave-one-out test
    flags (five points or more). For given parameters None, () and ().
    """

    __slots__ = (
        "nfmin_db", "gamma_opt", "rn_ohm", "r", "fmin", "method", "iterations", "rms_db",
        "sigma_nf", "_gamma_opt_value", "_rn_value", "_check", "_fit", "_residuals_db",
        "_leave_one_out_db", "_uncertainty", "_goodness_of_fit", "_pattern", "_warnings",
        "_outliers")

    # Of a fit, what is built from the core's result when first read.
    residuals_db = _FromFit(lambda fit: fit.residuals())
    leave_one_out_db = _FromFit(lambda fit: fit.leave_one_out())
    uncertainty = _FromFit(lambda fit: Uncertainty._from_core(fit.uncertainty()))
    goodness_of_fit = _FromFit(lambda fit: GoodnessOfFit._from_core(fit.goodness()))
    pattern = _FromFit(lambda fit: _assessment(fit.pattern()))
    warnings = _FromFit(lambda fit, p: ((p.pattern.message,) if p.pattern.message else ())
                        + p.pattern.warnings)
    outliers = _FromFit(lambda fit: fit.outliers())

    def __init__(self, nfmin_db: float, gamma_opt: complex, rn_ohm: float):
        """Parameters given as NFmin (dB), Gopt and Rn (ohm), e.g. from a
        data sheet; ``method`` is ``"given"``. ValueError unless each is
        finite and |Gopt| < 1 (a passive optimum source); TypeError for a
        value that is not a number. Whether they are physical otherwise
        (Fmin >= 1, Rn > 0, Fmin - 1 <= 4N) is for physical_check() to say."""
        self.nfmin_db = _given_number(nfmin_db, "nfmin_db", real=True)
        self.gamma_opt = _given_number(gamma_opt, "gamma_opt", real=False)
        self.rn_ohm = _given_number(rn_ohm, "rn_ohm", real=True)
        if not abs(self.gamma_opt) < 1.0:
            raise ValueError(f"gamma_opt {self.gamma_opt!r} has |gamma_opt| = "
                             f"{abs(self.gamma_opt)!r}: the optimum source needs |gamma_opt| < 1")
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
        self.pattern = None
        self.warnings = ()
        self.outliers = ()
        self._gamma_opt_value = self.gamma_opt
        self._rn_value = self.r
        self._check = None
        self._fit = None

    @classmethod
    def _from_fit(cls, fit, head: tuple, sigma_nf) -> "NoiseParameters":
        """Of the core's result fit (head its first numbers); the rest is
        built when read."""
        p = cls.__new__(cls)
        (_, _, p.method, p.iterations, p.nfmin_db, p.r, p.gamma_opt, p.fmin, p.rn_ohm,
         p._gamma_opt_value, p._rn_value, p.rms_db) = head
        p.sigma_nf = sigma_nf
        p._fit = fit
        p._check = _UNSET
        p._residuals_db = p._leave_one_out_db = p._uncertainty = _UNSET
        p._goodness_of_fit = p._pattern = p._warnings = p._outliers = _UNSET
        return p

    def __getstate__(self):
        # Everything built: the core's result itself is not kept.
        if getattr(self, "_fit", None) is not None:
            self.physical_check()
        return {name: (getattr(self, name[1:]) if isinstance(
                    getattr(NoiseParameters, name[1:], None), _FromFit) else getattr(self, name))
                for name in self.__slots__ if name != "_fit"}

    def __setstate__(self, state):
        self._fit = None
        for name, value in state.items():
            setattr(self, name, value)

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
        if self._check is _UNSET:
            self._check = PhysicalCheck._from_core(self._fit.check())
        elif self._check is None:
            self._check = PhysicalCheck._from_core(
                _core.physical_check(self.fmin, self._rn_value, self._gamma_opt_value))
        return self._check

    def to_skrf(self, network, freq_hz: Optional[float] = None):
        """A scikit-rf Network carrying these noise parameters at one
        frequency: network's S-parameters at freq_hz (interpolated when
        network has other frequencies; freq_hz may be left out when network
        has one frequency only)."""
        from .scikit_rf import network_with_noise
        return network_with_noise(network, [freq_hz], [self])


def _given_number(value, name: str, *, real: bool):
    """A number given for a parameter, as float (real) or complex; TypeError
    for what is not a number (bool included), ValueError when not finite."""
    kinds = (numbers.Real,) if real else (numbers.Complex,)
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Complex):
        raise TypeError(f"{name} must be a number (is {type(value).__name__})")
    if not isinstance(value, kinds):
        raise TypeError(f"{name} must be real (is {value!r})")
    number = float(value) if real else complex(value)
    if not cmath.isfinite(number):
        raise ValueError(f"{name} {number!r} is not finite")
    return number


# The kinds of NumPy array that hold numbers: signed and unsigned integers,
# floating point (and complex where complex values are taken). Booleans,
# dates and times, strings, bytes and structured arrays are no numbers.
_REAL_KINDS = "iuf"
_COMPLEX_KINDS = "iufc"


def _numeric_array(values, name: str, kinds: str) -> np.ndarray:
    array = np.asarray(values)
    if not isinstance(values, np.ndarray) and array.dtype.kind != "b":
        # NumPy takes True and False among numbers as 1 and 0.
        if any(isinstance(item, (bool, np.bool_)) for item in np.asarray(values, dtype=object).flat):
            raise TypeError(f"{name} holds bool values, not numbers")
    if array.dtype.kind == "O":
        # Python objects: numbers only (bool is no number here).
        for item in array.flat:
            if isinstance(item, (bool, np.bool_)) or not isinstance(item, numbers.Complex):
                raise TypeError(f"{name} holds {type(item).__name__} values, not numbers")
        array = array.astype(np.complex128)
        if "c" not in kinds:
            if np.any(array.imag != 0.0):
                raise TypeError(f"{name} must be real")
            array = array.real
    elif array.dtype.kind == "c" and "c" not in kinds:
        raise TypeError(f"{name} must be real")
    elif array.dtype.kind not in kinds:
        raise TypeError(f"{name} must hold numbers (its dtype is {array.dtype})")
    return array


def _real_vector(values, name: str) -> np.ndarray:
    array = _numeric_array(values, name, _REAL_KINDS)
    if array.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional (has shape {array.shape})")
    return np.ascontiguousarray(array, dtype=np.float64)


def _complex_vector(values, name: str) -> np.ndarray:
    array = _numeric_array(values, name, _COMPLEX_KINDS)
    if array.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional (has shape {array.shape})")
    return np.ascontiguousarray(array, dtype=np.complex128)


def _sigma(sigma_nf, count: int):
    """The noise-figure uncertainty (dB): one value for every point (None:
    DEFAULT_SIGMA_NF) or one per point, each positive and finite, all
    equal."""
    if sigma_nf is None:
        sigma_nf = DEFAULT_SIGMA_NF
    sigma = np.asarray(_numeric_array(sigma_nf, "sigma_nf", _REAL_KINDS), dtype=np.float64)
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

    The computation is noisefit-report's for one measurement set, so the
    result carries what the report says of it (``pattern``, ``warnings``,
    ``outliers``, ``goodness_of_fit``) and a fit is refused where the report
    refuses it (more than four points that all lie on one circle or line,
    say). The call makes the fit (and so every refusal); what the report says
    beyond the parameters (residuals, leave-one-out, uncertainties, pattern,
    check) is computed when the first of those is read.

    ValueError when the lengths differ, fewer than four points are given, a
    value is not finite or |gamma_s| >= 1; TypeError for values that are no
    numbers (booleans, dates, strings, structured arrays); FitError when the
    fit fails.
    """
    gamma, nf = _fit_arrays(gamma_s, nf_db)
    if sigma_nf is None:
        sigma = DEFAULT_SIGMA_NF
    else:
        sigma = _sigma(sigma_nf, nf.size) if gamma.size == nf.size else DEFAULT_SIGMA_NF
    result = _core.fit(gamma, nf, sigma)
    head = result.head()
    if head[0] != "none":
        if head[0] == "bad_input":
            raise ValueError(head[1])
        raise FitError(head[1], head[0])
    return NoiseParameters._from_fit(result, head, sigma)


def _fit_arrays(gamma_s, nf_db):
    """The measurements as the core takes them: one-dimensional C-contiguous
    arrays of complex128 and float64 as they are (not copied), anything else
    checked and converted."""
    if (type(gamma_s) is np.ndarray and type(nf_db) is np.ndarray
            and gamma_s.dtype == _COMPLEX and nf_db.dtype == _FLOAT
            and gamma_s.ndim == 1 and nf_db.ndim == 1
            and gamma_s.flags.c_contiguous and nf_db.flags.c_contiguous):
        return gamma_s, nf_db
    return _complex_vector(gamma_s, "gamma_s"), _real_vector(nf_db, "nf_db")


_COMPLEX = np.dtype(np.complex128)
_FLOAT = np.dtype(np.float64)


@dataclass(frozen=True)
class ManyFits:
    """The fits of :func:`fit_many`, one element per set (row) in each
    array: the parameters as :func:`fit` gives them for that row (NaN, and
    0 iterations, where its fit failed), and ``failures``, for each row whose
    fit failed, the :class:`FitError` of it (kind ``"bad_input"`` where
    :func:`fit` would raise ValueError for the row)."""

    nfmin_db: np.ndarray
    gamma_opt: np.ndarray
    rn_ohm: np.ndarray
    r: np.ndarray
    fmin: np.ndarray
    iterations: np.ndarray
    failures: dict

    @property
    def ok(self) -> np.ndarray:
        """True for the rows that were fitted."""
        mask = np.ones(self.nfmin_db.shape, dtype=bool)
        mask[list(self.failures)] = False
        return mask


def fit_many(gamma_s, nf_db, *, sigma_nf=None, threads=None) -> ManyFits:
    """Fits every row of the K x N arrays gamma_s (complex) and nf_db (dB)
    as one set of N measurements, each as :func:`fit` fits it (the same
    computation, so the same parameters and refusals), with the GIL released
    and, for many sets, on several threads (threads: how many; None as
    many as pay, at most the CPUs the process may run on). For Monte Carlo runs and wafer data: only the parameters
    are kept of each fit, so the leave-one-out and uncertainty analysis that
    :func:`fit` makes when its parts are read is never made.

    ValueError when the arrays are not two-dimensional of one shape or
    sigma_nf is not a positive finite number; TypeError for values that are
    no numbers. A row that cannot be fitted (too few points, a value not
    finite, |gamma_s| >= 1, a failed fit) is given in the result's
    ``failures``; the other rows are fitted all the same.
    """
    gamma = _matrix(gamma_s, "gamma_s", _COMPLEX_KINDS, _COMPLEX)
    nf = _matrix(nf_db, "nf_db", _REAL_KINDS, _FLOAT)
    if gamma.shape != nf.shape:
        raise ValueError(f"gamma_s and nf_db differ in shape ({gamma.shape} and {nf.shape})")
    sigma = DEFAULT_SIGMA_NF if sigma_nf is None else _sigma(sigma_nf, 1)
    if threads is None:
        threads = 0
    elif isinstance(threads, (bool, np.bool_)) or not isinstance(threads, numbers.Integral) \
            or threads < 1:
        raise ValueError(f"threads must be a positive integer (is {threads!r})")
    d = _core.fit_many(gamma, nf, sigma, int(threads))
    failures = {i: FitError(reason, kind) for i, (kind, reason) in d["failures"].items()}
    return ManyFits(d["nfmin_db"], d["gamma_opt"], d["rn_ohm"], d["r"], d["fmin"],
                    d["iterations"], failures)


def _matrix(values, name: str, kinds: str, dtype) -> np.ndarray:
    if not (type(values) is np.ndarray and values.dtype == dtype):
        values = _numeric_array(values, name, kinds)
    if values.ndim != 2:
        raise ValueError(f"{name} must be a K x N array (has shape {values.shape})")
    return np.ascontiguousarray(values, dtype=dtype)
