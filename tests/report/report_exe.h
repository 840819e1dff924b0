// The real noisefit-report executable, run as a child process.
#pragma once

#include <string>
#include <vector>

#include "support/child_process.h"

namespace nf::testing {

// noisefit-report run in dir with args, input piped to its standard input.
inline ChildResult run_report(const TempDir& dir, const std::vector<std::string>& args,
                              const std::string& input = "", double timeout_seconds = 10.0) {
  return run_child(NOISEFIT_REPORT_EXE, args, input, dir.path(), timeout_seconds);
}

// The head of a python3 script that checks a merged two-port file: the JSON
// report.json as d, out.s2p read by scikit-rf as n (numpy.complex, which
// scikit-rf still uses, restored; warnings silenced), its noise data present.
inline constexpr char kMergedCheckHead[] =
    "import json, warnings\n"
    "warnings.filterwarnings('ignore')\n"
    "import numpy\n"
    "numpy.complex = complex\n"
    "import skrf\n"
    "d = json.load(open('report.json'))\n"
    "n = skrf.Network('out.s2p')\n"
    "assert n.noisy\n";

// The head of a python3 script that reads the JSON file named by its first
// argument strictly, as d: no NaN or Infinity, no name twice in an object.
inline constexpr char kStrictJsonHead[] =
    "import json, math, sys\n"
    "def no_constant(c): raise ValueError('constant ' + c)\n"
    "def no_duplicates(pairs):\n"
    "    keys = [k for k, _ in pairs]\n"
    "    assert len(keys) == len(set(keys)), keys\n"
    "    return dict(pairs)\n"
    "d = json.loads(open(sys.argv[1]).read(), parse_constant=no_constant,\n"
    "               object_pairs_hook=no_duplicates)\n";

}  // namespace nf::testing
