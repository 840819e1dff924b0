"""The installed package: cmake --install puts it in Debian's layout, where
Debian's interpreter imports it with nothing but PYTHONPATH."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import EXAMPLES, marked_lines


def test_installed_package_imports_and_fits(tmp_path):
    build = os.environ.get("NOISEFIT_BUILD_DIR")
    cmake = os.environ.get("NOISEFIT_CMAKE", "cmake")
    if not build:
        pytest.skip("NOISEFIT_BUILD_DIR is not set (run the tests through ctest)")
    prefix = tmp_path / "prefix"
    done = subprocess.run([cmake, "--install", build, "--prefix", str(prefix), "--component",
                           "python"], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    package = prefix / "lib" / "python3" / "dist-packages" / "noisefit"
    names = sorted(p.name for p in package.iterdir())
    assert "__init__.py" in names
    assert any(n.startswith("_core.") and n.endswith(".so") for n in names), names

    code = ("import noisefit\n"
            f"m = noisefit.read({str(EXAMPLES[0])!r})\n"
            "p = noisefit.fit(m.gamma_s, m.nf_db)\n"
            "print('result:', noisefit.__file__)\n"
            "print('result:', repr(p.nfmin_db))\n")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
           "PYTHONPATH": str(prefix / "lib" / "python3" / "dist-packages")}
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                          cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    where, value = marked_lines(done.stdout)
    assert Path(where).resolve().is_relative_to(package.resolve())
    import noisefit
    m = noisefit.read(EXAMPLES[0])
    assert float(value) == noisefit.fit(m.gamma_s, m.nf_db).nfmin_db
