"""noisefit: the noise parameters of microwave amplifiers and transistors,
fitted to noise-figure measurements at known source reflection coefficients.

The same computations as the programs noisefit and noisefit-report:

    >>> import noisefit
    >>> m = noisefit.read("examples/worked-example.dat")
    >>> p = noisefit.fit(m.gamma_s, m.nf_db)     # four points: the dialogue's fit
    >>> p.nfmin_db, p.gamma_opt, p.rn_ohm
    >>> centre, radius = p.circle(2.5)
    >>> p.nf_db(0.3j)

report(path, **options) is noisefit-report --json on a file, every option a
keyword (report(path, sigma_nf=0.1, physical=True).fit is the fit);
fit() and fit_sweep() fit (with the parameters' uncertainties), fit_many()
fits many sets at once (the parameters alone); read() reads
measurement files; plan() chooses where to measure and assess() judges a
pattern of points; to_skrf() and from_skrf() carry noise parameters to and
from scikit-rf Networks. The
computations release the GIL.
"""

from . import _core
from .budget import Budget, BudgetMonteCarlo, BudgetPart
from .measurements import Measurements, RawMeasurements, gamma_from_polar, read
from .parameters import FitError, ManyFits, NoiseParameters, PhysicalCheck, fit, fit_many
from .planning import PatternAssessment, Plan, assess, plan
from .program import Report, StrictFailure, report, report_options
from .scikit_rf import from_skrf, to_skrf
from .sweep import Sweep, SweepPoint, fit_sweep
from .uncertainty import Gaopt, GoodnessOfFit, Uncertainty

MAX_MEASUREMENTS = _core.max_measurements

__all__ = [
    "Budget", "BudgetMonteCarlo", "BudgetPart", "FitError", "Gaopt", "GoodnessOfFit", "MAX_MEASUREMENTS", "ManyFits", "Measurements", "NoiseParameters",
    "PatternAssessment", "PhysicalCheck", "Plan", "RawMeasurements", "Report", "StrictFailure",
    "Sweep", "SweepPoint", "Uncertainty", "assess", "fit", "fit_many", "fit_sweep", "from_skrf", "gamma_from_polar", "plan", "read",
    "report", "report_options", "to_skrf",
]

# The public classes are shown as noisefit's (noisefit.FitError, ...).
for _cls in (Budget, BudgetMonteCarlo, BudgetPart, FitError, Gaopt, GoodnessOfFit, ManyFits, Measurements, NoiseParameters, PatternAssessment, PhysicalCheck,
             Plan, RawMeasurements, Report, StrictFailure, Sweep, SweepPoint, Uncertainty):
    _cls.__module__ = __name__
del _cls
