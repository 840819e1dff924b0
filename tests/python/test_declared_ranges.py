"""The declared uncertainty's range is noisefit-report's --sigma-nf range,
in fit(), assess() and plan() alike."""

import math
from types import SimpleNamespace

import numpy as np
import pytest

import noisefit
from conftest import TUNER_POINTS, model_nf_db

GAMMA = np.array([m * np.exp(1j * math.radians(d)) for m, d in TUNER_POINTS])
NF = model_nf_db(0.8, 0.12, 0.4j, GAMMA)
RANGE = "the noise-figure uncertainty must be a number from 0.0001 to 10 dB"


@pytest.mark.parametrize("sigma", [1e154, 1e-300, 9.9e-5, 10.5])
def test_every_call_refuses_an_uncertainty_outside_the_range(sigma):
    with pytest.raises(ValueError, match=RANGE):
        noisefit.fit(GAMMA, NF, sigma_nf=sigma)
    with pytest.raises(ValueError, match=RANGE):
        noisefit.assess(GAMMA, sigma_nf=sigma)
    with pytest.raises(ValueError, match=RANGE):
        noisefit.plan(sigma_nf=sigma)


@pytest.mark.parametrize("sigma", [1e-4, 10.0])
def test_the_bounds_give_finite_uncertainties(sigma):
    u = noisefit.fit(GAMMA, NF, sigma_nf=sigma).uncertainty
    assert all(math.isfinite(v) for v in (u.nfmin_db, u.rn_ohm, u.gamma_opt.mag, u.gamma_opt.ang))


@pytest.mark.parametrize("device, why", [
    # Anything with the three attributes is a planning device.
    (SimpleNamespace(nfmin_db=-10.0, gamma_opt=0.2, rn_ohm=20.0),
     "NFMIN_DB -10 is not from 0 to 30 dB"),
    (SimpleNamespace(nfmin_db=3.0, gamma_opt=0.2, rn_ohm=1.0), r"the parameters fail Fmin - 1 <= 4N"),
])
def test_the_device_has_the_ranges_of_the_programs_device_and_receiver(device, why):
    with pytest.raises(ValueError, match=why):
        noisefit.plan(device=device)
    with pytest.raises(ValueError, match=why):
        noisefit.assess(GAMMA, device)
