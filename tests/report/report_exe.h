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

}  // namespace nf::testing
