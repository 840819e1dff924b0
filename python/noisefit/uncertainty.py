"""The standard uncertainties of noise parameters."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Optional

from . import _core

# The noise-figure uncertainty (dB) assumed when none is given, as
# noisefit-report's --sigma-nf.
DEFAULT_SIGMA_NF = _core.default_sigma_nf


@dataclass(frozen=True)
class GoodnessOfFit:
    """The chi-square test of a fit's residuals against the declared
    noise-figure uncertainty (more than four points), as noisefit-report's
    "goodness_of_fit": the statistic sum(residual^2 / sigma_nf^2), its
    ``degrees_of_freedom`` (N - 4) and ``p_value``, the probability of a
    larger statistic; ``warned`` when p_value is below ``warn_below``
    (0.001): the residuals are larger than sigma_nf allows."""

    chi_square: float
    degrees_of_freedom: int
    p_value: float
    warned: bool
    warn_below: float

    @classmethod
    def _from_core(cls, d) -> Optional["GoodnessOfFit"]:
        return None if d is None else cls(**d)


@dataclass(frozen=True)
class Gaopt:
    """The uncertainty of the optimum source reflection coefficient: of its
    magnitude and of its angle (degrees; NaN when |GAopt| is 0)."""

    mag: float
    ang: float


@dataclass(frozen=True)
class Uncertainty:
    """One standard uncertainty of each noise parameter, by linear
    propagation of the noise-figure uncertainty ``sigma_nf`` (dB, every
    point alike) through the noise model at the parameters.

    The names are those of noisefit-report's JSON object "uncertainty":
    ``nfopt_db``, ``rn_ohm`` and ``gaopt`` (``mag``, ``ang``).
    ``from_residuals`` (more than four points) is the same analysis with the
    residuals' own scatter ``residual_sigma_db`` in place of ``sigma_nf``;
    ``condition`` is that of the scaled Jacobian.
    """

    nfopt_db: float
    rn_ohm: float
    gaopt: Gaopt
    sigma_nf: float
    condition: float
    degrees_of_freedom: int = 0
    residual_sigma_db: Optional[float] = None
    from_residuals: Optional["Uncertainty"] = None

    def to_dict(self) -> dict:
        """The JSON object's layout: {"nfopt_db", "rn_ohm", "gaopt": {"mag", "ang"}}."""
        return {"nfopt_db": self.nfopt_db, "rn_ohm": self.rn_ohm,
                "gaopt": {"mag": self.gaopt.mag, "ang": self.gaopt.ang}}

    @classmethod
    def _from_core(cls, d) -> Optional["Uncertainty"]:
        if d is None:
            return None

        def sigmas(s: dict, sigma_nf: float, **more) -> "Uncertainty":
            return cls(nfopt_db=s["nfopt_db"], rn_ohm=s["rn_ohm"],
                       gaopt=Gaopt(s["gaopt"]["mag"], s["gaopt"]["ang"]),
                       sigma_nf=sigma_nf, condition=d["condition"], **more)

        from_residuals = None
        if d["from_residuals"] is not None:
            from_residuals = sigmas(d["from_residuals"], d["residual_sigma_db"])
        return sigmas(d["declared"], d["sigma_nf"],
                      degrees_of_freedom=d["degrees_of_freedom"],
                      residual_sigma_db=d["residual_sigma_db"],
                      from_residuals=from_residuals)
