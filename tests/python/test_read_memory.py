"""noisefit.read reads a measurement file as it comes: memory is bounded by
the measurements kept, never by the size of the file or the length of a
line (the reader is the report's own)."""

import os
import subprocess
import sys

# A child Python within a 512 MiB address space reads a sparse 1 GiB file
# and a file of 1,000,001 measurements; before, the first ran out of memory.
CHILD = r"""
import resource, sys
import noisefit
resource.setrlimit(resource.RLIMIT_AS, (512 << 20, 512 << 20))
for name in sys.argv[1:]:
    try:
        noisefit.read(name)
        print(name, 'read')
    except ValueError as e:
        print(name, 'refused:', e)
    except MemoryError:
        print(name, 'out of memory')
"""


def test_a_huge_file_is_read_in_bounded_memory(tmp_path):
    sparse = tmp_path / "sparse.dat"
    with open(sparse, "wb") as f:
        f.truncate(1 << 30)
    many = tmp_path / "many.dat"
    many.write_bytes(b"0.3 0 1.9\n" * 1000001)
    done = subprocess.run([sys.executable, "-c", CHILD, str(sparse), str(many)],
                          capture_output=True, text=True, env=os.environ, timeout=120)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines == [
        f"{sparse} refused: {sparse}: line 1: the magnitude of measurement 1 is not a number",
        f"{many} refused: {many}: line 1000001: more than 1000000 measurements",
    ], done.stdout
