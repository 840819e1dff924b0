"""Where to measure: the tuner points that best determine a device's noise
parameters, and what a given pattern of points predicts."""

from __future__ import annotations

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
class Plan:
    """The points to measure (``points``, complex reflection coefficients, in
    the order the planner chose them; ``chosen`` their indices into the
    candidates) and the uncertainties they predict (``predicted``).
    ``ratio_to_usual`` at most 1: no parameter is predicted worse than with
    the best centre-plus-ring pattern within the candidates' reach."""

    points: np.ndarray
    chosen: Tuple[int, ...]
    predicted: Uncertainty
    assessment: PatternAssessment
    ratio_to_usual: float
    log_det: float
    candidates: int


def assess(gamma_s, device=None, *, sigma_nf: float = DEFAULT_SIGMA_NF) -> PatternAssessment:
    """The diagnosis of the source points gamma_s and the uncertainties they
    predict for device (a NoiseParameters; None: the planner's default
    device) with noise figures of standard uncertainty sigma_nf (dB)."""
    nfmin_db, rn_ohm, gamma_opt = _device(device)
    return PatternAssessment._from_core(_core.assess_pattern(
        nfmin_db, rn_ohm, gamma_opt, _points(gamma_s, "gamma_s"), float(sigma_nf)))


def plan(device=None, max_gamma: float = DEFAULT_MAX_GAMMA, points: int = 7,
         candidates=None, *, sigma_nf: float = DEFAULT_SIGMA_NF) -> Plan:
    """Chooses `points` source reflection coefficients to measure device at
    (a NoiseParameters, e.g. a first fit or a data sheet's; None: a typical
    low-noise transistor, NFmin 0.5 dB, Rn 10 ohm, Gopt 0.5 at 60 degrees)
    so that its fitted parameters are best determined: D-optimal among the
    candidates, and no parameter worse than with a centre-plus-ring pattern.

    candidates: the reflection coefficients the tuner can set (each used at
    most once); None: a square grid of spacing max_gamma / 12 within
    |Gamma| <= max_gamma and points on that circle every 10 degrees.
    ValueError for a refused argument or when no design is found.
    """
    nfmin_db, rn_ohm, gamma_opt = _device(device)
    grid = (np.zeros(0, dtype=np.complex128) if candidates is None
            else _points(candidates, "candidates"))
    if candidates is not None and grid.size == 0:
        raise ValueError("candidates is empty")
    if isinstance(points, (bool, np.bool_)) or int(points) != points:
        raise TypeError(f"points must be an integer (is {points!r})")
    d = _core.plan(nfmin_db, rn_ohm, gamma_opt, float(max_gamma), int(points), grid,
                   float(sigma_nf))
    if d["failure"] != "none":
        raise ValueError(d["reason"])
    assessment = PatternAssessment._from_core(d["assessment"])
    return Plan(points=d["points"], chosen=tuple(d["chosen"]), predicted=assessment.predicted,
                assessment=assessment, ratio_to_usual=d["ratio_to_usual"],
                log_det=d["log_det"], candidates=d["candidates"])
