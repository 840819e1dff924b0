"""Where to measure: the tuner points that best determine a device's noise
parameters, and what a given pattern of points predicts."""

from __future__ import annotations

import operator
from dataclasses import dataclass
from typing import Optional, Tuple

import numpy as np

from . import _core
from .uncertainty import DEFAULT_SIGMA_NF, Uncertainty

DEFAULT_MAX_GAMMA = _core.default_max_gamma


def _device(device) -> Tuple[float, float, complex]:
    """(nfmin_db, rn_ohm, gamma_opt) of a NoiseParameters (or anything with
    those attributes); None: the planner's typical low-noise transistor."""
    if device is None:
        return _core.default_device
    return float(device.nfmin_db), float(device.rn_ohm), complex(device.gamma_opt)


def _points(values, name: str) -> np.ndarray:
    array = np.asarray(values)
    if array.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional (has shape {array.shape})")
    return np.ascontiguousarray(array, dtype=np.complex128)


@dataclass(frozen=True)
class PatternAssessment:
    """What a pattern of source points tells before it is measured.

    ``kind`` is ``"spread"`` when the points determine the four parameters,
    else what they all lie on (``"one_centred_circle"``, ``"real_axis"``,
    ``"straight_line"``, ``"general_circle"``, ``"too_few_points"``), with
    ``message`` saying what to add. ``predicted`` holds the uncertainties the
    pattern gives the device (None when it does not determine them);
    ``warnings`` those the companion gives on them.
    """

    kind: str
    message: str
    condition: float
    predicted: Optional[Uncertainty]
    warnings: Tuple[str, ...]

    @property
    def determines_parameters(self) -> bool:
        return self.kind == "spread"

    @classmethod
    def _from_core(cls, d: dict) -> "PatternAssessment":
        if d["failure"] != "none":
            raise ValueError(d["reason"])
        return cls(kind=d["kind"], message=d["message"], condition=d["condition"],
                   predicted=Uncertainty._from_core(d["predicted"]),
                   warnings=tuple(d["warnings"]))


@dataclass(frozen=True)
class UsualPattern:
    """The best of the usual patterns the plan was compared with (the centre
    and one or two rings of evenly spaced points): its points (as placed:
    written as the template writes them, or moved to the nearest given
    candidates), ``shape`` in words, its criterion ``ratio`` and its
    ``assessment``."""

    points: np.ndarray
    shape: str
    ratio: float
    assessment: PatternAssessment


@dataclass(frozen=True)
class Plan:
    """The points to measure (``points``, complex reflection coefficients, in
    the order the planner chose them; ``chosen`` their indices into the
    candidates, where for the planner's own grid indices from ``candidates``
    on are points of the best usual pattern added to the grid) and the
    uncertainties they predict (``predicted``).

    ``reference`` holds the smallest uncertainty of each parameter that any
    of the ``usual_count`` usual patterns predicts (the names of
    Uncertainty.to_dict()); a pattern's criterion is its largest ratio,
    over the four parameters, of a predicted uncertainty to the reference.
    ``ratio_to_usual`` is the plan's criterion, never above that of the best
    usual pattern (``usual``; ``is_usual`` when nothing beat it and the plan
    is that pattern). At most 1: no usual pattern predicts a smaller
    uncertainty of any parameter."""

    points: np.ndarray
    chosen: Tuple[int, ...]
    predicted: Uncertainty
    assessment: PatternAssessment
    ratio_to_usual: float
    log_det: float
    candidates: int
    usual_count: int
    usual: Optional[UsualPattern]
    reference: Optional[dict]
    is_usual: bool


def assess(gamma_s, device=None, *, sigma_nf: float = DEFAULT_SIGMA_NF) -> PatternAssessment:
    """The diagnosis of the source points gamma_s and the uncertainties they
    predict for device (a NoiseParameters; None: the planner's default
    device) with noise figures of standard uncertainty sigma_nf (dB)."""
    nfmin_db, rn_ohm, gamma_opt = _device(device)
    return PatternAssessment._from_core(_core.assess_pattern(
        nfmin_db, rn_ohm, gamma_opt, _points(gamma_s, "gamma_s"), float(sigma_nf)))


def _point_count(points) -> int:
    if isinstance(points, (bool, np.bool_)):
        raise TypeError(f"points must be an integer (is {points!r})")
    try:
        count = operator.index(points)
    except TypeError:
        raise TypeError(f"points must be an integer (is {points!r})") from None
    if count > _core.max_measurements:
        raise ValueError(f"points {count} is more than a fit takes (at most "
                         f"{_core.max_measurements} measurements)")
    if count < 4:
        raise ValueError(f"{count} points asked for; a fit needs at least 4")
    return count


def plan(device=None, max_gamma: Optional[float] = None, points: int = 7,
         candidates=None, *, sigma_nf: float = DEFAULT_SIGMA_NF) -> Plan:
    """Chooses `points` source reflection coefficients to measure device at
    (a NoiseParameters, e.g. a first fit or a data sheet's; None: a typical
    low-noise transistor, NFmin 0.5 dB, Rn 10 ohm, Gopt 0.5 at 60 degrees)
    so that its fitted parameters are best determined: a D-optimal start,
    then exchanges that lower the criterion against the usual patterns (see
    Plan), never ending above the best of them.

    candidates: the reflection coefficients the tuner can set (each used at
    most once; the usual patterns are moved to their nearest candidates);
    None: a square grid of spacing max_gamma / 12 within
    |Gamma| <= max_gamma (default 0.8) and points on that circle every 10
    degrees, each as noisefit-report's template writes it, the points
    noisefit-report --plan chooses. max_gamma and candidates cannot be
    combined. ValueError for a refused argument or when no design is found;
    Ctrl-C raises KeyboardInterrupt within a fraction of a second.
    """
    nfmin_db, rn_ohm, gamma_opt = _device(device)
    if candidates is not None and max_gamma is not None:
        raise ValueError("max_gamma and candidates cannot be combined (max_gamma is the reach of "
                         "the planner's own grid)")
    grid = (np.zeros(0, dtype=np.complex128) if candidates is None
            else _points(candidates, "candidates"))
    if candidates is not None and grid.size == 0:
        raise ValueError("candidates is empty")
    count = _point_count(points)
    d = _core.plan(nfmin_db, rn_ohm, gamma_opt,
                   float(DEFAULT_MAX_GAMMA if max_gamma is None else max_gamma), count, grid,
                   float(sigma_nf))
    if d["failure"] != "none":
        raise ValueError(d["reason"])
    assessment = PatternAssessment._from_core(d["assessment"])
    usual = d["usual"]
    return Plan(points=d["points"], chosen=tuple(d["chosen"]), predicted=assessment.predicted,
                assessment=assessment, ratio_to_usual=d["ratio_to_usual"],
                log_det=d["log_det"], candidates=d["candidates"], usual_count=d["usual_count"],
                usual=None if usual is None else UsualPattern(
                    points=usual["points"], shape=usual["shape"], ratio=usual["ratio"],
                    assessment=PatternAssessment._from_core(usual["assessment"])),
                reference=d["reference"], is_usual=d["is_usual"])
