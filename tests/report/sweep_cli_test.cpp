// A frequency sweep through the real executable: a model device measured at
// many frequencies with noise added, written with a comment and an option
// line; the parameters recovered, a planted bad measurement flagged off the
// trend, the merged file read back by scikit-rf, the charts parsed by expat
// and drawn by headless Chromium, and every refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "report/output/svg_text.h"
#include "report_exe.h"
#include "support/child_process.h"
#include "support/optional_tools.h"
#include "svg_check.h"
#include "sweep_synthetic.h"

namespace nf::report {
namespace {

using nf::testing::ChildResult;
using nf::testing::run_child;
using nf::testing::run_report;
using nf::testing::TempDir;

// 33 frequencies from 400 MHz to 2 GHz, 12 tuner points each written
// interleaved (the tuner stepped outside the frequency loop), 0.01 dB of
// noise; bad_ghz > 0 adds 1 dB to the first measurement at that frequency.
std::string sweep_text(double bad_ghz, double noise_db = 0.01) {
  // The noise source is local and built with the same argument on each call, so the calls with and
  // without a bad point start from the same source.
  nf::testing::Noise noise(11);
  // Start, step and count in GHz: the last of the 33 is 0.4 + 32 * 0.05 = 2.0, and 1.2 is the one
  // at index 16. The tests that merge or count rely on this grid.
  const std::vector<double> freqs = nf::testing::sweep_frequencies(0.4, 0.05, 33);
  // 33 frequencies times 12 points make 396 measurements, the number the table and the merged file
  // are later checked for.
  std::vector<nf::testing::SweepMeasurement> m =
      nf::testing::sweep_measurements(freqs, 12, noise, noise_db, true);
  for (nf::testing::SweepMeasurement& x : m) {
    // The frequencies are computed in steps, so 1.2 is matched within 1e-9 GHz (1 Hz), far less
    // than the 50 MHz step, and not by equality. A bad_ghz of 0 skips the search and leaves only
    // the noise.
    if (bad_ghz > 0 && std::fabs(x.freq_ghz - bad_ghz) < 1e-9) {
      x.nf_db += 1.0;
      // Without the break all 12 measurements at that frequency would rise by 1 dB. One raised
      // point out of 12 disturbs the fit there instead of shifting the whole frequency evenly.
      break;
    }
  }
  return nf::testing::sweep_file(m);
}

// A strict JSON reading (no NaN, no duplicate keys) of the --json output and
// the model's parameters at each frequency, in Python: prints the largest
// error of each parameter over the frequencies not flagged and the flagged
// frequencies.
const std::string kCheckSweep =
    std::string(nf::testing::kStrictJsonHead) +
    "fs = d['frequencies']\n"
    "assert [f['freq_hz'] for f in fs] == sorted(f['freq_hz'] for f in fs)\n"
    "worst = [0.0, 0.0, 0.0, 0.0]\n"
    "flagged = []\n"
    "for f in fs:\n"
    "    g = f['freq_hz'] / 1e9\n"
    "    assert not f['failed']\n"
    "    assert len(f['input']['measurements']) == 12\n"
    "    if f['trend']['off']:\n"
    "        flagged.append(f['freq_hz']); continue\n"
    "    fit = f['fit']\n"
    "    e = [abs(fit['nfmin_db'] - (0.35 + 0.22 * g)), abs(fit['rn_ohm'] - (28 - 7 * g)),\n"
    "         abs(fit['gamma_opt']['mag'] - (0.62 - 0.12 * g)),\n"
    "         abs(fit['gamma_opt']['ang'] - (15 + 45 * g))]\n"
    "    worst = [max(a, b) for a, b in zip(worst, e)]\n"
    "print('result:', ' '.join('%.4f' % w for w in worst))\n"
    "print('result:', ' '.join('%.0f' % f for f in flagged))\n"
    "print('result:', d['trend']['off_count'], d['failed_count'])\n";

// The program's --json output goes to kCheckSweep in Python, whose three lines of results are read
// back here: the worst errors, the flagged frequencies in Hz, and the two counts. The reads rely
// on check.out holding these lines without the "result: " the script prints in front of them. The
// same file is then run again for the table.
TEST(SweepThroughTheProgram, RecoversTheModelAndFlagsOnlyThePlantedFrequency) {
  // The first pass has noise only and must flag nothing; the second raises one measurement at 1.2
  // GHz and must flag just that frequency.
  for (const double bad : {0.0, 1.2}) {
    TempDir dir;
    dir.write_file("sweep.txt", sweep_text(bad));
    const ChildResult json = run_report(dir, {"sweep.txt", "--json"});
    ASSERT_EQ(json.exit_status, 0) << json.err;
    dir.write_file("out.json", json.out);
    dir.write_file("check.py", kCheckSweep);
    const ChildResult check = nf::testing::run_python({"check.py", "out.json"}, dir.path(), 60.0);
    // A failed assert in the script ends Python with a nonzero status, so this also covers the
    // order of the frequencies, the 12 measurements at each and the absence of failed fits.
    ASSERT_EQ(check.exit_status, 0) << check.err;
    double worst[4] = {};
    char flagged[256] = {};
    // The counts start at -1, a value neither expectation accepts, so a count that was not read
    // cannot pass for a zero.
    int off = -1;
    int failed = -1;
    // The four values come in the order of the script's list e: NFmin, Rn, magnitude, angle. The
    // test must stop on a short read, because worst starts as zeros and those would pass the upper
    // bounds below.
    ASSERT_EQ(std::sscanf(check.out.c_str(), "%lf %lf %lf %lf", &worst[0], &worst[1], &worst[2],
                          &worst[3]),
              4)
        << check.out;
    // The start of the second line. That line may be empty, so it is cut out by position: sscanf
    // with %s would skip the empty line and take the first count from the third.
    const std::size_t second = check.out.find('\n') + 1;
    const std::size_t third = check.out.find('\n', second) + 1;
    // The length leaves out the newline. With nothing flagged, third is second + 1, the length is
    // 0 and flagged becomes an empty string.
    std::snprintf(flagged, sizeof flagged, "%s",
                  check.out.substr(second, third - second - 1).c_str());
    ASSERT_EQ(std::sscanf(check.out.c_str() + third, "%d %d", &off, &failed), 2);
    // 0.01 dB of noise on 12 points: the parameters within these bounds at
    // every frequency (the worst seen over the 33 frequencies: 0.0071 dB,
    // 0.051 ohm, 0.0019 and 0.15 degrees).
    EXPECT_LT(worst[0], 0.02) << "NFmin dB";
    // The bounds hold for unflagged frequencies alone: the script skips a flagged one before it
    // updates the worst errors, so the planted 1 dB does not have to be tolerated here.
    EXPECT_LT(worst[1], 0.2) << "Rn ohm";
    EXPECT_LT(worst[2], 0.006) << "|Gopt|";
    EXPECT_LT(worst[3], 0.5) << "angle of Gopt, degrees";
    EXPECT_EQ(failed, 0);
    if (bad > 0) {
      // Exactly one: the bad frequency must not pull its neighbours off the trend with it.
      EXPECT_EQ(off, 1);
      // The script prints the frequency in Hz with no decimals, so 1.2 GHz reads 1200000000.
      EXPECT_STREQ(flagged, "1200000000");
    } else {
      EXPECT_EQ(off, 0);
      EXPECT_STREQ(flagged, "");
    }
    std::printf("  worst errors (bad %g): NFmin %.4f dB, Rn %.4f ohm, |Gopt| %.4f, ang %.4f deg\n",
                bad, worst[0], worst[1], worst[2], worst[3]);

    // The table flags it in its section and in the summary.
    const ChildResult table = run_report(dir, {"sweep.txt"});
    ASSERT_EQ(table.exit_status, 0) << table.err;
    // A tiny negative value rounded to four decimals would print as -0.0000, which the table must
    // not show.
    EXPECT_EQ(table.out.find("-0.0000") == std::string::npos, true);
    // Both strings have to be present. The run of spaces before 1.2 GHz matches an aligned row and
    // not running text such as "at 1.2 GHz".
    const bool flagged_in_table = table.out.find("     1.2 GHz") != std::string::npos &&
                                  table.out.find("OFF (") != std::string::npos;
    // Compared with bad > 0 and not simply expected to be true, so the pass without a bad point
    // also fails if the table flags something.
    EXPECT_EQ(flagged_in_table, bad > 0) << table.out;
    EXPECT_NE(table.out.find("noisefit-report: sweep.txt, 33 frequencies (400 MHz to 2 GHz), 396 "
                             "measurements\n"),
              std::string::npos);
  }
}

// A partly failed sweep still yields a full report on standard output, with exit status 3 and one
// line on standard error that counts and names the failures. The two good frequencies must keep
// their own sections.
TEST(SweepThroughTheProgram, AFailedFrequencyIsShownAndTheOthersReported) {
  TempDir dir;
  // At 2 GHz four measurements of one source point: the four-point fit fails.
  std::string text = "# MHz RI\n";
  for (const int f : {1000, 1500, 2000}) {
    for (int i = 0; i < 4; ++i) {
      // Four distinct source points, just enough for the four noise parameters (NFmin, Rn and the
      // two parts of Gopt).
      const double re[4] = {0.0, 0.4, -0.2, 0.0};
      const double im[4] = {0.0, 0.0, 0.346, -0.4};
      // At 2000 MHz the index stays 0, so the four rows share the point 0 + j0 while their noise
      // figures run 1.0, 1.3, 1.6, 1.9. One point cannot settle four unknowns. Elsewhere k is i,
      // and the second row at 1000 MHz reads "1000 0.400 0.000 1.300".
      const int k = f == 2000 ? 0 : i;
      char line[96];
      std::snprintf(line, sizeof line, "%d %.3f %.3f %.3f\n", f, re[k], im[k], 1.0 + 0.3 * i);
      text += line;
    }
  }
  dir.write_file("sweep.txt", text);
  const ChildResult r = run_report(dir, {"sweep.txt"});
  EXPECT_EQ(r.exit_status, 3) << r.err;
  EXPECT_NE(r.out.find("at 2 GHz: 4 measurements: FAILED: the four-point fit failed (ix=1)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("at 1 GHz: 4 measurements, four-point fit"), std::string::npos);
  EXPECT_NE(r.out.find("at 1.5 GHz: 4 measurements, four-point fit"), std::string::npos);
  // The leading spaces and the newline pin this to the aligned summary row, as the section heading
  // for 2 GHz also contains the frequency.
  EXPECT_NE(r.out.find("           2 GHz  fit failed\n"), std::string::npos) << r.out;
  // The whole of standard error is compared, so an extra warning for the two good frequencies
  // would fail the test as well.
  EXPECT_EQ(r.err, "noisefit-report: sweep.txt: the fit failed at 1 of 3 frequencies (2 GHz)\n");
  // No negative zero on an exact four-point fit.
  EXPECT_EQ(r.out.find("-0.0000"), std::string::npos);
}

// Three frequencies of the model device, seven exact measurements each: the
// tuner points, or at 1.5 GHz points clustered within 0.08 of Gopt when
// clustered is set.
std::string three_frequencies(bool clustered) {
  // MA means that each row gives magnitude and angle, which is why the clustered points, built as
  // complex numbers, are turned back into that form.
  std::string text = "# MHz MA\n";
  for (const int f : {1000, 1500, 2000}) {
    // The file is in MHz but the model device is asked in GHz, hence the division.
    const nf::testing::Device d = nf::testing::SweepDevice::at(f / 1000.0);
    const std::complex<double> gopt = std::polar(d.gopt_mag, d.gopt_deg * M_PI / 180.0);
    for (int i = 0; i < 7; ++i) {
      double mag = nf::testing::kTunerPoints[i].mag;
      double deg = nf::testing::kTunerPoints[i].deg;
      if (clustered && f == 1500) {
        // Point 0 is Gopt itself and points 1 to 6 lie on a circle of radius 0.08 around it, 60
        // degrees apart (60, 120, up to 360). So near the optimum the noise figure hardly varies,
        // and the pattern says little about Rn.
        const std::complex<double> g = gopt + (i == 0 ? 0.0 : 0.08) * std::polar(1.0, i * M_PI / 3);
        mag = std::abs(g);
        deg = std::arg(g) * 180.0 / M_PI;
      }
      char line[96];
      std::snprintf(line, sizeof line, "%d %.3f %.1f %.4f\n", f, mag, deg,
                    nf::testing::noise_figure_db(d, mag, deg));
      text += line;
    }
  }
  return text;
}

// The expanded uncertainty's factor from the residuals (Student's t) of
// every frequency of a sweep whose frequencies hold different numbers of
// measurements, and so different degrees of freedom (the factors found are
// kept for the frequencies after), is that of the frequency's report alone:
// in the table and in --json, to the last digit written.
TEST(SweepThroughTheProgram, EachFrequencysStudentFactorIsThatOfItsReportAlone) {
  // The same measurements are written twice, once as a sweep and once as five files of one
  // frequency. The factor text cut from the sweep's outputs must equal the text cut from each
  // single report, so a factor kept from one frequency and used for another with different degrees
  // of freedom would show up.
  TempDir dir;
  // The digit is put in place of the 0 in the name, so k must stay between 0 and 9.
  const auto frequency_file = [](int k) {
    std::string name = "f0.txt";
    name[1] = static_cast<char>('0' + k);
    return name;
  };
  // Less the four fitted parameters, these leave 2, 5, 2, 8 and 5 degrees of freedom. The 2 and
  // the 5 come back after a different value, which exercises both finding a kept factor and not
  // taking the wrong one.
  const int counts[5] = {6, 9, 6, 12, 9};
  nf::testing::Noise noise(29);
  std::string sweep = "# MHz MA\n";
  for (int k = 0; k < 5; ++k) {
    const int f = 1000 + 500 * k;
    const nf::testing::Device d = nf::testing::SweepDevice::at(f / 1000.0);
    std::string alone;
    for (int i = 0; i < counts[k]; ++i) {
      const nf::testing::SourcePointPolar& p = nf::testing::kTunerPoints[i];
      char line[96];
      // Each line is formatted once and then added to both texts. Both runs therefore read the
      // same rounded digits, which the exact comparison of the outputs depends on. Drawing the
      // noise twice would give two different data sets.
      std::snprintf(line, sizeof line, "%.3f %.1f %.4f\n", p.mag, p.deg,
                    nf::testing::noise_figure_db(d, p.mag, p.deg) + noise.next(0.02));
      alone += line;
      // The sweep row is the single-frequency row with the frequency in MHz in front, for example
      // "1500 " for k = 1.
      sweep += std::to_string(f);
      sweep += ' ';
      sweep += line;
    }
    dir.write_file(frequency_file(k), alone);
  }
  dir.write_file("sweep.txt", sweep);
  // The factor and degrees of freedom as each output writes them, in order.
  const auto factors = [](const std::string& out, const std::string& head, const char* tail) {
    std::vector<std::string> found;
    // Searching again from at + 1 collects the matches in the order of the output, which is the
    // order of frequency, so entry k belongs to frequency k.
    for (std::size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
      const std::size_t from = at + head.size();
      // The piece runs from the end of head up to the next tail. If tail is not found, the rest of
      // the output is taken.
      found.push_back(out.substr(from, out.find(tail, from) - from));
    }
    return found;
  };
  const std::string text_head = "from residuals +-";
  const std::string json_head = "\"from_residuals\": {\"method\": \"student t\", \"k\": ";
  const ChildResult table = run_report(dir, {"sweep.txt"});
  const ChildResult json = run_report(dir, {"sweep.txt", "--json"});
  ASSERT_EQ(table.exit_status, 0) << table.err;
  ASSERT_EQ(json.exit_status, 0) << json.err;
  const std::vector<std::string> in_table = factors(table.out, text_head, " degrees");
  const std::vector<std::string> in_json = factors(json.out, json_head, ", \"nfmin_db\"");
  // The loop below indexes both lists with k up to 4, so the test has to stop here unless there
  // are five entries in each.
  ASSERT_EQ(in_table.size(), 5u) << table.out;
  ASSERT_EQ(in_json.size(), 5u) << json.out;
  for (int k = 0; k < 5; ++k) {
    const std::string file = frequency_file(k);
    const ChildResult one_table = run_report(dir, {file});
    const ChildResult one_json = run_report(dir, {file, "--json"});
    const std::vector<std::string> alone_table = factors(one_table.out, text_head, " degrees");
    const std::vector<std::string> alone_json = factors(one_json.out, json_head, ", \"nfmin_db\"");
    ASSERT_EQ(alone_table.size(), 1u) << one_table.out;
    ASSERT_EQ(alone_json.size(), 1u) << one_json.out;
    const std::size_t i = static_cast<std::size_t>(k);
    // The entries are compared as text, not as numbers within a tolerance, so the last printed
    // digit counts.
    EXPECT_EQ(in_table[i], alone_table[0]) << "frequency " << k;
    EXPECT_EQ(in_json[i], alone_json[0]) << "frequency " << k;
    // The JSON entry runs from the factor to just before "nfmin_db", so it also holds the degrees
    // of freedom: 6 measurements give 2, 9 give 5 and 12 give 8.
    EXPECT_NE(in_json[i].find("\"degrees_of_freedom\": " + std::to_string(counts[k] - 4)),
              std::string::npos)
        << in_json[i];
  }
  // The degrees of freedom differ, and so do their factors.
  EXPECT_NE(in_json[0].substr(0, 8), in_json[1].substr(0, 8));
  // Frequencies 1 and 3 have 5 and 8 degrees of freedom. The first eight characters are the start
  // of the factor itself, so the later "degrees_of_freedom" text cannot make the entries differ.
  // Without this check, one constant factor everywhere would pass the comparisons above.
  EXPECT_NE(in_json[1].substr(0, 8), in_json[3].substr(0, 8));
}

// Three runs separate the causes: --strict with a good pattern, the clustered pattern without
// --strict, and both together. Only the last may be refused.
TEST(SweepThroughTheProgram, StrictRefusesAPatternWarnedAtAnyFrequencyAndWritesNoFile) {
  TempDir dir;
  dir.write_file("good.txt", three_frequencies(false));
  dir.write_file("clustered.txt", three_frequencies(true));
  // Shows that --strict alone neither changes the exit status nor holds back the plot, so the
  // missing plot.svg further down is due to the warning.
  const ChildResult good = run_report(dir, {"good.txt", "--strict", "--plot", "good.svg"});
  ASSERT_EQ(good.exit_status, 0) << good.err;
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/good.svg"));
  // Without --strict the warned pattern still ends with status 0. Its output is kept as the
  // reference for the strict run.
  const ChildResult warned = run_report(dir, {"clustered.txt"});
  ASSERT_EQ(warned.exit_status, 0) << warned.err;
  const ChildResult strict = run_report(dir, {"clustered.txt", "--strict", "--plot", "plot.svg"});
  EXPECT_EQ(strict.exit_status, 4);
  // rfind with position 0 tests whether the message begins with this text. The reasons that follow
  // are left open, apart from the ending checked next.
  EXPECT_EQ(
      strict.err.rfind("noisefit-report: clustered.txt: the pattern is warned at 1.5 GHz: ", 0), 0u)
      << strict.err;
  EXPECT_NE(strict.err.find("; no file written\n"), std::string::npos) << strict.err;
  EXPECT_EQ(strict.out, warned.out);  // the report is still written
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/plot.svg"));
}

// The status is 3, as when a single frequency fails, but here no result is left to draw, so
// neither chart may be written.
TEST(SweepThroughTheProgram, ASweepWhoseEveryFrequencyFailedWritesNoFile) {
  TempDir dir;
  // Four measurements of one source point at every frequency.
  std::string text = "# MHz RI\n";
  for (const int f : {1000, 1500, 2000}) {
    // The rows differ only in noise figure, for example "1000 0.2 0.1 1" to "1000 0.2 0.1 4", so
    // every fit has one source point for four unknowns.
    for (int i = 0; i < 4; ++i)
      text += std::to_string(f) + " 0.2 0.1 " + std::to_string(1 + i) + "\n";
  }
  dir.write_file("sweep.txt", text);
  const ChildResult r = run_report(dir, {"sweep.txt", "--plot", "plot.svg", "--svg", "chart.svg"});
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(
      r.err,
      "noisefit-report: sweep.txt: the fit failed at every frequency (1 GHz, 1.5 GHz, 2 GHz); "
      "no file written\n");
  EXPECT_NE(r.out.find("at 1.5 GHz: 4 measurements: FAILED: "), std::string::npos) << r.out;
  // The listing of the whole directory is compared, so a leftover temporary file would fail the
  // test just as a chart would.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"sweep.txt"});
}

// A two-port file in MHz from 400 MHz to 2 GHz in steps of 50 MHz.
std::string two_port_mhz() {
  // A comment line stands before the option line, so reading must get past it to find the unit.
  std::string s = "! amplifier S-parameters\n# MHz S MA R 50\n";
  // (2000 - 400) / 50 + 1 = 33 rows, the same frequencies as in sweep_text. The merged file can
  // then be compared point by point, without interpolation between neighbours.
  for (int f = 400; f <= 2000; f += 50) {
    s += std::to_string(f) + " 0.5 -30 4.0 150 0.05 60 0.4 -20\n";
  }
  return s;
}

TEST(SweepThroughTheProgram, TheMergedNoiseBlockReadsBackInScikitRf) {
  TempDir dir;
  NF_NEEDS_TOOL(nf::testing::skrf_available(), "python3 cannot import skrf (python3-scikit-rf)");
  dir.write_file("sweep.txt", sweep_text(0.0));
  dir.write_file("in.s2p", two_port_mhz());
  // One run gives both sides of the comparison: the fitted values in JSON on standard output and
  // the merged file in out.s2p.
  const ChildResult r =
      run_report(dir, {"sweep.txt", "--json", "--merge-s2p", "in.s2p", "--output", "out.s2p"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  dir.write_file("report.json", r.out);
  // The script finds the network frequency equal to each fitted one and compares the values there.
  // scikit-rf gives the optimum as an impedance, so it is turned into a reflection coefficient by
  // (z - 50) / (z + 50), which is 0 for z = 50. It gives Rn in ohms, so the fit's r is multiplied
  // by 50. The names n and d come from the script's head.
  dir.write_file("check.py",
                 std::string(nf::testing::kMergedCheckHead) +
                     "fs = [f['freq_hz'] for f in d['frequencies']]\n"
                     "assert len(n.noise_freq.f) == len(fs) == 33\n"
                     "assert max(abs(a - b) for a, b in zip(n.noise_freq.f, fs)) < 1e-3\n"
                     "nf = n.nfmin_db; rn = n.rn; z = n.z_opt\n"
                     "net = list(n.f)\n"
                     "for f in d['frequencies']:\n"
                     "    i = min(range(len(net)), key=lambda k: abs(net[k] - f['freq_hz']))\n"
                     "    assert abs(net[i] - f['freq_hz']) < 1e-3\n"
                     "    fit = f['fit']\n"
                     "    g = (complex(z[i]) - 50) / (complex(z[i]) + 50)\n"
                     "    gopt = complex(fit['gamma_opt']['re'], fit['gamma_opt']['im'])\n"
                     "    assert abs(float(nf[i]) - fit['nfmin_db']) < 1e-5, (nf[i], fit)\n"
                     "    assert abs(float(rn[i]) - fit['r'] * 50) < 1e-4, (rn[i], fit)\n"
                     "    assert abs(g - gopt) < 1e-5, (g, gopt)\n"
                     "# Every network frequency gets interpolated noise, between its neighbours'.\n"
                     "assert len(nf) == len(net) == 33\n"
                     "g_opt = n.g_opt\n"
                     "assert numpy.all(numpy.isfinite(g_opt))\n"
                     "print('result: ok', len(nf))\n");
  const ChildResult check = nf::testing::run_python({"check.py"}, dir.path(), 60.0);
  EXPECT_EQ(check.exit_status, 0) << check.err << check.out;
  // As in the sweep check, the output is expected without the "result: " the script prints.
  EXPECT_EQ(check.out, "ok 33\n");
  const std::string merged = nf::testing::read_file(dir.path() + "/out.s2p");
  EXPECT_NE(merged.find("! noise parameters fitted by noisefit-report "), std::string::npos);
  // The text ends with the start of the first data row: 400, not 0.4 or 400000000, so the noise
  // block uses the network file's MHz.
  EXPECT_NE(merged.find(" from 396 measurements at 33 frequencies of sweep.txt\n"
                        "! freq  NFmin(dB)  |Gopt|  ang(Gopt)  Rn/50\n400 "),
            std::string::npos);

  // Noise between network frequencies (the network every 100 MHz from 450 to
  // 1950 MHz and the sweep's 400 MHz below it) is refused, nothing written.
  std::string narrow = "# MHz S MA R 50\n";
  // Sixteen rows from 450 to 1950. The sweep's 400 MHz is below the first and its 2 GHz above the
  // last; the message expected below names the lower one.
  for (int f = 450; f <= 1950; f += 100)
    narrow += std::to_string(f) + " 0.5 -30 4 150 0.05 60 0.4 -20\n";
  dir.write_file("narrow.s2p", narrow);
  const ChildResult refused =
      run_report(dir, {"sweep.txt", "--merge-s2p", "narrow.s2p", "--output", "n.s2p"});
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_EQ(refused.err,
            "noisefit-report: narrow.s2p: the noise frequency 400 MHz (400 MHz) is below IN's "
            "first network-data frequency 450 MHz; the noise data must lie within the network "
            "data\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/n.s2p"));
}

// Pins how the unit of --freq is read: a bare number takes the unit of the network file, here Hz,
// and a number with a unit is converted. The first run is refused and leaves no file, and the
// second writes the very same output name.
TEST(SweepThroughTheProgram, ABareFreqOnAFileInHzIsNoLongerWrittenAtTwoHertz) {
  TempDir dir;
  // No option line, so the file holds one frequency that it does not state, and --freq has to
  // supply it.
  dir.write_file("m.txt", "0 0 1.2\n0.4 0 1.9\n0.4 120 2.3\n0.4 -120 2.1\n0.8 60 3.5\n");
  // The network covers 1 to 3 GHz: 2 Hz is far below it, while 2 GHz and 1950 MHz lie inside,
  // between the two rows.
  dir.write_file("hz.s2p",
                 "# Hz S MA R 50\n1000000000 0.5 -30 4 150 0.05 60 0.4 -20\n"
                 "3000000000 0.5 -30 4 150 0.05 60 0.4 -20\n");
  const ChildResult bare =
      run_report(dir, {"m.txt", "--merge-s2p", "hz.s2p", "--freq", "2", "--output", "o.s2p"});
  EXPECT_EQ(bare.exit_status, 2);
  EXPECT_EQ(bare.err,
            "noisefit-report: hz.s2p: --freq 2 (a bare number: 2 Hz, IN's unit) is below IN's "
            "first network-data frequency 1000000000 Hz; the noise data must lie within the "
            "network data (a unit says which: --freq 2GHz)\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/o.s2p"));
  const ChildResult unit =
      run_report(dir, {"m.txt", "--merge-s2p", "hz.s2p", "--freq", "2GHz", "--output", "o.s2p"});
  ASSERT_EQ(unit.exit_status, 0) << unit.err;
  const std::string merged = nf::testing::read_file(dir.path() + "/o.s2p");
  // The newline in front and the space behind require a row that begins with the frequency,
  // written in the Hz of the network file.
  EXPECT_NE(merged.find("\n2000000000 "), std::string::npos) << merged;
  // --json names the frequency, in Hz.
  const ChildResult json = run_report(
      dir, {"m.txt", "--json", "--merge-s2p", "hz.s2p", "--freq", "1950MHz", "--output", "p.s2p"});
  ASSERT_EQ(json.exit_status, 0) << json.err;
  EXPECT_NE(json.out.find("\"freq_hz\": 1950000000.0,"), std::string::npos) << json.out;
}

// One refused run: the content of s.txt, the arguments, and what is expected. The message leaves
// out the final newline, which the test adds. A null message asks only for the start of a
// complaint about an option.
struct SweepError {
  const char* name;
  std::string file;
  std::vector<std::string> args;
  int status;
  const char* message;
};

// Each case runs in a directory of its own and must give the stated status, the message on
// standard error, nothing on standard output and no new file.
TEST(SweepThroughTheProgram, EveryRefusalNamesFileLineAndWhat) {
  const std::string four = "1 0 0 1.2\n1 0.4 0 1.9\n1 0.4 120 2.3\n1 0.4 -120 2.1\n";
  const std::vector<SweepError> cases = {
      {"unknown option-line word",
       "! bench 3\n# GHz MA S\n" + four,
       {"s.txt"},
       2,
       "noisefit-report: s.txt, line 2: the option line word \"S\" is not understood (a unit Hz, "
       "kHz, MHz or GHz, MA or RI and U, or Y or HOTCOLD [DBM|W] for raw bench data)"},
      {"frequency zero",
       "# GHz\n" + four + "0 0 0 1\n",
       {"s.txt"},
       2,
       "noisefit-report: s.txt, line 6: the frequency 0 GHz of measurement 5 is not above zero"},
      {"frequency negative",
       "# GHz\n-1 0 0 1\n" + four,
       {"s.txt"},
       2,
       "noisefit-report: s.txt, line 2: the frequency -1 GHz of measurement 1 is not above zero"},
      {"too few at a frequency",
       "# MHz\n" + four + "2 0 0 1\n2 0.4 0 1\n2 0.4 90 1\n",
       {"s.txt"},
       2,
       "noisefit-report: s.txt: frequency 2 MHz: 3 measurements (lines 6, 7, 8); each frequency "
       "needs at least 4"},
      {"cut short",
       "# GHz\n" + four + "2 0.1\n",
       {"s.txt"},
       2,
       "noisefit-report: s.txt: line 7: incomplete measurement 5: the file ends before its angle "
       "(each measurement is frequency, magnitude, angle, noise figure)"},
      {"not a number",
       "# GHz RI\n" + four + "2 0.1 x 1\n",
       {"s.txt"},
       2,
       "noisefit-report: s.txt: line 6: the imaginary part of measurement 5 is not a number"},
      {"a source reflection outside the unit circle in RI, shown as written",
       "# GHz RI\n1 0 0 1.2\n1 0.4 0 1.9\n1 0 0.4 2.3\n1 -0.4 0 2.1\n2 0.9 0.5 1\n",
       {"s.txt"},
       2,
       "noisefit-report: s.txt, line 6: Gamma_s 0.9 + j0.5 of measurement 5 is not a reflection "
       "coefficient of a passive source (|Gamma_s| < 1)"},
      {"a magnitude of 1.1, shown as written",
       "# GHz\n" + four + "2 1.1 0 1\n",
       {"s.txt"},
       2,
       "noisefit-report: s.txt, line 6: the magnitude 1.1 of measurement 5 is not a reflection "
       "coefficient of a passive source (0 <= mag < 1)"},
      {"line numbers past 65,536 blank lines",
       "# GHz\n1 0 0 1.2\n1" + std::string(70000, '\n') + "0.4 x 1.9\n",
       {"s.txt"},
       2,
       "noisefit-report: s.txt: line 70003: the angle of measurement 2 is not a number"},
      {"--freq on a sweep",
       "# GHz\n" + four,
       {"s.txt", "--touchstone", "--freq", "2"},
       2,
       "noisefit-report: s.txt, line 1: the option line gives the file's frequencies; --freq is "
       "for a file without one"},
      {"--at not in the sweep",
       "# GHz\n" + four,
       {"s.txt", "--svg", "c.svg", "--at", "3"},
       2,
       "noisefit-report: --at 3: 3 GHz is not a frequency of the sweep (1 GHz)"},
      {"--at not a frequency",
       "# GHz\n" + four,
       {"s.txt", "--svg", "c.svg", "--at", "2THz"},
       2,
       nullptr},
      {"circles on a sweep's chart without --at",
       "# GHz\n" + four,
       {"s.txt", "--svg", "c.svg", "--circle", "2"},
       2,
       "noisefit-report: a sweep's chart draws --circle and --nf at one frequency: give --at "
       "FREQ"},
      {"--plot of one frequency",
       "0 0 1.2\n0.4 0 1.9\n0.4 120 2.3\n0.4 -120 2.1\n",
       {"s.txt", "--plot", "p.svg"},
       2,
       "noisefit-report: s.txt: --plot draws a sweep against frequency; the file has no option "
       "line (one frequency)"},
      {"--freq with an unknown unit",
       "0 0 1.2\n0.4 0 1.9\n0.4 120 2.3\n0.4 -120 2.1\n",
       {"s.txt", "--touchstone", "--freq", "2GHzz"},
       2,
       nullptr},
  };
  for (const SweepError& c : cases) {
    TempDir dir;
    dir.write_file("s.txt", c.file);
    const ChildResult r = run_report(dir, c.args);
    EXPECT_EQ(r.exit_status, c.status) << c.name << "\n" << r.err;
    if (c.message != nullptr) {
      // Full equality, so a second message or a different line number fails the case.
      EXPECT_EQ(r.err, std::string(c.message) + "\n") << c.name;
    } else {
      EXPECT_NE(r.err.find("noisefit-report: --"), std::string::npos) << c.name << r.err;
    }
    // An empty standard output means that the input was refused before any part of a report was
    // written.
    EXPECT_EQ(r.out, "") << c.name;
    const std::vector<std::string> only_input = {"s.txt"};
    EXPECT_EQ(dir.entries(), only_input) << c.name;
  }
}

// A UTF-8 byte-order mark, as some editors write it, before the first line of
// any text file the program reads: the run is the same as without it.
TEST(SweepThroughTheProgram, AByteOrderMarkBeforeTheFirstLineIsSkipped) {
  // The three bytes are kept apart from the texts, so that each text can be written first without
  // them and then with them.
  const std::string bom = "\xEF\xBB\xBF";
  const std::string plain = "0 0 1.2\n0.4 0 1.9\n0.4 120 2.3\n0.4 -120 2.1\n0.2 60 1.5\n";
  const std::string sweep =
      "# GHz RI\n1 0 0 1.2\n1 0.4 0 1.9\n1 0 0.4 2.3\n1 -0.4 0 2.1\n1 0.2 0.2 1.5\n";
  // The network spans 1 to 3 GHz, so the 2 passed to --freq lies within it.
  const std::string fixture =
      "# GHz S MA R 50\n1 0.1 0 0.9 0 0.9 0 0.1 0\n3 0.1 0 0.9 0 0.9 0 0.1 0\n";
  // Seven candidates for a plan of five points, so the program has a real choice to make and a
  // misread first line could change it.
  const std::string candidates = "0 0\n0.3 0\n0.3 90\n0.3 180\n0.3 270\n0.6 45\n0.6 225\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* file;  // the file given a byte-order mark
    std::string text;
  } cases[] = {
      {"measurement file", {"m.txt"}, "m.txt", plain},
      {"sweep", {"s.txt"}, "s.txt", sweep},
      {"input network", {"m.txt", "--freq", "2", "--input-network", "f.s2p"}, "f.s2p", fixture},
      {"candidates", {"--plan", "--candidates", "c.txt", "--points", "5"}, "c.txt", candidates},
  };
  // All four inputs are written for each case, as the input network case needs m.txt as well. Only
  // the file named in the case is then replaced.
  for (const auto& c : cases) {
    TempDir dir;
    dir.write_file("m.txt", plain);
    dir.write_file("s.txt", sweep);
    dir.write_file("f.s2p", fixture);
    dir.write_file("c.txt", candidates);
    const ChildResult without = run_report(dir, c.args);
    ASSERT_EQ(without.exit_status, 0) << c.name << ": " << without.err;
    // The marked text goes under the same name. A report that mentions its file then stays the
    // same, and the two outputs can be compared whole.
    dir.write_file(c.file, bom + c.text);
    const ChildResult with = run_report(dir, c.args);
    EXPECT_EQ(with.exit_status, 0) << c.name << ": " << with.err;
    EXPECT_EQ(with.out, without.out) << c.name;
  }
}

// CR LF and LF line ends read alike, an option line with a comment after
// its words too (its CR LF used to leave it unread: the sweep's four columns
// were taken for measurements of three).
TEST(SweepThroughTheProgram, AnOptionLineReadsAlikeWithCrLfAndLf) {
  // The comment is absent, set off by a space, or joined straight to the last word, where RI has
  // to be recognised although "!" follows at once.
  for (const char* option : {"# GHz RI", "# GHz RI ! the bench of Tuesday", "# GHz RI!"}) {
    SCOPED_TRACE(option);
    const std::string lf = std::string(option) +
                           "\n1 0 0 1.2\n1 0.4 0 1.9\n1 0 0.4 2.3\n1 -0.4 0 2.1\n1 0.2 0.2 1.5\n";
    std::string crlf;
    // The second file is made from the first, so the two differ in nothing but their line ends.
    for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    TempDir dir;
    dir.write_file("lf.txt", lf);
    dir.write_file("crlf.txt", crlf);
    const ChildResult a = run_report(dir, {"--json", "lf.txt"});
    const ChildResult b = run_report(dir, {"--json", "crlf.txt"});
    ASSERT_EQ(a.exit_status, 0) << a.err;
    EXPECT_EQ(b.exit_status, 0) << b.err;
    // The two reports differ in the file name they mention, so the name is exchanged in the first
    // before they are compared.
    std::string expected = a.out;
    for (std::size_t at = expected.find("lf.txt"); at != std::string::npos;
         at = expected.find("lf.txt", at + 8)) {
      // The new name "crlf.txt" contains "lf.txt" from its third character. The loop therefore
      // goes on at + 8, past the whole new name; a smaller step would find the same place again
      // and never end.
      expected.replace(at, 6, "crlf.txt");
    }
    EXPECT_EQ(b.out, expected);
  }
}

// The unit is given in lower case and the frequencies in falling order. The block must still name
// kHz in its heading and put 1000000 before 2000000.
TEST(SweepThroughTheProgram, TheTouchstoneBlockIsInTheFilesUnitInIncreasingOrder) {
  TempDir dir;
  std::string text = "# khz ma ! lower case\n";
  // The first row has no %d because its frequency is put in front when the text is joined. The
  // four others need one each, hence f four times in the call.
  const char* rows = " 0 0 1.2\n%d 0.4 0 1.9\n%d 0.4 120 2.3\n%d 0.4 -120 2.1\n%d 0.8 60 3.5\n";
  for (const int f : {2000000, 1000000}) {
    char part[256];
    std::snprintf(part, sizeof part, rows, f, f, f, f);
    text += std::to_string(f) + part;
  }
  dir.write_file("s.txt", text);
  const ChildResult r = run_report(dir, {"s.txt", "--touchstone"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "! freq[kHz]  NFmin(dB)  |Gopt|  ang(Gopt)  Rn/50\n");
  // The newline in front makes the match start a row, so the position can stand for the order of
  // the rows.
  const std::size_t first = r.out.find("\n1000000 ");
  const std::size_t second = r.out.find("\n2000000 ");
  EXPECT_NE(first, std::string::npos) << r.out;
  EXPECT_LT(first, second) << r.out;
}

// One run draws both charts, which pass through three stages: expat, a search for expected texts,
// and the layout measured by Chromium. The first two need no browser and come first, so they are
// still checked where Chromium is absent.
TEST(SweepThroughTheProgram, ChartsParseAndNoTextCoversAnother) {
  TempDir dir;
  dir.write_file("sweep.txt", sweep_text(1.2));
  // The frequency shown is the planted one, so the chart has to hold the measurements, two
  // circles, two predictions and the ring off the trend together, a crowded case for placing
  // labels. It is given in MHz, though the messages speak of GHz.
  const ChildResult r =
      run_report(dir, {"sweep.txt", "--svg", "chart.svg", "--plot", "plot.svg", "--at", "1200MHz",
                       "--circle", "1.2", "--circle", "2", "--nf", "0.3@45", "--nf", "0.5@-90"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  for (const char* name : {"chart.svg", "plot.svg"}) {
    // The later stages read the same files, so the test stops at the first chart that is not
    // well-formed XML.
    ASSERT_EQ(nf::testing::expat_error(dir, name), "") << name;
  }
  const std::string chart = nf::testing::read_file(dir.path() + "/chart.svg");
  EXPECT_NE(chart.find("Gopt from 400 MHz to 2 GHz; measurements at 1.2 GHz"), std::string::npos);
  EXPECT_NE(chart.find("--nf predictions"), std::string::npos);
  EXPECT_NE(nf::testing::read_file(dir.path() + "/plot.svg")
                .find(">Noise parameters against frequency: sweep.txt, 400 MHz to 2 GHz</text>"),
            std::string::npos);
  EXPECT_NE(chart.find("off the trend: 1.2 GHz"), std::string::npos);
  int predictions = 0;
  // After a match, ++at moves one character on. Without it, find would return the same place for
  // ever.
  for (std::size_t at = 0; (at = chart.find("class=\"prediction\"", at)) != std::string::npos; ++at)
    ++predictions;
  EXPECT_EQ(predictions, 2);
  NF_NEEDS_TOOL(nf::testing::chromium_available(), "chromium is not installed");
  for (const char* name : {"chart.svg", "plot.svg"}) {
    const std::string svg = nf::testing::read_file(dir.path() + "/" + name);
    const std::vector<nf::testing::RenderedText> boxes = nf::testing::chromium_text_boxes(dir, svg);
    // chromium_text_boxes returns an empty list when the page gives no result, and the loops below
    // would then pass without comparing anything.
    ASSERT_GT(boxes.size(), 10u) << name;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      // Starting at i + 1 compares each pair once and no text with itself.
      for (std::size_t j = i + 1; j < boxes.size(); ++j) {
        EXPECT_FALSE(boxes_overlap(boxes[i].box, boxes[j].box))
            << name << ": " << boxes[i].text << " and " << boxes[j].text;
      }
    }
    // Only the Smith chart has marks to keep clear. The name also picks the window size below: 640
    // by 640 for the chart, 980 by 740 for the plot.
    const bool is_chart = std::string(name) == "chart.svg";
    if (is_chart) {
      // No label but the chart's fixed grid labels lies on a mark: the
      // measurement points, the trace's points, the --nf points, GAopt, the
      // ring off the trend, the legend's symbols.
      const std::vector<nf::testing::RenderedText> marks =
          nf::testing::chromium_boxes(dir, svg, nf::testing::kSmithMarks);
      // 12 measurements, 33 trace points, 2 --nf points, GAopt, one ring,
      // the legend's five symbols.
      EXPECT_EQ(marks.size(), 12u + 33u + 2u + 1u + 1u + 5u);
      for (const nf::testing::RenderedText& label : boxes) {
        // Grid labels have fixed places and may therefore meet a mark. They were still compared
        // with the other texts above.
        if (label.css_class == "gridlabel") continue;
        for (const nf::testing::RenderedText& mark : marks) {
          EXPECT_FALSE(boxes_overlap(label.box, mark.box))
              << "\"" << label.text << "\" lies on a mark at " << mark.box.left << ","
              << mark.box.top;
        }
      }
    }
    // Dropping the last four characters removes ".svg", so chart.svg becomes chart.png.
    const std::string png = std::string(name).substr(0, std::string(name).size() - 4) + ".png";
    const ChildResult shot = nf::testing::chromium_screenshot(dir, name, png, is_chart ? 640 : 980,
                                                              is_chart ? 640 : 740);
    ASSERT_EQ(shot.exit_status, 0) << shot.err;
    // When the variable is set, it names a directory that receives the drawing and its screenshot,
    // for instance sweep-chart.png. The directory must already exist, since copy_file does not
    // create it and throws on failure. Files from an earlier run are overwritten.
    if (const char* keep = std::getenv("NOISEFIT_KEEP_PLOTS")) {
      std::filesystem::copy_file(dir.path() + "/" + png, std::string(keep) + "/sweep-" + png,
                                 std::filesystem::copy_options::overwrite_existing);
      std::filesystem::copy_file(dir.path() + "/" + name, std::string(keep) + "/sweep-" + name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
}

}  // namespace
}  // namespace nf::report
