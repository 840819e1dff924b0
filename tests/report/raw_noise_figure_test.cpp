// The conversion from a tuner bench's raw measurements to noise factors at
// the tuner's plane, and the fixtures' correction at an ambient temperature
// other than 290 K, against a bench cascaded in scikit-rf by noise
// correlation matrices (tests/report/raw_bench_cascade.py): the tuner states
// are lossy two-ports carrying their thermal noise at Ta, the noise source
// is mismatched, the receiver noisy.
#include "report/computing/raw_noise_figure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "report/computing/deembed.h"
#include "report/reading/network.h"
#include "support/child_process.h"
#include "support/optional_tools.h"

namespace nf::report {
namespace {

using nf::testing::read_file;
using nf::testing::TempDir;

double db(double f) {
  return 10.0 * std::log10(f);
}

std::vector<std::vector<double>> rows_of(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<double> row;
    double v = 0.0;
    while (words >> v) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

SMatrix s_of(const std::vector<double>& row, std::size_t at) {
  // S11 S21 S12 S22, each as real and imaginary parts.
  SMatrix s;
  s.s11 = Cplx(row[at], row[at + 1]);
  s.s21 = Cplx(row[at + 2], row[at + 3]);
  s.s12 = Cplx(row[at + 4], row[at + 5]);
  s.s22 = Cplx(row[at + 6], row[at + 7]);
  return s;
}

class ScikitRfRawBench : public ::testing::Test {
 protected:
  void SetUp() override {
    NF_NEEDS_TOOL(nf::testing::skrf_available(), "python3 cannot import skrf (python3-scikit-rf)");
    const nf::testing::ChildResult run = nf::testing::run_python(
        {std::string(NOISEFIT_SOURCE_DIR) + "/tests/report/raw_bench_cascade.py"}, dir_.path(),
        120.0);
    ASSERT_EQ(run.exit_status, 0) << run.err << run.out;
  }
  TempDir dir_;
};

// Item by item, the formulas against the cascade: Gamma_s, then F of what
// follows the tuner (the receiver alone, the device and the receiver).
TEST_F(ScikitRfRawBench, FormulasEqualTheCascade) {
  const auto rows = rows_of(read_file(dir_.path() + "/formula.txt"));
  ASSERT_EQ(rows.size(), 36u);
  double worst_db = 0.0;
  double worst_gamma = 0.0;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 20u);
    RawInputs in;
    in.state = s_of(row, 2);
    in.gamma_ns = Cplx(row[10], row[11]);
    in.enr_db = row[12];
    in.t_ambient = row[13];
    const Cplx gamma_s(row[14], row[15]);
    for (const std::size_t at : {16u, 18u}) {
      in.y = row[at];
      RawSteps steps;
      const InputError error = raw_noise_factor(in, steps);
      ASSERT_EQ(error.status, ExitStatus::done) << error.message;
      worst_gamma = std::fmax(worst_gamma, std::abs(steps.gamma_s - gamma_s));
      worst_db = std::fmax(worst_db, std::fabs(db(steps.f) - db(row[at + 1])));
      EXPECT_EQ(steps.t_cold, in.t_ambient);
      EXPECT_FALSE(low_state_gain(steps));
    }
  }
  std::printf("raw formulas against the cascade: |dF| <= %.3g dB, |dGamma_s| <= %.3g\n", worst_db,
              worst_gamma);
  EXPECT_LE(worst_db, 1e-14);
  EXPECT_LE(worst_gamma, 1e-15);
}

// The same Y read as if the bench were at 290 K misses: Ta is not optional.
TEST_F(ScikitRfRawBench, TwoHundredNinetyKelvinInsteadOfTaMisses) {
  const auto rows = rows_of(read_file(dir_.path() + "/formula.txt"));
  double least_miss_db = 1e9;
  for (const auto& row : rows) {
    RawInputs in;
    in.state = s_of(row, 2);
    in.gamma_ns = Cplx(row[10], row[11]);
    in.enr_db = row[12];
    in.t_ambient = kT0Kelvin;
    in.y = row[18];
    RawSteps steps;
    ASSERT_EQ(raw_noise_factor(in, steps).status, ExitStatus::done);
    least_miss_db = std::fmin(least_miss_db, std::fabs(db(steps.f) - db(row[19])));
  }
  std::printf("290 K in place of Ta: every F misses by at least %.3g dB\n", least_miss_db);
  EXPECT_GT(least_miss_db, 0.01);
}

// A fixture at Ta before the device, and one after it (with the receiver):
// the corrections give the device's own noise factor.
TEST_F(ScikitRfRawBench, FixturesAtTheAmbientTemperature) {
  const auto rows = rows_of(read_file(dir_.path() + "/fixture.txt"));
  const auto formula = rows_of(read_file(dir_.path() + "/formula.txt"));
  TwoPortFile dut;
  ASSERT_EQ(read_two_port(dir_.path() + "/dut.s2p", dut).status, ExitStatus::done);
  // The receiver's noise parameters per frequency: "rx FREQ NFMIN_DB RE IM RN".
  std::istringstream truth(read_file(dir_.path() + "/truth.txt"));
  std::vector<std::pair<double, NoiseParameters>> receivers;
  std::string part;
  double f = 0.0, nf = 0.0, re = 0.0, im = 0.0, rn = 0.0;
  while (truth >> part >> f >> nf >> re >> im >> rn) {
    if (part == "rx") {
      receivers.push_back(
          {f, noise_parameters_of_reflection(std::pow(10.0, nf / 10.0), rn / 50.0, Cplx(re, im))});
    }
  }
  ASSERT_EQ(receivers.size(), 3u);
  ASSERT_EQ(rows.size(), 12u);
  double worst_in = 0.0;
  double worst_out = 0.0;
  double miss_290 = 1e9;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 17u);
    const double ta = formula.front()[13];
    const Cplx gamma_s(row[9], row[10]);
    Bench in_bench;
    in_bench.has_input_network = true;
    in_bench.input_network = s_of(row, 1);
    in_bench.t_ambient = ta;
    CorrectedPoint p;
    ASSERT_EQ(correct_point(in_bench, gamma_s, row[14], p).status, ExitStatus::done);
    EXPECT_LE(std::abs(p.gamma_device - Cplx(row[11], row[12])), 1e-15);
    worst_in = std::fmax(worst_in, std::fabs(db(p.f_device) - db(row[13])));
    in_bench.t_ambient = kT0Kelvin;
    ASSERT_EQ(correct_point(in_bench, gamma_s, row[14], p).status, ExitStatus::done);
    miss_290 = std::fmin(miss_290, std::fabs(db(p.f_device) - db(row[13])));

    Bench out_bench;
    out_bench.has_dut = true;
    ASSERT_EQ(s_at(dut, row[0], out_bench.dut).status, ExitStatus::done);
    out_bench.has_output_network = true;
    out_bench.output_network = s_of(row, 1);
    out_bench.has_receiver = true;
    for (const auto& [freq, noise] : receivers) {
      if (freq == row[0]) out_bench.receiver = noise;
    }
    out_bench.t_ambient = ta;
    ASSERT_EQ(correct_point(out_bench, gamma_s, row[16], p).status, ExitStatus::done);
    worst_out = std::fmax(worst_out, std::fabs(db(p.f_device) - db(row[15])));
  }
  std::printf(
      "fixtures at Ta: input |dF| <= %.3g dB, output |dF| <= %.3g dB; the input one at 290 K "
      "misses by >= %.3g dB\n",
      worst_in, worst_out, miss_290);
  EXPECT_LE(worst_in, 1e-14);
  EXPECT_LE(worst_out, 1e-14);
  EXPECT_GT(miss_290, 0.003);
}

// The noise figure's sensitivities to Y and to the ENR (its uncertainty in
// the raw stage) against central differences of the conversion itself.
TEST_F(ScikitRfRawBench, SensitivitiesMatchDifferences) {
  const auto rows = rows_of(read_file(dir_.path() + "/formula.txt"));
  double worst = 0.0;
  for (const auto& row : rows) {
    RawInputs in;
    in.state = s_of(row, 2);
    in.gamma_ns = Cplx(row[10], row[11]);
    in.enr_db = row[12];
    in.t_ambient = row[13];
    in.y = row[18];
    RawSteps steps;
    ASSERT_EQ(raw_noise_factor(in, steps).status, ExitStatus::done);
    const RawSensitivity d = raw_sensitivity(steps, in.enr_db);
    const auto nf_at = [&](double dy_db, double denr_db) {
      RawInputs moved = in;
      moved.y = in.y * std::pow(10.0, dy_db / 10.0);
      moved.enr_db = in.enr_db + denr_db;
      RawSteps s;
      EXPECT_EQ(raw_noise_factor(moved, s).status, ExitStatus::done);
      return db(s.f);
    };
    constexpr double h = 1e-5;
    const double per_y = (nf_at(h, 0.0) - nf_at(-h, 0.0)) / (2.0 * h);
    const double per_enr = (nf_at(0.0, h) - nf_at(0.0, -h)) / (2.0 * h);
    worst = std::fmax(worst, std::fabs(per_y - d.per_y_db) / std::fabs(per_y));
    worst = std::fmax(worst, std::fabs(per_enr - d.per_enr_db) / std::fabs(per_enr));
    EXPECT_LT(d.per_y_db, 0.0);    // a larger Y: a quieter receiver
    EXPECT_GT(d.per_enr_db, 0.0);  // a hotter source read as colder: noisier
  }
  std::printf("sensitivities against central differences: relative error <= %.2g\n", worst);
  EXPECT_LE(worst, 1e-7);
}

// The refusals and the warning, one case each.
TEST(RawNoiseFactor, RefusalsAndWarning) {
  RawInputs in;
  in.state.s21 = in.state.s12 = Cplx(0.9, 0.0);
  in.enr_db = 15.0;
  in.t_ambient = 296.0;
  RawSteps steps;
  in.y = 1.0;
  InputError error = raw_noise_factor(in, steps);
  EXPECT_EQ(error.status, ExitStatus::refused);
  EXPECT_EQ(error.message, "the Y factor 1 (linear) is not above 1");
  in.y = 0.5;
  EXPECT_EQ(raw_noise_factor(in, steps).message, "the Y factor 0.5 (linear) is not above 1");
  in.y = 3.0;
  in.enr_db = -10.0;  // 319 K, at Ga 0.81: T_hot 313 K
  in.t_ambient = 320.0;
  error = raw_noise_factor(in, steps);
  EXPECT_EQ(error.status, ExitStatus::refused);
  EXPECT_NE(error.message.find("is not above T_cold 320 K"), std::string::npos) << error.message;
  in.enr_db = 15.0;
  in.t_ambient = 290.0;
  ASSERT_EQ(raw_noise_factor(in, steps).status, ExitStatus::done);
  EXPECT_FALSE(low_state_gain(steps));
  in.state.s21 = in.state.s12 = Cplx(0.099, 0.0);  // -20.09 dB
  ASSERT_EQ(raw_noise_factor(in, steps).status, ExitStatus::done);
  EXPECT_TRUE(low_state_gain(steps));
  in.state.s21 = in.state.s12 = Cplx(0.1, 0.0);  // -20 dB: not below
  ASSERT_EQ(raw_noise_factor(in, steps).status, ExitStatus::done);
  EXPECT_FALSE(low_state_gain(steps));
  // Powers: 3 dB apart in dBm, and in W.
  EXPECT_DOUBLE_EQ(y_of_powers_dbm(-60.0, -70.0), 10.0);
  EXPECT_DOUBLE_EQ(y_of_powers_w(2e-9, 1e-9), 2.0);
}

}  // namespace
}  // namespace nf::report
