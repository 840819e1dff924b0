// The bench options through the real executable: the bench cascaded in
// scikit-rf (tests/report/deembed_cascade.py) read by noisefit-report with
// each correction alone and all together, at a file frequency and between
// two, the device's parameters recovered from the JSON (read by Python's
// json, strictly); data rounded to 0.01 dB against a Monte Carlo of the same
// rounding; the table; every refusal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "deembed_truth.h"
#include "report/computing/deembed.h"
#include "report/computing/least_squares.h"
#include "report/reading/network.h"
#include "report_exe.h"
#include "support/child_process.h"
#include "support/optional_tools.h"

namespace nf::report {
namespace {

using nf::testing::ChildResult;
using nf::testing::python3;
using nf::testing::read_file;
using nf::testing::run_child;
using nf::testing::TempDir;
using nf::testing::TruthCase;
using nf::testing::TruthPoint;

constexpr double kPi = 3.14159265358979323846;

// prefix, i, suffix (built by appending: g++ 12 warns wrongly about
// "m" + std::to_string(i)).
std::string numbered(const char* prefix, std::size_t i, const char* suffix) {
  std::string out(prefix);
  out += std::to_string(i);
  out += suffix;
  return out;
}

std::string digits(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// What the strict reading of one JSON output gives.
struct JsonFit {
  std::string method;
  double fmin = 0.0;
  Cplx gopt;
  double rn_ohm = 0.0;
  double invariant = 0.0;
  bool passed = false;
  std::string corrections;  // comma-separated, blanks as "_", "-" for none
  std::vector<Cplx> gamma_device;
  std::vector<double> f_device;
  // fit.uncertainty: the declared noise-figure uncertainty and the standard
  // uncertainties of NFmin (dB), Rn (ohm), |Gopt| and its angle (degrees).
  double sigma_nf_db = 0.0;
  double u[4] = {};
};

// Reads every file strictly (UTF-8, no duplicate key, no NaN or Infinity)
// and prints what the tests compare.
constexpr const char* kReadJson = R"(import json, sys
def pairs(kv):
    keys = [k for k, _ in kv]
    assert len(keys) == len(set(keys)), keys
    return dict(kv)
def constant(c):
    raise ValueError('not JSON: ' + c)
for name in sys.argv[1:]:
    d = json.loads(open(name, 'rb').read().decode('utf-8', 'strict'),
                   object_pairs_hook=pairs, parse_constant=constant)
    f, c, b = d['fit'], d['checks'], d.get('bench')
    u = f['uncertainty']
    assert u['defined'] is True, name
    us = [u['sigma_nf_db'], u['nfmin_db'], u['rn_ohm'], u['gamma_opt']['mag'], u['gamma_opt']['ang']]
    assert all(type(x) in (int, float) and x > 0 for x in us), (name, us)
    # Without the bench the measurements have no device plane: none listed.
    ms = d['input']['measurements'] if b else []
    print('result:', f['method'], repr(f['fmin']), repr(f['gamma_opt']['re']), repr(f['gamma_opt']['im']),
          repr(f['rn_ohm']), repr(c['invariant_n']), int(c['passed']),
          ','.join(x.replace(' ', '_') for x in b['corrections']) if b else '-',
          ' '.join(repr(float(x)) for x in us), len(ms))
    for m in ms:
        p = m['device_plane']
        print('result:', repr(p['gamma']['re']), repr(p['gamma']['im']), repr(p['f']))
)";

class BenchExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    NF_NEEDS_TOOL(nf::testing::skrf_available(), "python3 cannot import skrf (python3-scikit-rf)");
    ASSERT_NO_FATAL_FAILURE(nf::testing::run_deembed_cascade(dir_, cases_));
    dir_.write_file("read_json.py", kReadJson);
  }

  // The bench's options for the script's bench names.
  static std::vector<std::string> options_for(const std::string& bench) {
    std::vector<std::string> args;
    if (bench == "input" || bench == "all")
      args.insert(args.end(), {"--input-network", "fix1.s2p"});
    if (bench != "input") args.insert(args.end(), {"--dut", "dut.s2p"});
    if (bench == "receiver" || bench == "output_receiver" || bench == "all") {
      args.insert(args.end(), {"--receiver", "rx.s2p"});
    }
    if (bench == "output" || bench == "output_receiver" || bench == "all") {
      args.insert(args.end(), {"--output-network", "fix2.s2p"});
    }
    return args;
  }

  static std::string expected_corrections(const std::string& bench) {
    if (bench == "input") return "input_network";
    if (bench == "receiver") return "receiver";
    if (bench == "output") return "output_network";
    if (bench == "output_receiver") return "output_network,receiver";
    return "input_network,output_network,receiver";
  }

  // A measurement file of the first count points: |Gamma_s|, its angle and
  // the noise figure read, each rounded to step dB when step > 0.
  std::string measurement_file(const TruthCase& c, std::size_t count, double step = 0.0) const {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
      const TruthPoint& p = c.points[i];
      double nf = 10.0 * std::log10(p.f_measured);
      if (step > 0.0) nf = std::round(nf / step) * step;
      text += digits(std::abs(p.gamma_s)) + " " + digits(std::arg(p.gamma_s) * 180.0 / kPi) + " " +
              digits(nf) + "\n";
    }
    return text;
  }

  ChildResult report(const std::vector<std::string>& args) const {
    return nf::testing::run_report(dir_, args);
  }

  // Runs noisefit-report --json for every argument list (each writing
  // outN.json) and reads the outputs strictly.
  std::vector<JsonFit> json_fits(const std::vector<std::vector<std::string>>& runs) const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      std::vector<std::string> args = runs[i];
      args.push_back("--json");
      const ChildResult r = report(args);
      EXPECT_EQ(r.exit_status, 0) << r.err;
      names.push_back(numbered("out", i, ".json"));
      dir_.write_file(names.back(), r.out);
    }
    std::vector<std::string> args = {"read_json.py"};
    args.insert(args.end(), names.begin(), names.end());
    const ChildResult read = nf::testing::run_python(args, dir_.path(), 60.0);
    EXPECT_EQ(read.exit_status, 0) << read.err;
    std::istringstream in(read.out);
    std::vector<JsonFit> fits;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      JsonFit f;
      double re = 0.0;
      double im = 0.0;
      int passed = 0;
      std::size_t count = 0;
      in >> f.method >> f.fmin >> re >> im >> f.rn_ohm >> f.invariant >> passed >> f.corrections >>
          f.sigma_nf_db >> f.u[0] >> f.u[1] >> f.u[2] >> f.u[3] >> count;
      f.gopt = Cplx(re, im);
      f.passed = passed != 0;
      for (std::size_t k = 0; k < count; ++k) {
        double v[3];
        for (double& x : v) in >> x;
        f.gamma_device.emplace_back(v[0], v[1]);
        f.f_device.push_back(v[2]);
      }
      EXPECT_TRUE(in) << "reading the JSON of run " << i << ":\n" << read.out;
      fits.push_back(f);
    }
    return fits;
  }

  std::vector<std::string> args_for(const TruthCase& c, const std::string& file) const {
    std::vector<std::string> args = {file, "--freq", digits(c.freq_hz / 1e9)};
    const std::vector<std::string> bench = options_for(c.bench);
    args.insert(args.end(), bench.begin(), bench.end());
    return args;
  }

  TempDir dir_;
  std::vector<TruthCase> cases_;
};

double nfmin_db_of(const JsonFit& f) {
  return 10.0 * std::log10(f.fmin);
}

double invariant_of(const TruthCase& c) {
  return c.rn_ohm / kReferenceOhm * (1.0 - std::norm(c.gopt)) / std::norm(1.0 + c.gopt);
}

// Exact data: every bench (each correction alone and all together) at 2 GHz
// (a file frequency) and 2.2 GHz (between two), 12 points, least squares.
TEST_F(BenchExecutable, RecoversTheDeviceOfTheCascadeOnExactData) {
  std::vector<std::vector<std::string>> runs;
  for (std::size_t i = 0; i < cases_.size(); ++i) {
    const std::string file = numbered("m", i, ".txt");
    dir_.write_file(file, measurement_file(cases_[i], cases_[i].points.size()));
    runs.push_back(args_for(cases_[i], file));
  }
  // The receiver as fixed parameters at the file frequency 2 GHz: the rx.s2p
  // noise block's values there (NFmin 3.62 dB, Gopt 0.19 at -38.7 degrees,
  // Rn 35 ohm).
  std::size_t fixed_case = 0;
  while (!(cases_[fixed_case].bench == "all" && cases_[fixed_case].freq_hz == 2e9)) ++fixed_case;
  {
    std::vector<std::string> args = runs[fixed_case];
    for (std::size_t k = 0; k + 1 < args.size(); ++k) {
      if (args[k] == "--receiver") {
        args[k + 1] = "3.62,35,0.19@-38.7";
      }
    }
    runs.push_back(args);
  }
  const std::vector<JsonFit> fits = json_fits(runs);
  ASSERT_EQ(fits.size(), cases_.size() + 1);
  double worst[6] = {};  // NFmin, Gopt, Rn, Gamma', F/F, N/N
  for (std::size_t i = 0; i < fits.size(); ++i) {
    const TruthCase& c = cases_[i < cases_.size() ? i : fixed_case];
    const JsonFit& f = fits[i];
    const std::string what =
        c.bench + " at " + digits(c.freq_hz) + (i == cases_.size() ? " (fixed receiver)" : "");
    EXPECT_EQ(f.method, "least-squares") << what;
    EXPECT_EQ(f.corrections, expected_corrections(c.bench)) << what;
    const double e[3] = {std::fabs(nfmin_db_of(f) - c.nfmin_db), std::abs(f.gopt - c.gopt),
                         std::fabs(f.rn_ohm - c.rn_ohm)};
    EXPECT_LT(e[0], 1e-4) << what;
    EXPECT_LT(e[1], 1e-4) << what;
    EXPECT_LT(e[2], 0.01) << what;
    // The physical check is made on the device's parameters.
    EXPECT_TRUE(f.passed) << what;
    const double e_n = std::fabs(f.invariant - invariant_of(c)) / invariant_of(c);
    EXPECT_LT(e_n, 1e-4) << what;
    ASSERT_EQ(f.gamma_device.size(), c.points.size()) << what;
    for (std::size_t k = 0; k < c.points.size(); ++k) {
      const double dg = std::abs(f.gamma_device[k] - c.points[k].gamma_device);
      const double df = std::fabs(f.f_device[k] - c.points[k].f_device) / c.points[k].f_device;
      // The measurement file's values are read as singles: 6e-8 relative.
      EXPECT_LT(dg, 1e-6) << what << " point " << k;
      EXPECT_LT(df, 1e-6) << what << " point " << k;
      worst[3] = std::fmax(worst[3], dg);
      worst[4] = std::fmax(worst[4], df);
    }
    for (int j = 0; j < 3; ++j) worst[j] = std::fmax(worst[j], e[j]);
    worst[5] = std::fmax(worst[5], e_n);
  }
  std::printf(
      "  noisefit-report against scikit-rf, 11 benches x 12 points: NFmin %.2g dB, |dGopt| %.2g, "
      "Rn %.2g ohm; |dGamma'| %.2g, |dF|/F %.2g, dN/N %.2g\n",
      worst[0], worst[1], worst[2], worst[3], worst[4], worst[5]);
}

// The same through the four-point fit (the first four points): the
// program's single-precision arithmetic on the corrected values rounded to
// the nearest single.
TEST_F(BenchExecutable, FourPointFitOnCorrectedSingles) {
  std::vector<std::vector<std::string>> runs;
  for (std::size_t i = 0; i < cases_.size(); ++i) {
    const std::string file = numbered("four", i, ".txt");
    dir_.write_file(file, measurement_file(cases_[i], 4));
    runs.push_back(args_for(cases_[i], file));
  }
  const std::vector<JsonFit> fits = json_fits(runs);
  double worst[3] = {};
  for (std::size_t i = 0; i < fits.size(); ++i) {
    const TruthCase& c = cases_[i];
    EXPECT_EQ(fits[i].method, "four-point");
    const double e[3] = {std::fabs(nfmin_db_of(fits[i]) - c.nfmin_db),
                         std::abs(fits[i].gopt - c.gopt), std::fabs(fits[i].rn_ohm - c.rn_ohm)};
    EXPECT_LT(e[0], 2e-3) << c.bench << " " << c.freq_hz;
    EXPECT_LT(e[1], 2e-3) << c.bench << " " << c.freq_hz;
    EXPECT_LT(e[2], 0.05) << c.bench << " " << c.freq_hz;
    for (int j = 0; j < 3; ++j) worst[j] = std::fmax(worst[j], e[j]);
  }
  std::printf("  four-point fit in single precision: NFmin %.2g dB, |dGopt| %.2g, Rn %.2g ohm\n",
              worst[0], worst[1], worst[2]);
}

// Noise figures read to 0.01 dB, fitted with --sigma-nf the rounding's
// standard deviation (0.01/sqrt(12) dB). The oracle is a Monte Carlo of the
// same rounding: 1000 sets whose noise figures read at the tuner's plane
// carry independent errors uniform in +-0.005 dB, corrected and fitted in
// process. On every bench the executable's result on the rounded data lies
// within 4 of those standard deviations and within 3 of its own reported
// standard uncertainties of the truth, and each reported uncertainty lies
// within 25 % of the Monte Carlo spread: the uncertainties are those of the
// corrected data, the declared one carried from the tuner's plane to the
// device's. The same files fitted without the corrections report other
// uncertainties. (The declared 0.01/sqrt(12) dB is taken at the device's
// plane, not carried through the receiver's correction, which widens it by
// F/F_device: the reported uncertainties are up to 20 % below the spread on
// the benches with a receiver; see "From the bench to the device" in
// docs/noisefit-report.md.)
TEST_F(BenchExecutable, RoundedDataWithinTheSpreadOfTheirRounding) {
  const double sigma_nf = 0.01 / std::sqrt(12.0);
  std::vector<std::vector<std::string>> runs;
  for (std::size_t i = 0; i < cases_.size(); ++i) {
    const std::string file = numbered("r", i, ".txt");
    dir_.write_file(file, measurement_file(cases_[i], cases_[i].points.size(), 0.01));
    runs.push_back(args_for(cases_[i], file));
    runs.back().insert(runs.back().end(), {"--sigma-nf", digits(sigma_nf)});
  }
  for (std::size_t i = 0; i < cases_.size(); ++i) {
    runs.push_back({numbered("r", i, ".txt"), "--sigma-nf", digits(sigma_nf)});
  }
  const std::vector<JsonFit> fits = json_fits(runs);
  ASSERT_EQ(fits.size(), 2 * cases_.size());
  std::map<std::string, TwoPortFile> files;
  for (const char* name : {"fix1", "dut", "fix2", "rx"}) {
    ASSERT_EQ(read_two_port(dir_.path() + "/" + name + ".s2p", files[name]).status,
              ExitStatus::done);
  }
  const char* const names[4] = {"NFmin dB", "Rn ohm", "|Gopt|", "ang Gopt deg"};
  std::mt19937_64 random(20240617);
  std::uniform_real_distribution<double> rounding(-0.005, 0.005);
  double largest_z = 0.0;
  double worst_in_u[4] = {};
  double ratio_low[4] = {1e9, 1e9, 1e9, 1e9};
  double ratio_high[4] = {};
  double least_change = 1e9;  // of the uncertainties without the corrections
  // u / Monte Carlo spread over every parameter: the input network alone, and
  // the benches with the device's output side corrected.
  double input_only[2] = {1e9, 0.0};
  double output_side[2] = {1e9, 0.0};
  for (std::size_t i = 0; i < cases_.size(); ++i) {
    const TruthCase& c = cases_[i];
    const std::string what = c.bench + " " + digits(c.freq_hz);
    BenchFiles bf;
    if (c.bench == "input" || c.bench == "all") bf.input_network = &files["fix1"];
    if (c.bench != "input") bf.dut = &files["dut"];
    if (c.bench == "receiver" || c.bench == "output_receiver" || c.bench == "all") {
      bf.receiver_file = &files["rx"];
    }
    if (c.bench == "output" || c.bench == "output_receiver" || c.bench == "all") {
      bf.output_network = &files["fix2"];
    }
    Bench bench;
    ASSERT_EQ(bench_at(bf, c.freq_hz, bench).status, ExitStatus::done);
    constexpr int kTrials = 1000;
    // NFmin dB, Rn ohm, |Gopt|, its angle (degrees), |dGopt|.
    double sum[5] = {};
    double sum2[5] = {};
    for (int t = 0; t < kTrials; ++t) {
      std::vector<SourcePoint> points;
      for (const TruthPoint& p : c.points) {
        const double f = p.f_measured * std::pow(10.0, rounding(random) / 10.0);
        CorrectedPoint q;
        ASSERT_EQ(correct_point(bench, p.gamma_s, f, q).status, ExitStatus::done);
        points.push_back(device_source_point(q));
      }
      const LeastSquaresFit fit = fit_least_squares(points);
      ASSERT_EQ(fit.outcome, FitOutcome::converged);
      const Cplx y(fit.parameters.g_opt, fit.parameters.b_opt);
      const Cplx g = (1.0 - y) / (1.0 + y);
      const double v[5] = {
          10.0 * std::log10(fit.parameters.fmin), fit.parameters.rn * kReferenceOhm, std::abs(g),
          (std::arg(c.gopt) + std::remainder(std::arg(g) - std::arg(c.gopt), 2.0 * kPi)) * 180.0 /
              kPi,
          std::abs(g - c.gopt)};
      for (int j = 0; j < 5; ++j) {
        sum[j] += v[j];
        sum2[j] += v[j] * v[j];
      }
    }
    double sd[5];
    for (int j = 0; j < 5; ++j) {
      const double mean = sum[j] / kTrials;
      sd[j] = std::sqrt(std::fmax(sum2[j] / kTrials - mean * mean, 0.0));
    }
    // |dGopt| is a distance: its spread is taken as its root mean square.
    sd[4] = std::sqrt(sum2[4] / kTrials);
    const JsonFit& f = fits[i];
    EXPECT_EQ(f.sigma_nf_db, sigma_nf) << what;
    const double z[3] = {std::fabs(nfmin_db_of(f) - c.nfmin_db) / sd[0],
                         std::abs(f.gopt - c.gopt) / sd[4], std::fabs(f.rn_ohm - c.rn_ohm) / sd[1]};
    for (int j = 0; j < 3; ++j) {
      EXPECT_LT(z[j], 4.0) << what << " parameter " << j;
      largest_z = std::fmax(largest_z, z[j]);
    }
    const double error[4] = {
        nfmin_db_of(f) - c.nfmin_db, f.rn_ohm - c.rn_ohm, std::abs(f.gopt) - std::abs(c.gopt),
        std::remainder(std::arg(f.gopt) - std::arg(c.gopt), 2.0 * kPi) * 180.0 / kPi};
    const JsonFit& plain = fits[cases_.size() + i];
    EXPECT_EQ(plain.corrections, "-") << what;
    double change = 0.0;
    for (int j = 0; j < 4; ++j) {
      const double in_u = std::fabs(error[j]) / f.u[j];
      const double ratio = f.u[j] / sd[j];
      EXPECT_LE(in_u, 3.0) << what << " " << names[j] << ": error " << error[j] << ", u " << f.u[j];
      EXPECT_GE(ratio, 0.75) << what << " " << names[j] << ": u " << f.u[j] << ", Monte Carlo "
                             << sd[j];
      EXPECT_LE(ratio, 1.25) << what << " " << names[j] << ": u " << f.u[j] << ", Monte Carlo "
                             << sd[j];
      worst_in_u[j] = std::fmax(worst_in_u[j], in_u);
      ratio_low[j] = std::fmin(ratio_low[j], ratio);
      ratio_high[j] = std::fmax(ratio_high[j], ratio);
      double* range = c.bench == "input" ? input_only : output_side;
      range[0] = std::fmin(range[0], ratio);
      range[1] = std::fmax(range[1], ratio);
      change = std::fmax(change, std::fabs(plain.u[j] / f.u[j] - 1.0));
    }
    // Fitted at the tuner's plane the same measurements give the
    // uncertainties of another device (3.6 % or more apart here); the
    // corrected run's would equal them, to the last digits, if they were
    // computed on the data as measured.
    EXPECT_GT(change, 0.01) << what;
    least_change = std::fmin(least_change, change);
    std::printf(
        "  %s %.1f GHz, 0.01 dB data: NFmin %+.4f dB (u %.4f, sd %.4f), Rn %+.3f ohm (u %.3f, sd "
        "%.3f), |Gopt| %+.4f (u %.4f, sd %.4f), ang %+.3f deg (u %.3f, sd %.3f)\n",
        c.bench.c_str(), c.freq_hz / 1e9, error[0], f.u[0], sd[0], error[1], f.u[1], sd[1],
        error[2], f.u[2], sd[2], error[3], f.u[3], sd[3]);
  }
  std::printf("  largest error in Monte Carlo standard deviations: %.2f\n", largest_z);
  for (int j = 0; j < 4; ++j) {
    std::printf("  %-12s largest |error|/u %.2f; reported u / Monte Carlo spread %.3f to %.3f\n",
                names[j], worst_in_u[j], ratio_low[j], ratio_high[j]);
  }
  std::printf(
      "  u / Monte Carlo spread: input network alone %.3f to %.3f, with the receiver side "
      "%.3f to %.3f\n",
      input_only[0], input_only[1], output_side[0], output_side[1]);
  std::printf("  uncorrected fits: uncertainties differ by at least %.1f %% (largest parameter)\n",
              100.0 * least_change);
}

// --merge-s2p names the frequency in its file's unit: fix2.s2p is in MHz,
// so --freq 2200 is the same bench as --freq 2.2 without it.
TEST_F(BenchExecutable, MergeTakesTheFrequencyInItsFilesUnit) {
  const TruthCase* c = nullptr;
  for (const TruthCase& t : cases_) {
    if (t.bench == "input" && t.freq_hz == 2.2e9) c = &t;
  }
  ASSERT_NE(c, nullptr);
  dir_.write_file("m.txt", measurement_file(*c, c->points.size()));
  const std::vector<JsonFit> fits =
      json_fits({{"m.txt", "--input-network", "fix1.s2p", "--freq", "2.2"},
                 {"m.txt", "--input-network", "fix1.s2p", "--freq", "2200", "--merge-s2p",
                  "fix2.s2p", "--output", "merged.s2p"}});
  ASSERT_EQ(fits.size(), 2u);
  EXPECT_EQ(fits[0].fmin, fits[1].fmin);
  EXPECT_EQ(fits[0].gopt, fits[1].gopt);
  EXPECT_LT(std::fabs(nfmin_db_of(fits[1]) - c->nfmin_db), 1e-4);
  const std::string merged = read_file(dir_.path() + "/merged.s2p");
  EXPECT_NE(merged.find("\n2200 "), std::string::npos) << merged;
}

TEST_F(BenchExecutable, TableShowsBothPlanesAndTheCorrections) {
  const TruthCase& c = cases_.back();  // all, 2.2 GHz
  ASSERT_EQ(c.bench, "all");
  dir_.write_file("m.txt", measurement_file(c, c.points.size()));
  const ChildResult r = report(args_for(c, "m.txt"));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  for (const char* text :
       {"bench corrections at 2.2 GHz, applied before the fit:\n",
        "    input network   fix1.s2p (passive, 290 K): Gamma' = its output reflection, F = Ga F\n",
        "    output network  fix2.s2p (passive, 290 K), between device and receiver\n",
        "    receiver        rx.s2p (noise block), through the device dut.s2p: F = F - "
        "(F_rx(Gamma_out) - 1) / Ga_device\n",
        "  physical check: passed\n"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
  // The first measurement at both planes: as given (Gamma_s 0, the noise
  // figure read) and at the device (scikit-rf's Gamma' and F).
  const TruthPoint& p = c.points[0];
  char row[200];
  std::snprintf(row, sizeof row, "     .000      .00    %5.2f%10.4f%10.3f%10.4f",
                10.0 * std::log10(p.f_measured), std::abs(p.gamma_device),
                std::arg(p.gamma_device) * 180.0 / kPi, 10.0 * std::log10(p.f_device));
  EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out;
  // The fit's table is the device plane's: Gamma' in the dialogue's fields,
  // F_device to the 4 decimals of the model beside it.
  EXPECT_NE(r.out.find("\n     .099   -51.00   1.0785    1.0785"), std::string::npos) << r.out;
}

TEST_F(BenchExecutable, EveryRefusalNamesWhatIsWrong) {
  const TruthCase& c = cases_.front();
  dir_.write_file("m.txt", measurement_file(c, c.points.size()));
  // An active "fixture": S21 of 1.2.
  dir_.write_file("active.s2p", "# GHz S RI R 50\n1 0 0 1.2 0 0 0 0 0\n3 0 0 1.2 0 0 0 0 0\n");
  dir_.write_file("rx_no_noise.s2p", "# GHz S RI R 50\n1 0 0 5 0 0 0 0 0\n3 0 0 5 0 0 0 0 0\n");
  // A one-port file (an antenna's reflection), named as one and named as a
  // two-port: three lines of three numbers are no two-port record.
  const std::string one_port = "# GHz S MA R 50\n1.0 0.3 0.2\n2.0 0.3 0.2\n3.0 0.3 0.2\n";
  dir_.write_file("ant.s1p", one_port);
  dir_.write_file("ant.s2p", one_port);
  // Receivers' noise blocks no two-port can have (Rn/50 in the last column).
  const std::string network = "# GHz S RI R 50\n1.5 0 0 5 0 0 0 0 0\n3.5 0 0 5 0 0 0 0 0\n";
  dir_.write_file("rx_below_0db.s2p", network + "1 2 0.2 30 0.8\n3 -3 0.2 30 0.8\n");
  dir_.write_file("rx_rn_0.s2p", network + "1 2 0.2 30 0\n3 2 0.2 30 0.8\n");
  dir_.write_file("rx_too_quiet.s2p", network + "1 3 0.2 30 0.02\n3 3 0.2 30 0.8\n");
  ASSERT_EQ(mkfifo((dir_.path() + "/fifo.s2p").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir_.path() + "/folder.s2p").c_str(), 0700), 0);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"m.txt", "--input-network", "fix1.s2p", "--freq", "3.5"},
       "fix1.s2p: the frequency 3.5 GHz is outside the network data (1 GHz to 3 GHz)"},
      {{"m.txt", "--input-network", "fix1.s2p", "--freq", "0.5"},
       "fix1.s2p: the frequency 0.5 GHz is outside the network data (1 GHz to 3 GHz)"},
      {{"m.txt", "--dut", "dut.s2p", "--receiver", "rx.s2p", "--freq", "3.25"},
       "dut.s2p: the frequency 3.25 GHz is outside the network data (1 GHz to 3 GHz)"},
      {{"m.txt", "--input-network", "active.s2p", "--freq", "2"},
       "active.s2p, line 2: the network is not passive at 1 GHz: the largest singular value of S "
       "is 1.2, above 1 + 1e-06"},
      {{"m.txt", "--receiver", "rx.s2p", "--freq", "2"},
       "--receiver needs --dut (the device's S-parameters: its output reflection and available "
       "gain) (see --help)"},
      {{"m.txt", "--output-network", "fix2.s2p", "--freq", "2"},
       "--output-network needs --dut (the device's S-parameters: its output reflection and "
       "available gain) (see --help)"},
      {{"m.txt", "--dut", "dut.s2p", "--freq", "2"},
       "--dut is used only with --receiver or --output-network (see --help)"},
      {{"m.txt", "--input-network", "fix1.s2p"},
       "the bench corrections need --freq, the frequency of the measurements (see --help)"},
      {{"m.txt", "--dut", "dut.s2p", "--receiver", "rx_no_noise.s2p", "--freq", "2"},
       "rx_no_noise.s2p: no noise block: the receiver's noise parameters are missing"},
      {{"m.txt", "--dut", "dut.s2p", "--receiver", "2.5,40", "--freq", "2"},
       "receiver \"2.5,40\": give NFMIN_DB,RN_OHM,MAG@ANG (angle in degrees)"},
      {{"m.txt", "--dut", "dut.s2p", "--receiver", "2.5,40,1.2@0", "--freq", "2"},
       "receiver \"2.5,40,1.2@0\": MAG 1.2 is not at least 0 and below 1"},
      {{"m.txt", "--dut", "ant.s1p", "--receiver", "rx.s2p", "--freq", "2"},
       "ant.s1p: the name ends in .s1p, the name of a 1-port file; only two-port (.s2p) files are "
       "read"},
      {{"m.txt", "--dut", "ant.s2p", "--receiver", "rx.s2p", "--freq", "2"},
       "ant.s2p, line 2: a two-port record holds 9 numbers (frequency, S11, S21, S12, S22); this "
       "one ends after 3, where line 3 starts another with its frequency (3 numbers a line is a "
       "one-port file's layout)"},
      {{"m.txt", "--dut", "dut.s2p", "--receiver=-10,20,0.2@30", "--freq", "2"},
       "receiver \"-10,20,0.2@30\": NFMIN_DB -10 is not from 0 to 30 dB (below 0 dB a two-port "
       "would be quieter than a noiseless one)"},
      {{"m.txt", "--dut", "dut.s2p", "--receiver", "rx_below_0db.s2p", "--freq", "2"},
       "rx_below_0db.s2p, line 5: the receiver's noise parameters at 3 GHz are impossible: "
       "NFMIN_DB -3 is not from 0 to 30 dB (below 0 dB a two-port would be quieter than a "
       "noiseless one)"},
      {{"m.txt", "--dut", "dut.s2p", "--receiver", "rx_rn_0.s2p", "--freq", "2"},
       "rx_rn_0.s2p, line 4: the receiver's noise parameters at 1 GHz are impossible: RN_OHM 0 "
       "is not above 0 and at most 10000 ohm"},
      {{"m.txt", "--dut", "dut.s2p", "--receiver", "rx_too_quiet.s2p", "--freq", "2"},
       "rx_too_quiet.s2p, line 4: the receiver's noise parameters at 1 GHz are impossible: the "
       "parameters fail Fmin - 1 <= 4N (4N/(Fmin-1) = 0.056): no linear two-port is that quiet "
       "for its noise resistance and optimum"},
      {{"m.txt", "--input-network", "fifo.s2p", "--freq", "2"},
       "fifo.s2p: is a FIFO (named pipe), not a regular file"},
      {{"m.txt", "--input-network", "folder.s2p", "--freq", "2"},
       "folder.s2p: is a directory, not a regular file"},
      {{"m.txt", "--input-network", "absent.s2p", "--freq", "2"},
       "absent.s2p: cannot be read (No such file or directory)"},
      {{"m.txt", "--input-network", "", "--freq", "2"},
       "--input-network needs a file name (see --help)"},
      {{"m.txt", "--input-network", "fix1.s2p", "--freq", "2", "--svg", "fix1.s2p", "--force"},
       "fix1.s2p: --svg names the input file fix1.s2p, which is never changed"},
      {{"m.txt", "--dut", "dut.s2p", "--receiver", "rx.s2p", "--freq", "2", "--svg", "rx.s2p",
        "--force"},
       "rx.s2p: --svg names the input file rx.s2p, which is never changed"},
  };
  const std::string before = read_file(dir_.path() + "/fix1.s2p");
  for (const Case& k : cases) {
    const ChildResult r = report(k.args);
    EXPECT_EQ(r.exit_status, 2) << k.message << "\n" << r.err;
    EXPECT_EQ(r.err, "noisefit-report: " + k.message + "\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(read_file(dir_.path() + "/fix1.s2p"), before);

  // A receiver far noisier than what was read (and still a physical
  // two-port): the corrected noise factor of the first measurement is below
  // 0; the refusal names file and line.
  const ChildResult r =
      report({"m.txt", "--dut", "dut.s2p", "--receiver", "25,5000,0@0", "--freq", "2"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err.rfind("noisefit-report: m.txt, line 1: the corrected noise factor -", 0), 0u)
      << r.err;
  EXPECT_NE(r.err.find(" is not positive\n"), std::string::npos) << r.err;
}

// A sweep corrects each frequency with the bench files at that frequency: its
// fits equal the single-frequency runs with --freq, and a frequency outside a
// file's range refuses the whole run.
TEST_F(BenchExecutable, SweepCorrectsEachFrequencyAtItsOwnFrequency) {
  std::string sweep = "# GHz MA\n";
  std::vector<std::vector<std::string>> singles;
  for (const TruthCase& c : cases_) {
    if (c.bench != "all") continue;
    const std::string single = numbered("single", singles.size(), ".txt");
    dir_.write_file(single, measurement_file(c, c.points.size()));
    singles.push_back(args_for(c, single));
    std::istringstream lines(measurement_file(c, c.points.size()));
    for (std::string line; std::getline(lines, line);) {
      sweep += digits(c.freq_hz / 1e9) + " " + line + "\n";
    }
  }
  ASSERT_EQ(singles.size(), 2u);
  dir_.write_file("sweep.txt", sweep);
  const std::vector<std::string> bench = options_for("all");
  std::vector<std::string> args = {"sweep.txt", "--json"};
  args.insert(args.end(), bench.begin(), bench.end());
  const ChildResult r = report(args);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  dir_.write_file("sweep.json", r.out);
  dir_.write_file("fits.py", R"(import json, sys
def strict(c):
    raise ValueError(c)
data = json.loads(open(sys.argv[1], encoding="utf-8", errors="strict").read(),
                  parse_constant=strict)
for f in data["frequencies"]:
    fit = f["fit"]
    print("result:", repr(f["freq_hz"]), repr(fit["fmin"]), repr(fit["rn_ohm"]),
          repr(fit["gamma_opt"]["re"]), repr(fit["gamma_opt"]["im"]), len(f["input"]["measurements"]))
)");
  const ChildResult read = nf::testing::run_python({"fits.py", "sweep.json"}, dir_.path(), 60.0);
  ASSERT_EQ(read.exit_status, 0) << read.err;
  const std::vector<JsonFit> alone = json_fits(singles);
  std::istringstream in(read.out);
  for (const JsonFit& single : alone) {
    double freq = 0.0, fmin = 0.0, rn = 0.0, re = 0.0, im = 0.0;
    std::size_t count = 0;
    in >> freq >> fmin >> rn >> re >> im >> count;
    ASSERT_TRUE(in) << read.out;
    SCOPED_TRACE(freq);
    EXPECT_EQ(fmin, single.fmin);
    EXPECT_EQ(rn, single.rn_ohm);
    EXPECT_EQ(re, single.gopt.real());
    EXPECT_EQ(im, single.gopt.imag());
    EXPECT_EQ(count, single.f_device.size());
  }

  dir_.write_file("far.txt",
                  sweep + "9.5 0 0 1.5\n9.5 0.3 0 1.6\n9.5 0.3 90 1.7\n9.5 0.5 180 1.9\n");
  args[0] = "far.txt";
  const ChildResult far = report(args);
  EXPECT_EQ(far.exit_status, 2);
  EXPECT_NE(far.err.find("9.5 GHz is outside"), std::string::npos) << far.err;
  EXPECT_TRUE(far.out.empty());
}

// --reject-outliers that drops nothing fits the corrected points exactly as
// the run without it (the kept set carries the double-precision points).
TEST_F(BenchExecutable, RejectingNoOutlierKeepsTheCorrectedPoints) {
  const TruthCase& c = cases_.back();  // all, 2.2 GHz
  dir_.write_file("m.txt", measurement_file(c, c.points.size()));
  std::vector<std::string> rejecting = args_for(c, "m.txt");
  rejecting.push_back("--reject-outliers");
  const std::vector<JsonFit> fits = json_fits({args_for(c, "m.txt"), rejecting});
  ASSERT_EQ(fits.size(), 2u);
  EXPECT_EQ(fits[0].fmin, fits[1].fmin);
  EXPECT_EQ(fits[0].gopt, fits[1].gopt);
  EXPECT_EQ(fits[0].rn_ohm, fits[1].rn_ohm);
}

}  // namespace
}  // namespace nf::report
