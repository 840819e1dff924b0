// A bench file between its frequencies, through the real executable: a long
// lossy cable made in scikit-rf (tests/report/cable_cascade.py) whose S21
// turns 83 degrees between two of its file's frequencies, in front of a
// device, measured at 1.45 GHz between the file's 1.4 and 1.5 GHz. The
// cable is interpolated in magnitude and phase, so the corrected device
// matches scikit-rf's cascade; the table and the JSON (read by Python's
// strict parser) name the file interpolated and its phase step, a step above
// 30 degrees is warned, and --strict ends such a run with status 4.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "report_exe.h"
#include "support/child_process.h"

namespace nf::report {
namespace {

using nf::testing::ChildResult;
using nf::testing::run_child;
using nf::testing::run_report;
using nf::testing::TempDir;

// The --json output read strictly (no NaN, no duplicate keys, frequencies
// floats): one marked line with the fit, the input network's gain at the
// first measurement, and one marked line per interpolated file.
const std::string kReadJson =
    std::string(nf::testing::kStrictJsonHead) +
    "reports = [f for f in d['frequencies']] if 'frequencies' in d else [d]\n"
    "for rep in reports:\n"
    "    fit, bench = rep['fit'], rep['bench']\n"
    "    assert type(bench['frequency_hz']) is float\n"
    "    ga = rep['input']['measurements'][0]['device_plane']['ga_input']\n"
    "    print('FIT %r %r %r %r %r %r' % (bench['frequency_hz'], 10 * math.log10(fit['fmin']),\n"
    "          fit['gamma_opt']['re'], fit['gamma_opt']['im'], fit['rn_ohm'], 10 * "
    "math.log10(ga)))\n"
    "    for i in bench['interpolated']:\n"
    "        assert type(i['from_hz']) is float and type(i['to_hz']) is float\n"
    "        assert type(i['warned']) is bool\n"
    "        print('INTERPOLATED %s %s %r %r %r %s %s' % (i['role'].replace(' ', '_'), i['file'],\n"
    "              i['from_hz'], i['to_hz'], i['phase_step_deg'], i['parameter'], i['warned']))\n";

struct Truth {
  double nfmin_db = 0.0;
  double gopt_re = 0.0;
  double gopt_im = 0.0;
  double rn_ohm = 0.0;
  double s21_db = 0.0;
  double s21_deg = 0.0;
  double chord_db = 0.0;  // |S21| of linear real and imaginary parts, midway
};

struct JsonFit {
  double freq_hz = 0.0;
  double nfmin_db = 0.0;
  double gopt_re = 0.0;
  double gopt_im = 0.0;
  double rn_ohm = 0.0;
  double ga_input_db = 0.0;
};

struct JsonInterpolated {
  std::string role;
  std::string file;
  double from_hz = 0.0;
  double to_hz = 0.0;
  double step_deg = 0.0;
  std::string parameter;
  std::string warned;
};

class CableBench : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!nf::testing::skrf_available()) {
      GTEST_SKIP() << "python3 cannot import skrf (python3-scikit-rf)";
    }
    const ChildResult run = nf::testing::run_python(
        {std::string(NOISEFIT_SOURCE_DIR) + "/tests/report/cable_cascade.py"}, dir_.path(), 120.0);
    ASSERT_EQ(run.exit_status, 0) << run.err << run.out;
    std::istringstream in(nf::testing::read_file(dir_.path() + "/truth.txt"));
    in >> truth_.nfmin_db >> truth_.gopt_re >> truth_.gopt_im >> truth_.rn_ohm >> truth_.s21_db >>
        truth_.s21_deg >> truth_.chord_db;
    ASSERT_TRUE(in) << "truth.txt";
    dir_.write_file("read.py", kReadJson);
  }

  // noisefit-report --json with args, read by read.py.
  void json(const std::vector<std::string>& args, std::vector<JsonFit>& fits,
            std::vector<JsonInterpolated>& interpolated) {
    std::vector<std::string> all = args;
    all.push_back("--json");
    const ChildResult r = run_report(dir_, all);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    dir_.write_file("out.json", r.out);
    const ChildResult read =
        run_child(nf::testing::python3(), {"read.py", "out.json"}, "", dir_.path(), 60.0);
    ASSERT_EQ(read.exit_status, 0) << read.err << read.out;
    std::istringstream lines(read.out);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string mark;
      words >> mark;
      if (mark == "FIT") {
        JsonFit f;
        words >> f.freq_hz >> f.nfmin_db >> f.gopt_re >> f.gopt_im >> f.rn_ohm >> f.ga_input_db;
        ASSERT_TRUE(words) << line;
        fits.push_back(f);
      } else if (mark == "INTERPOLATED") {
        JsonInterpolated i;
        words >> i.role >> i.file >> i.from_hz >> i.to_hz >> i.step_deg >> i.parameter >> i.warned;
        ASSERT_TRUE(words) << line;
        interpolated.push_back(i);
      }
    }
  }

  TempDir dir_;
  Truth truth_;
};

TEST_F(CableBench, TheDeviceBehindACableBetweenItsFilePointsMatchesTheCascade) {
  // The test's premise: across 83 degrees the chord of S21 is far inside the
  // arc (linear real and imaginary parts: 2.5 dB low).
  EXPECT_GT(truth_.s21_db - truth_.chord_db, 2.4);
  struct Case {
    const char* file;
    double step_deg;
    bool warned;
    double from_hz;
    double to_hz;
  };
  const Case cases[] = {{"cable.s2p", 83.0, true, 1.4e9, 1.5e9},
                        {"cable-dense.s2p", 24.9, false, 1.43e9, 1.46e9}};
  for (const Case& c : cases) {
    std::vector<JsonFit> fits;
    std::vector<JsonInterpolated> interpolated;
    ASSERT_NO_FATAL_FAILURE(
        json({"meas.txt", "--freq", "1.45GHz", "--input-network", c.file}, fits, interpolated));
    ASSERT_EQ(fits.size(), 1u);
    const JsonFit& f = fits[0];
    EXPECT_EQ(f.freq_hz, 1.45e9);
    const double e_nfmin = std::fabs(f.nfmin_db - truth_.nfmin_db);
    const double e_gopt = std::hypot(f.gopt_re - truth_.gopt_re, f.gopt_im - truth_.gopt_im);
    const double e_rn = std::fabs(f.rn_ohm - truth_.rn_ohm);
    const double e_gain = std::fabs(f.ga_input_db - truth_.s21_db);  // a matched line: Ga |S21|^2
    EXPECT_LT(e_nfmin, 0.002) << c.file;
    EXPECT_LT(e_gopt, 0.001) << c.file;
    EXPECT_LT(e_rn, 0.02) << c.file;
    EXPECT_LT(e_gain, 0.001) << c.file;
    std::printf(
        "  %s at 1.45 GHz (%.1f deg a step): NFmin %+.5f dB, |dGopt| %.2g, Rn %+.4f ohm, "
        "|S21| %+.5f dB against the cascade\n",
        c.file, c.step_deg, f.nfmin_db - truth_.nfmin_db, e_gopt, f.rn_ohm - truth_.rn_ohm,
        f.ga_input_db - truth_.s21_db);
    ASSERT_EQ(interpolated.size(), 1u) << c.file;
    const JsonInterpolated& i = interpolated[0];
    EXPECT_EQ(i.role, "input_network");
    EXPECT_EQ(i.file, c.file);
    EXPECT_EQ(i.from_hz, c.from_hz);
    EXPECT_EQ(i.to_hz, c.to_hz);
    EXPECT_NEAR(i.step_deg, c.step_deg, 0.01);
    EXPECT_EQ(i.parameter, "S21");
    EXPECT_EQ(i.warned, c.warned ? "True" : "False");
  }

  // At one of the file's frequencies nothing is interpolated.
  std::vector<JsonFit> fits;
  std::vector<JsonInterpolated> interpolated;
  ASSERT_NO_FATAL_FAILURE(
      json({"meas.txt", "--freq", "1.4GHz", "--input-network", "cable.s2p"}, fits, interpolated));
  EXPECT_TRUE(interpolated.empty());
}

TEST_F(CableBench, TheTableSaysWhatWasInterpolatedAndStrictRefusesASparseFile) {
  const ChildResult table =
      run_report(dir_, {"meas.txt", "--freq", "1.45GHz", "--input-network", "cable.s2p"});
  ASSERT_EQ(table.exit_status, 0) << table.err;
  EXPECT_NE(table.out.find("    interpolated    cable.s2p (input network) between 1.4 GHz and "
                           "1.5 GHz: largest phase step 83.0 deg (S21)\n      WARNING: a phase "
                           "step above 30 deg"),
            std::string::npos)
      << table.out;
  const ChildResult strict = run_report(dir_, {"meas.txt", "--freq", "1.45GHz", "--input-network",
                                               "cable.s2p", "--strict", "--svg", "chart.svg"});
  EXPECT_EQ(strict.exit_status, 4);
  EXPECT_EQ(strict.err,
            "noisefit-report: meas.txt: the bench interpolation is warned: cable.s2p: S21 turns "
            "83.0 degrees between 1.4 GHz and 1.5 GHz (more than 30); no file written\n");
  EXPECT_EQ(strict.out, table.out);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/chart.svg"));

  // The denser file: interpolated, not warned; --strict passes.
  const ChildResult dense = run_report(
      dir_, {"meas.txt", "--freq", "1.45GHz", "--input-network", "cable-dense.s2p", "--strict"});
  EXPECT_EQ(dense.exit_status, 0) << dense.err;
  EXPECT_NE(dense.out.find("    interpolated    cable-dense.s2p (input network) between 1.43 GHz "
                           "and 1.46 GHz: largest phase step 24.9 deg (S21)\n\n"),
            std::string::npos)
      << dense.out;
  EXPECT_EQ(dense.out.find("WARNING"), std::string::npos);

  // At a file frequency: no line at all.
  const ChildResult own = run_report(
      dir_, {"meas.txt", "--freq", "1.4GHz", "--input-network", "cable.s2p", "--strict"});
  EXPECT_EQ(own.exit_status, 0) << own.err;
  EXPECT_EQ(own.out.find("interpolated"), std::string::npos);
}

TEST_F(CableBench, ASweepSaysItPerFrequency) {
  // The measurements at 1.45 GHz (between file points) and, the same
  // numbers, at 1.4 GHz (a file point).
  std::string sweep = "# GHz\n";
  std::istringstream rows(nf::testing::read_file(dir_.path() + "/meas.txt"));
  std::string row;
  while (std::getline(rows, row)) sweep += "1.45 " + row + "\n1.4 " + row + "\n";
  dir_.write_file("sweep.txt", sweep);
  std::vector<JsonFit> fits;
  std::vector<JsonInterpolated> interpolated;
  ASSERT_NO_FATAL_FAILURE(json({"sweep.txt", "--input-network", "cable.s2p"}, fits, interpolated));
  ASSERT_EQ(fits.size(), 2u);
  EXPECT_EQ(fits[1].freq_hz, 1.45e9);
  EXPECT_LT(std::fabs(fits[1].nfmin_db - truth_.nfmin_db), 0.002);
  ASSERT_EQ(interpolated.size(), 1u);  // only at 1.45 GHz
  EXPECT_EQ(interpolated[0].warned, "True");
  const ChildResult strict =
      run_report(dir_, {"sweep.txt", "--input-network", "cable.s2p", "--strict"});
  EXPECT_EQ(strict.exit_status, 4);
  EXPECT_EQ(strict.err,
            "noisefit-report: sweep.txt: the bench interpolation is warned at 1.45 GHz: cable.s2p: "
            "S21 turns 83.0 degrees between 1.4 GHz and 1.5 GHz (more than 30)\n");
}

}  // namespace
}  // namespace nf::report
