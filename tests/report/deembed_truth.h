// The benches tests/report/deembed_cascade.py cascades in scikit-rf: for each
// bench and frequency the device's noise parameters, and every source point
// at the tuner's plane and at the device's.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "report/reading/network.h"
#include "support/child_process.h"

namespace nf::testing {

struct TruthPoint {
  nf::report::Cplx gamma_s;
  double f_measured;
  nf::report::Cplx gamma_device;
  double f_device;
};

struct TruthCase {
  std::string bench;
  double freq_hz = 0.0;
  double nfmin_db = 0.0;
  nf::report::Cplx gopt;
  double rn_ohm = 0.0;
  std::vector<TruthPoint> points;
};

// Runs deembed_cascade.py in dir (it writes cases.txt and the benches' .s2p
// files there) and reads its ten cases into cases; a fatal failure when the
// script fails or its cases are cut short (call in ASSERT_NO_FATAL_FAILURE).
inline void run_deembed_cascade(const TempDir& dir, std::vector<TruthCase>& cases) {
  const ChildResult run = nf::testing::run_python(
      {std::string(NOISEFIT_SOURCE_DIR) + "/tests/report/deembed_cascade.py"}, dir.path(), 120.0);
  ASSERT_EQ(run.exit_status, 0) << run.err << run.out;
  std::istringstream in(read_file(dir.path() + "/cases.txt"));
  std::string word;
  while (in >> word) {
    ASSERT_EQ(word, "case");
    TruthCase c;
    double re = 0.0;
    double im = 0.0;
    int count = 0;
    in >> c.bench >> c.freq_hz >> c.nfmin_db >> re >> im >> c.rn_ohm >> count;
    c.gopt = nf::report::Cplx(re, im);
    for (int i = 0; i < count; ++i) {
      double v[6];
      for (double& x : v) in >> x;
      c.points.push_back({nf::report::Cplx(v[0], v[1]), v[2], nf::report::Cplx(v[3], v[4]), v[5]});
    }
    ASSERT_TRUE(in) << "cases.txt cut short";
    cases.push_back(c);
  }
  ASSERT_EQ(cases.size(), 10u);
}

}  // namespace nf::testing
