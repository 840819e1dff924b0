"""Measurement files, read as noisefit-report reads them."""

from __future__ import annotations

import errno
import os
from dataclasses import dataclass
from typing import Optional, Union

import numpy as np

from . import _core


@dataclass(frozen=True)
class Measurements:
    """The measurements of a file, one entry per measurement in file order.

    ``mag``, ``ang_deg`` and ``nf_db`` are the values as the program reads
    them (its single-precision values); ``gamma_s`` the source reflection
    coefficients as the program forms them from mag and ang_deg, so that
    ``noisefit.fit(m.gamma_s, m.nf_db)`` gives exactly noisefit-report's
    parameters for the file. ``freq_hz`` is None for a file that gives no
    frequencies (no option line), else the frequency of each
    measurement; ``line`` the line holding each measurement's last value.
    """

    path: Union[str, bytes]  # as given (os.fspath of the argument)
    mag: np.ndarray
    ang_deg: np.ndarray
    nf_db: np.ndarray
    gamma_s: np.ndarray
    freq_hz: Optional[np.ndarray]
    line: np.ndarray

    def __len__(self) -> int:
        return int(self.nf_db.size)

    def fit(self):
        """fit() of the measurements, or fit_sweep() when the file gives
        frequencies."""
        from .parameters import fit
        from .sweep import fit_sweep
        if self.freq_hz is None:
            return fit(self.gamma_s, self.nf_db)
        return fit_sweep(self.freq_hz, self.gamma_s, self.nf_db)


@dataclass(frozen=True)
class RawMeasurements:
    """A file of raw bench data (an option line with Y or HOTCOLD), one entry
    per measurement in increasing frequency, in file order within one:
    ``layout`` "Y" or "HOTCOLD", ``power_unit`` "DBM" or "W" for HOTCOLD
    (None for Y), the frequency, the tuner state, the Y factor in dB (for
    HOTCOLD the ratio of the powers), the powers as written (NaN for Y) and
    the line of each. noisefit.report(path, tuner=..., enr=...) turns them
    into noise figures.
    """

    path: Union[str, bytes]
    layout: str
    power_unit: Optional[str]
    freq_hz: np.ndarray
    state: np.ndarray
    y_db: np.ndarray
    p_hot: np.ndarray
    p_cold: np.ndarray
    line: np.ndarray

    def __len__(self) -> int:
        return int(self.y_db.size)


def file_name(path):
    """(the name as given, its bytes) of a str, bytes or os.PathLike path:
    TypeError for anything else, ValueError for a name holding a NUL byte."""
    try:
        given = os.fspath(path)
    except TypeError:
        raise TypeError(f"path must be str, bytes or os.PathLike (is {type(path).__name__})") \
            from None
    name = os.fsencode(given)
    if b"\0" in name:
        raise ValueError(f"path {given!r} holds a NUL byte, which no file name holds")
    return given, name


def read(path: Union[str, os.PathLike]) -> Union[Measurements, RawMeasurements]:
    """Reads a measurement file in any layout noisefit-report reads: per
    measurement magnitude, angle (degrees) and noise figure (dB), free-form,
    at least four measurements; a file of raw bench data (Y, HOTCOLD) gives
    RawMeasurements.

    path is str, bytes or os.PathLike, any name the system takes (bytes
    that are not UTF-8 too); the messages name the file as given, shown as
    noisefit-report shows names (control characters and bytes that are not
    UTF-8 escaped, as \\n or \\xFF).

    OSError (FileNotFoundError, PermissionError, IsADirectoryError ...) when
    the file cannot be opened; ValueError with noisefit-report's message
    (naming the file and the line) when its contents are refused, and for a
    name holding a NUL byte; TypeError when path is no file name.
    """
    given, name = file_name(path)
    result = _core.read_file(name)
    if result["failure"] == "unreadable":
        number = result["error_number"] or errno.EIO
        raise OSError(number, result["reason"], given)
    if result["failure"] != "none":
        raise ValueError(result["reason"])
    if result["raw_layout"]:
        return RawMeasurements(
            path=given,
            layout=result["raw_layout"],
            power_unit=result["power_unit"] or None,
            freq_hz=result["raw_freq_hz"],
            state=result["raw_state"],
            y_db=result["raw_y_db"],
            p_hot=result["raw_p_hot"],
            p_cold=result["raw_p_cold"],
            line=result["raw_line"],
        )
    return Measurements(
        path=given,
        mag=result["mag"],
        ang_deg=result["ang_deg"],
        nf_db=result["nf_db"],
        gamma_s=result["gamma_s"],
        freq_hz=result["freq_hz"] if result["has_frequencies"] else None,
        line=result["line"],
    )


def gamma_from_polar(mag, ang_deg):
    """Reflection coefficients from magnitude and angle (degrees) exactly as
    the program forms them from a measurement file (its single precision and
    its degrees-to-radians factor); arrays broadcast, NaN where refused."""
    m, a = np.broadcast_arrays(np.asarray(mag, dtype=np.float64),
                               np.asarray(ang_deg, dtype=np.float64))
    out = _core.gamma_from_polar(np.ascontiguousarray(m).ravel(),
                                 np.ascontiguousarray(a).ravel()).reshape(m.shape)
    return complex(out) if out.ndim == 0 else out
