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
    ``nfmin_db``, ``rn_ohm`` and ``gamma_opt`` (``mag``, ``ang``); the names
    of JSON schema 1, ``nfopt_db`` and ``gaopt``, still read the same values.
    ``from_residuals`` (more than four points) is the same analysis with the
    residuals' own scatter ``residual_sigma_db`` in place of ``sigma_nf``;
    ``condition`` is the condition number of the pattern's linear system
    with its columns scaled, the JSON's "condition" (at least 1e8: the
    points do not determine the parameters).
    """

    nfmin_db: float
    rn_ohm: float
    gamma_opt: Gaopt
    sigma_nf: float
    condition: float
    degrees_of_freedom: int = 0
    residual_sigma_db: Optional[float] = None
    from_residuals: Optional["Uncertainty"] = None

    def to_dict(self) -> dict:
        """The JSON object's layout: {"nfmin_db", "rn_ohm", "gamma_opt": {"mag", "ang"}}."""
        return {"nfmin_db": self.nfmin_db, "rn_ohm": self.rn_ohm,
                "gamma_opt": {"mag": self.gamma_opt.mag, "ang": self.gamma_opt.ang}}

    @property
    def nfopt_db(self) -> float:
        """``nfmin_db`` by its name of JSON schema 1."""
        return self.nfmin_db

    @property
    def gaopt(self) -> Gaopt:
        """``gamma_opt`` by its name of JSON schema 1."""
        return self.gamma_opt

    @classmethod
    def _from_core(cls, d) -> Optional["Uncertainty"]:
        if d is None:
            return None

        def sigmas(s: dict, sigma_nf: float, **more) -> "Uncertainty":
            return cls(nfmin_db=s["nfmin_db"], rn_ohm=s["rn_ohm"],
                       gamma_opt=Gaopt(s["gamma_opt"]["mag"], s["gamma_opt"]["ang"]),
                       sigma_nf=sigma_nf, condition=d["condition"], **more)

        from_residuals = None
        if d["from_residuals"] is not None:
            from_residuals = sigmas(d["from_residuals"], d["residual_sigma_db"])
        return sigmas(d["declared"], d["sigma_nf"],
                      degrees_of_freedom=d["degrees_of_freedom"],
                      residual_sigma_db=d["residual_sigma_db"],
                      from_residuals=from_residuals)
