"""The uncertainty budget of a fit to raw bench data, as noisefit-report's
JSON "raw"."budget" of each frequency gives it."""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Optional

from .uncertainty import Gaopt


def _number(x) -> float:
    return math.nan if x is None else float(x)


def _gaopt(d: dict) -> Gaopt:
    return Gaopt(_number(d["gamma_opt"]["mag"]), _number(d["gamma_opt"]["ang"]))


@dataclass(frozen=True)
class BudgetPart:
    """What one source gives each parameter: one standard uncertainty of
    ``nfmin_db``, ``rn_ohm`` and ``gamma_opt`` (``mag``, ``ang`` in degrees).
    ``source`` is the program's name of it ("Y factors (--sigma-y, each its
    own)", "ENR (one error at the frequency)", ...; "combined (root sum of
    squares)" for the budget's total)."""

    source: str
    nfmin_db: float
    rn_ohm: float
    gamma_opt: Gaopt


@dataclass(frozen=True)
class BudgetMonteCarlo:
    """--monte-carlo N with raw data: the standard deviations of the
    parameters over ``draws`` runs of the whole chain with every source of
    the budget drawn at once (``failed`` refits left out; ``seed`` the
    frequency's)."""

    draws: int
    failed: int
    seed: int
    nfmin_db: float
    rn_ohm: float
    gamma_opt: Gaopt


@dataclass(frozen=True)
class Budget:
    """One frequency's uncertainty budget: ``parts`` (one per source, in the
    program's order), ``combined`` (their root sum of squares) and
    ``monte_carlo`` (None without --monte-carlo)."""

    freq_hz: float
    parts: tuple
    combined: BudgetPart
    monte_carlo: Optional[BudgetMonteCarlo]

    def part(self, source: str) -> BudgetPart:
        """The part whose source name starts with ``source`` ("ENR", "Y
        factors", ...); KeyError when none does."""
        for p in self.parts:
            if p.source.startswith(source):
                return p
        raise KeyError(source)

    @classmethod
    def _from_json(cls, freq_hz: float, b: Optional[dict]) -> Optional["Budget"]:
        if b is None:
            return None

        def part(source: str, d: dict) -> BudgetPart:
            return BudgetPart(source, _number(d["nfmin_db"]), _number(d["rn_ohm"]), _gaopt(d))

        mc = b.get("monte_carlo")
        return cls(freq_hz=float(freq_hz),
                   parts=tuple(part(p["source"], p) for p in b["parts"]),
                   combined=part("combined (root sum of squares)", b["combined"]),
                   monte_carlo=None if mc is None else BudgetMonteCarlo(
                       mc["draws"], mc["failed"], mc["seed"], _number(mc["nfmin_db"]),
                       _number(mc["rn_ohm"]), _gaopt(mc)))
