"""noisefit-report's whole run from Python: report(path, **options).

The run is the program's own (its run_report, in process, with the JSON
output kept in memory); this file only turns keywords into the program's
arguments and its JSON and status into Python objects. The keywords are
the program's options, from its option table, spelled with underscores.
"""

from __future__ import annotations

import json
import math
import numbers
import os
from collections.abc import Mapping
from typing import Optional

import numpy as np

from . import _core
from .budget import Budget
from .measurements import file_name
from .parameters import REFERENCE_OHM, FitError, NoiseParameters, PhysicalCheck
from .sweep import Sweep, SweepPoint
from .uncertainty import Gaopt, GoodnessOfFit, Uncertainty

# Options report() does not take, with the reason. Every other option of the
# program's table that is used in a fit is a keyword of report() by itself.
_NOT_TAKEN = {
    "json": "the result is always the program's --json report",
    "touchstone": "the result is always the program's --json report",
    "merge_s2p": "it writes a file; run noisefit-report for it",
    "output": "it writes a file; run noisefit-report for it",
    "replace_noise": "it belongs to --merge-s2p, which writes a file; run noisefit-report for it",
    "svg": "it writes a file; run noisefit-report for it",
    "plot": "it writes a file; run noisefit-report for it",
    "force": "it replaces written files, and report() writes none",
    "help": "see help(noisefit.report) and noisefit-report --help",
    "version": "see noisefit-report --version",
}


def _options():
    """keyword -> (option name, arity) for the options report() takes, and
    keyword -> reason for those it refuses."""
    taken = {}
    refused = {}
    for name, arity, in_fit in _core.report_options():
        keyword = name[2:].replace("-", "_")
        if keyword in _NOT_TAKEN:
            refused[keyword] = f"{name}: {_NOT_TAKEN[keyword]}"
        elif not in_fit:
            refused[keyword] = (f"{name} is not used in a fit of FILE's measurements "
                                f"(noisefit.plan() and noisefit.assess() plan and judge points)")
        else:
            taken[keyword] = (name, arity)
    return taken, refused


OPTIONS, _REFUSED = _options()


class StrictFailure(UserWarning):
    """Raised by report(..., strict=True) where noisefit-report --strict ends
    with status 4 (the parameters fail the physical check, the pattern is
    warned, the residuals fail the chi-square test or a bench file is
    interpolated across too large a phase step). The message is the
    program's; ``report`` holds the result the program wrote all the same,
    ``status`` is 4."""

    def __init__(self, message: str, report: "Report"):
        super().__init__(message)
        self.message = message
        self.report = report
        self.status = 4


def _value_text(value, keyword: str) -> bytes:
    """One option value as the program's argument: text and file names as
    given, numbers in the shortest form that reads back to them."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{keyword}= takes a value, not {value!r}")
    if isinstance(value, (str, bytes, os.PathLike)):
        text = os.fsencode(value)
        if b"\0" in text:
            raise ValueError(f"{keyword}= {value!r} holds a NUL byte, which no argument holds")
        return text
    if isinstance(value, numbers.Integral):
        return str(int(value)).encode()
    if isinstance(value, numbers.Real):
        return repr(float(value)).encode()
    raise TypeError(f"{keyword}= takes text, a file name or a number (is {type(value).__name__})")


def _arguments(path, options: dict) -> list:
    given, name = file_name(path)
    if name == b"-":
        raise ValueError("path '-' is noisefit-report's standard input; report() reads files "
                         "only (a file named '-' is './-')")
    args = [b"--json"]
    for keyword, value in options.items():
        if keyword in _REFUSED:
            raise TypeError(f"report() does not take {keyword}=: {_REFUSED[keyword]}")
        if keyword not in OPTIONS:
            raise TypeError(f"report() got an unexpected keyword argument {keyword!r}")
        option, arity = OPTIONS[keyword]
        if value is None:
            continue
        if arity == "flag":
            if not isinstance(value, (bool, np.bool_)):
                raise TypeError(f"{keyword}= is a flag: True or False (is {value!r})")
            if value:
                args.append(option.encode())
            continue
        values = [value]
        if arity == "repeated" and isinstance(value, (list, tuple, np.ndarray)):
            values = list(value)
        for v in values:
            args.append(option.encode() + b"=" + _value_text(v, keyword))
    # FILE after "--": any name, one beginning with "-" too.
    args += [b"--", name]
    return args


def _refuse_constant(text: str):
    raise ValueError(f"the report's JSON holds {text}, which is no JSON number")


def _unique_keys(pairs):
    d = {}
    for key, value in pairs:
        if key in d:
            raise ValueError(f"the report's JSON gives {key!r} twice")
        d[key] = value
    return d


# The "schema" of the JSON this module reads: its names are those of the
# glossary (nfmin_db, gamma_opt, ...).
JSON_SCHEMA = 2


def parse_json(text: bytes):
    """The program's JSON output as Python values, read strictly (UTF-8, no
    NaN or Infinity, no key twice)."""
    return json.loads(text.decode("utf-8"), parse_constant=_refuse_constant,
                      object_pairs_hook=_unique_keys)


def _number(x) -> float:
    """A JSON number as float; null (a value that is not finite) as NaN."""
    return math.nan if x is None else float(x)


def _single(x) -> float:
    """A single-precision value the JSON gives in its shortest form, as that
    single (exact in the float)."""
    return float(np.float32(x))


def _sigmas(s: dict, sigma_nf: float, condition: float, **more) -> Uncertainty:
    return Uncertainty(nfmin_db=_number(s["nfmin_db"]), rn_ohm=_number(s["rn_ohm"]),
                       gamma_opt=Gaopt(_number(s["gamma_opt"]["mag"]),
                                       _number(s["gamma_opt"]["ang"])),
                       sigma_nf=sigma_nf, condition=condition, **more)


def _uncertainty(u: dict) -> Optional[Uncertainty]:
    if not u["defined"]:
        return None
    r = u["from_residuals"]
    from_residuals = None
    # A fit weighted by the measurements' own uncertainties gives the
    # residuals' scale relative to them ("relative_scale"), not in dB.
    sigma_db = None if r is None or "sigma_db" not in r else _number(r["sigma_db"])
    if r is not None:
        from_residuals = _sigmas(r, float("nan") if sigma_db is None else sigma_db,
                                 _number(u["condition"]))
    return _sigmas(u, _number(u["sigma_nf_db"]), _number(u["condition"]),
                   degrees_of_freedom=0 if r is None else r["degrees_of_freedom"],
                   residual_sigma_db=sigma_db,
                   from_residuals=from_residuals)


def _warnings(u: dict) -> tuple:
    """What the report warns of the pattern: the curve the points lie on,
    then the warnings (the JSON's "pattern" joins them with "; ")."""
    warnings = tuple(u["warnings"])
    text = u["pattern"] or ""
    joined = "; ".join(warnings)
    if not warnings:
        curve = text
    elif text.endswith("; " + joined):
        curve = text[:-len(joined) - 2]
    else:
        curve = ""
    return ((curve,) if curve else ()) + warnings


def _check(entry: dict) -> PhysicalCheck:
    c = entry["checks"]
    fit = entry["fit"]
    margins = tuple(_number(m["margin"]) / _number(m["sigma"])
                    if m["sigma"] is not None and m["sigma"] > 0 else math.nan
                    for m in c["margins"])
    return PhysicalCheck(
        # The margin of "r > 0" is r itself; |GAopt| of the parameters' singles.
        fmin=_number(fit["fmin"]), r=_number(c["margins"][1]["margin"]),
        gamma_magnitude=abs(complex(_single(fit["gamma_opt"]["re"]),
                                    _single(fit["gamma_opt"]["im"]))),
        invariant_n=_number(c["invariant_n"]),
        ratio=_number(c["ratio_4n_over_fmin_minus_1"]), fmin_ok=c["fmin_at_least_1"],
        r_ok=c["r_positive"], gamma_ok=c["gamma_opt_inside_unit_circle"],
        bound_ok=c["fmin_minus_1_at_most_4n"], violations=tuple(c["violations"]),
        not_significant=tuple(c["not_significant"]), margin_sigmas=margins)


def _parameters(entry: dict) -> NoiseParameters:
    """The NoiseParameters of one fit of the JSON report (a single file's
    report, or one frequency of a sweep's)."""
    fit = entry["fit"]
    u = fit["uncertainty"]
    p = NoiseParameters.__new__(NoiseParameters)
    p.nfmin_db = _single(fit["nfmin_db"])
    p.r = _single(fit["r"])
    p.gamma_opt = complex(_single(fit["gamma_opt"]["re"]), _single(fit["gamma_opt"]["im"]))
    p.rn_ohm = _number(fit["rn_ohm"])
    p.fmin = _number(fit["fmin"])
    p.method = fit["method"]
    p.iterations = fit["gauss_newton_corrections"]
    p.residuals_db = np.array([_number(x) for x in entry["residuals"]["db"]], dtype=np.float64)
    p.rms_db = _number(entry["residuals"]["rms_db"])
    loo = entry["leave_one_out"]
    p.leave_one_out_db = None if loo is None else np.array(
        [_number(x) for x in loo["errors_db"]], dtype=np.float64)
    p.uncertainty = _uncertainty(u)
    p.sigma_nf = _number(u["sigma_nf_db"])
    p.goodness_of_fit = None if u["goodness_of_fit"] is None else GoodnessOfFit(
        **u["goodness_of_fit"])
    # The JSON names no kind of pattern: its words are in warnings.
    p.pattern = None
    p.warnings = _warnings(u)
    p.outliers = () if u["outliers"] is None else tuple(i - 1 for i in u["outliers"]["flagged"])
    p._gamma_opt_value = p.gamma_opt
    p._check = _check(entry)
    p._rn_value = p._check.r
    return p


def _sweep(j: dict) -> Sweep:
    points = []
    for f in j["frequencies"]:
        count = len(f["input"]["measurements"])
        if f["failed"]:
            points.append(SweepPoint(float(f["freq_hz"]), None,
                                     FitError(f["failure"], None), count))
        else:
            points.append(SweepPoint(float(f["freq_hz"]), _parameters(f), None, count))
    return Sweep(points)


class Report(Mapping):
    """noisefit-report's JSON report as Python values: as a mapping it is the
    JSON object itself (report == json.loads(noisefit-report --json ...)).

    ``fit`` is the fit as :class:`NoiseParameters` for a file of one
    frequency (None for a sweep); ``sweep`` the :class:`Sweep` of a file
    with an option line (None otherwise). ``status`` is the program's exit
    status: 0, or 3 for a sweep where some frequencies failed (``message``
    then holds the program's message; their SweepPoints hold a FitError).
    ``budgets`` holds, for raw bench data, each frequency's
    :class:`Budget` in the sweep's order (None where the program gives
    none); it is empty for measurements that are not raw.
    """

    def __init__(self, data: dict, status: int, message: str):
        if data.get("schema") != JSON_SCHEMA:
            raise ValueError(f"the report's JSON is of schema {data.get('schema', 1)!r}, "
                             f"this module reads schema {JSON_SCHEMA}")
        self._data = data
        self.status = status
        self.message = message
        self.is_sweep = "frequencies" in data
        self.fit = None if self.is_sweep else _parameters(data)
        self.sweep = _sweep(data) if self.is_sweep else None
        frequencies = data.get("frequencies", [])
        self.budgets = tuple(
            Budget._from_json(f["freq_hz"], f["raw"]["budget"] if "raw" in f else None)
            for f in frequencies) if any("raw" in f for f in frequencies) else ()

    def __getitem__(self, key):
        return self._data[key]

    def __iter__(self):
        return iter(self._data)

    def __len__(self):
        return len(self._data)

    def __repr__(self) -> str:
        what = repr(self.sweep) if self.is_sweep else repr(self.fit)
        return f"Report({self._data.get('input', {}).get('file', self._data.get('file'))!r}, {what})"

    def to_dict(self) -> dict:
        """The JSON object (the parsed values themselves)."""
        return self._data


def _message(err: bytes) -> str:
    text = err.decode("utf-8", errors="replace").rstrip("\n")
    prefix = "noisefit-report: "
    return "\n".join(line[len(prefix):] if line.startswith(prefix) else line
                     for line in text.split("\n"))


def run(path, **options):
    """The program's run on the keywords as they are given: (status, standard
    output, messages) as bytes; the arguments are refused as report()
    refuses them. For tests and for comparison with the program."""
    return _core.run_report(_arguments(path, options))


def report(path, **options) -> Report:
    """noisefit-report --json on the measurement file path, in process: the
    same values, warnings and refusals as the program, as Python objects.

    Every option of noisefit-report that is used in a fit is a keyword,
    spelled with underscores: ``input_network=``, ``receiver=``, ``dut=``,
    ``output_network=``, ``freq=``, ``at=``, ``sigma_nf=``,
    ``sigma_gamma=``, ``monte_carlo=``, ``seed=``, ``circle=[...]``,
    ``nf=[...]``, ``physical=True``, ``reject_outliers=True``,
    ``strict=True`` (``noisefit.report_options()`` lists them; a new
    option of the program is a keyword by itself). A flag takes True or
    False; a value is text (as on the command line: ``freq="2GHz"``,
    ``nf=["0.3@45"]``), a file name (str, bytes, os.PathLike) or a number
    (written in its shortest form: 0.1 is "0.1"); a repeated option takes
    a list or one value; None leaves an option out.

    Not taken (TypeError naming the keyword, before any run): the options
    that write files (merge_s2p, output, replace_noise, svg, plot, force),
    the output formats (json, touchstone: the result is the JSON), help,
    version and the options of --plan; an unknown keyword. path "-" (the
    program's standard input) is refused with ValueError.

    ValueError with the program's message where it refuses the input
    (status 2); FitError (``kind`` None, the message the program's) where
    the fit fails (status 3: a single fit, or every frequency of a sweep;
    ``report`` then holds a sweep's report, else None); StrictFailure, a
    UserWarning, where strict=True ends the program with status 4 (the
    result in its ``report``). A sweep where only some frequencies failed
    is returned, with ``status`` 3.

    The run releases the GIL and is reentrant: calls in several threads
    run side by side (it writes no file, so it changes no signal
    disposition, umask or descriptor of the process).
    """
    status, out, err = _core.run_report(_arguments(path, options))
    message = _message(err)
    if status == 0:
        return Report(parse_json(out), 0, message)
    if status == 2:
        raise ValueError(message)
    if status == 3:
        result = Report(parse_json(out), 3, message) if out else None
        if result is not None and result.is_sweep and result.sweep.ok.any():
            return result
        error = FitError(message, None)
        error.report = result
        raise error
    if status == 4:
        raise StrictFailure(message, Report(parse_json(out), 4, message))
    raise RuntimeError(f"noisefit-report ended with status {status}: {message}")


def report_options() -> dict:
    """The keywords report() takes: keyword -> the program's option name."""
    return {keyword: option for keyword, (option, _) in OPTIONS.items()}
