// compute_report in its two steps, compute_fit and then complete_report (as
// the Python module makes them, the second when a part of it is first
// read; fit_many reuses one report and basis for set after set): the same
// report, its JSON and table byte for byte, and the same refusals, over fits
// of every kind and the settings that reach the steps, one report and basis
// taking every case in turn.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "measurement_text.h"
#include "report/computing/compute_report.h"
#include "report/computing/report.h"
#include "report/output/render.h"
#include "support/unit_fixture.h"
#include "synthetic.h"

namespace nf::report {
namespace {

using nf::testing::Device;
using nf::testing::Noise;
using nf::testing::set_from_text;

using ComputeReportSteps = nf::testing::UnitFixture;

const Device kDevice{0.8, 0.12, 0.45, 60.0};

std::string noisy(int count, std::uint64_t seed, double amplitude) {
  Noise noise(seed);
  return nf::testing::measurement_file(kDevice, count, &noise, amplitude);
}

// The twelve tuner points with the third noise figure 1 dB off: an outlier.
std::string spoiled() {
  std::istringstream lines(noisy(12, 5, 0.01));
  std::string text;
  std::string mag, ang;
  double nf = 0.0;
  for (int i = 0; lines >> mag >> ang >> nf; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "%s %s %.4f\n", mag.c_str(), ang.c_str(),
                  i == 2 ? nf + 1.0 : nf);
    text += line;
  }
  return text;
}

Requests with_requests() {
  Requests requests;
  requests.circles.push_back({"2.5", real_const("2.5")});
  requests.circles.push_back({"0.1", real_const("0.1")});  // below the minimum
  requests.gammas.push_back({"0.3@45", real_const("0.3"), real_const("45")});
  return requests;
}

Requests physical_monte_carlo() {
  Requests requests;
  requests.fit.physical = true;
  requests.fit.monte_carlo_sets = 30;
  requests.fit.seed = 7;
  requests.fit.has_seed = true;
  return requests;
}

Requests declared(double sigma_nf_db, double sigma_gamma) {
  Requests requests;
  requests.fit.sigma.sigma_nf_db = sigma_nf_db;
  requests.fit.sigma.sigma_gamma = sigma_gamma;
  return requests;
}

struct StepsCase {
  const char* what;
  std::string text;
  Requests requests;
};

std::vector<StepsCase> cases() {
  return {
      {"four points", nf::testing::measurement_file(kDevice, 4, nullptr, 0), Requests{}},
      {"four noisy points, circles and a prediction", noisy(4, 2, 0.02), with_requests()},
      {"five points", noisy(5, 3, 0.01), Requests{}},
      {"twelve points", noisy(12, 4, 0.01), Requests{}},
      {"twelve points, an outlier", spoiled(), Requests{}},
      {"twelve points, sigmas declared", noisy(12, 6, 0.05), declared(0.1, 0.01)},
      {"twelve points, --physical --monte-carlo", noisy(12, 8, 0.05), physical_monte_carlo()},
      {"seven points, circles and a prediction", noisy(7, 9, 0.02), with_requests()},
      {"noise factors for noise figures", nf::testing::noise_factors_file(kDevice), Requests{}},
      // Refused: five points on one circle, and four of which two are one.
      {"on one circle", "0.4 0 1.2\n0.4 72 1.3\n0.4 144 1.4\n0.4 216 1.3\n0.4 288 1.2\n",
       Requests{}},
      {"two points the same", "0.4 0 1.2\n0.4 0 1.3\n0.4 120 1.4\n0.8 60 1.9\n", Requests{}},
  };
}

TEST_F(ComputeReportSteps, GiveComputeReportsReportAndRefusals) {
  int fitted = 0;
  int refusals = 0;
  Report stepped;
  FitBasis basis;
  for (const StepsCase& c : cases()) {
    SCOPED_TRACE(c.what);
    const MeasurementSet set = set_from_text(c.text);
    Report whole;
    const InputError whole_error = compute_report(set, c.requests, whole);

    const InputError fit_error = compute_fit(set, c.requests, stepped, basis);
    EXPECT_EQ(fit_error.status, whole_error.status);
    EXPECT_EQ(fit_error.message, whole_error.message);
    EXPECT_EQ(stepped.refusal, whole.refusal);
    if (whole_error) {
      ++refusals;
      continue;
    }
    // What the first step gives is already the report's.
    EXPECT_EQ(stepped.NFopt.bits, whole.NFopt.bits);
    EXPECT_EQ(stepped.iterations, whole.iterations);
    EXPECT_EQ(stepped.rms_db, whole.rms_db);
    complete_report(c.requests, basis, stepped);
    const ReportInput whole_input{"m.dat", &set, &whole};
    const ReportInput stepped_input{"m.dat", &set, &stepped};
    EXPECT_EQ(render_json(stepped_input), render_json(whole_input));
    EXPECT_EQ(render_table(stepped_input), render_table(whole_input));
    ++fitted;
  }
  EXPECT_EQ(fitted, 9);
  EXPECT_EQ(refusals, 2);
}

}  // namespace
}  // namespace nf::report
