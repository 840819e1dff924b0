"""Ctrl-C during a long computation of the module: KeyboardInterrupt within a
fraction of a second, not when the computation ends."""

import os
import signal
import subprocess
import sys
import time

PLAN_300000 = """
import numpy as np
import noisefit
rng = np.random.default_rng(1)
n = 300000
candidates = 0.8 * np.sqrt(rng.uniform(0, 1, n)) * np.exp(2j * np.pi * rng.uniform(0, 1, n))
print("ready", flush=True)
try:
    noisefit.plan(points=30, candidates=candidates)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


def test_ctrl_c_stops_a_long_plan():
    """Planning 30 of 300,000 candidates takes about 9 s on the development
    machine (and raised KeyboardInterrupt only then, 14 s after the signal,
    for 100,000); the planner asks for signals every 20 ms, so the signal
    ends it at once. The bound of 2 s leaves room for a loaded machine."""
    child = subprocess.Popen([sys.executable, "-c", PLAN_300000], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=os.environ.copy())
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(0.5)  # inside the planner by now
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
        ended = time.monotonic()
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert out == "interrupted\n", err
    assert ended - sent < 2.0, ended - sent
