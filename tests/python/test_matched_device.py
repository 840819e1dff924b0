"""A matched device (GAopt = 0): fit() and noisefit-report agree on 0 at
angle 0 (the program's arc tangent refuses the angle of 0)."""

import math

import numpy as np

import noisefit


def test_the_matched_optimum_is_the_programs(tmp_path, report_json):
    path = tmp_path / "matched.dat"
    path.write_text("0 0 1.00\n0.5 0 1.50\n0.5 120 1.50\n0.5 -120 1.50\n")
    m = noisefit.read(path)
    p = noisefit.fit(m.gamma_s, m.nf_db)
    fit = report_json(path)["fit"]
    assert p.gamma_opt == 0 and math.degrees(np.angle(p.gamma_opt)) == 0.0
    assert fit["gamma_opt"] == {"mag": 0, "ang": 0, "re": 0, "im": 0}
    assert float(np.float32(p.nfmin_db)) == float(np.float32(fit["nfmin_db"]))
    assert float(np.float32(p.r)) == float(np.float32(fit["r"]))
