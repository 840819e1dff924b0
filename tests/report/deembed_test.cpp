// The corrections from the tuner's plane to the device: each alone on
// benches whose answer is known in closed form, all of them against a bench
// cascaded in scikit-rf (tests/report/deembed_cascade.py), the device's
// parameters recovered through the least-squares fit, and every refusal.
#include "report/computing/deembed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "deembed_truth.h"
#include "report/computing/least_squares.h"
#include "report/reading/network.h"
#include "support/child_process.h"
#include "support/optional_tools.h"

namespace nf::report {
namespace {

using nf::testing::read_file;
using nf::testing::TempDir;
using nf::testing::TruthCase;
using nf::testing::TruthPoint;

// Written out here to turn the test's angles from degrees to radians, since standard C++ does not
// promise M_PI in <cmath>.
constexpr double kPi = 3.14159265358979323846;

// S-parameters are wave amplitudes, so the loss in dB is divided by 20, not 10: 6 dB gives a =
// 0.501, and the power passed is a squared = 0.251. The diagonal is zero (matched at both ports)
// and both directions pass the same.
SMatrix matched_attenuator(double loss_db) {
  const double a = std::pow(10.0, -loss_db / 20.0);
  return SMatrix{0.0, a, a, 0.0};
}

// A matched, unilateral amplifier of the given gain.
SMatrix matched_amplifier(double gain_db) {
  // The third entry is the forward transmission s21, so 20 dB gives 10 in amplitude and 100 in
  // power. With s12 = 0 the output reflection stays 0 whatever the source, which keeps the
  // expected values below in closed form.
  return SMatrix{0.0, 0.0, std::pow(10.0, gain_db / 20.0), 0.0};
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value. A
// refusal therefore fails the test with its message, but the caller still goes on with whatever
// the point then holds.
CorrectedPoint corrected(const Bench& bench, Cplx gamma_s, double f_measured) {
  CorrectedPoint point;
  const InputError error = correct_point(bench, gamma_s, f_measured, point);
  EXPECT_EQ(error.status, ExitStatus::done) << error.message;
  return point;
}

TEST(InputNetwork, ThruLosslessLineAndMatchedAttenuator) {
  // A source away from the centre, so that a wrong rotation or a lost factor shows in the
  // corrected reflection.
  const Cplx gs = std::polar(0.5, 0.7);
  Bench bench;
  bench.has_input_network = true;

  // A thru passes waves unchanged, so the reflection must come back bit for bit, without even a
  // rounding error.
  bench.input_network = SMatrix{0.0, 1.0, 1.0, 0.0};
  CorrectedPoint p = corrected(bench, gs, 1.8);
  EXPECT_EQ(p.gamma_device, gs);
  EXPECT_DOUBLE_EQ(p.f_device, 1.8);

  // A lossless line of 40 degrees turns the reflection by -80 degrees and
  // adds no noise.
  const Cplx line = std::polar(1.0, -40.0 * kPi / 180.0);
  // A wave crosses the line twice, so the reflection is multiplied by line squared: 2 x -40 = -80
  // degrees. Its magnitude stays 0.5, hence an available gain of 1 and an unchanged noise factor.
  bench.input_network = SMatrix{0.0, line, line, 0.0};
  p = corrected(bench, gs, 1.8);
  EXPECT_NEAR(std::abs(p.gamma_device - std::polar(0.5, 0.7 - 80.0 * kPi / 180.0)), 0.0, 1e-15);
  EXPECT_NEAR(p.ga_input, 1.0, 1e-15);
  EXPECT_NEAR(p.f_device, 1.8, 1e-15);

  // A matched 3 dB attenuator in front of a device of noise factor F reads
  // 2F (its noise temperature is T0 (L - 1)), from a matched source.
  bench.input_network = matched_attenuator(10.0 * std::log10(2.0));
  // The device's noise factor is the measured one times the network's available gain: 3.0 x 0.5 =
  // 1.5.
  p = corrected(bench, 0.0, 3.0);
  EXPECT_NEAR(p.f_device, 1.5, 1e-15);
  EXPECT_NEAR(p.ga_input, 0.5, 1e-15);
}

TEST(Receiver, MatchedAmplifierIntoANoisyReceiver) {
  // A matched unilateral device of 20 dB: Gamma_out = 0 whatever the source,
  // Ga = 100 (1 - |Gamma_s|^2). The receiver's F at 0 from its parameters:
  // Fmin + 4 rn |Gopt|^2 / |1 + Gopt|^2.
  Bench bench;
  bench.has_dut = true;
  bench.dut = matched_amplifier(20.0);
  bench.has_receiver = true;
  // The second argument is the noise resistance over the reference resistance. 25 ohm gives the
  // 0.5 that stands in the expected f_rx below.
  bench.receiver = noise_parameters_of_reflection(2.0, 25.0 / kReferenceOhm, Cplx(0.2, 0.0));
  // 2 + 0.08 / 1.44 = 2.0556, the receiver's noise factor when it sees a reflection of 0. The
  // matched device output presents just that.
  const double f_rx = 2.0 + 4.0 * 0.5 * 0.04 / 1.44;
  CorrectedPoint p = corrected(bench, 0.0, 1.5);
  EXPECT_NEAR(p.f_receiver, f_rx, 1e-15);
  // Friis: the stage behind the device adds (F_rx - 1) / Ga, here 1.0556 / 100, so 1.5 measured
  // leaves 1.4894 for the device.
  EXPECT_NEAR(p.f_device, 1.5 - (f_rx - 1.0) / 100.0, 1e-15);
  // A mismatched source lowers the device's available gain to 100 x (1 - 0.25) = 75, so the same
  // receiver now weighs more: 1.0556 / 75 = 0.0141. The receiver's own noise factor does not
  // change, as the device's output reflection is still 0.
  p = corrected(bench, std::polar(0.5, -2.0), 1.5);
  EXPECT_NEAR(p.ga_device, 75.0, 1e-12);
  EXPECT_NEAR(p.f_device, 1.5 - (f_rx - 1.0) / 75.0, 1e-15);
  // There is no input network on this bench, so the source reflection must pass through exactly.
  EXPECT_EQ(p.gamma_device, std::polar(0.5, -2.0));
}

TEST(OutputNetwork, AttenuatorBeforeTheReceiverByFriis) {
  // 6 dB after a matched 20 dB device: the output network adds (L - 1)/G;
  // with a receiver of F_rx behind it, (L F_rx - 1)/G.
  const double loss = std::pow(10.0, 0.6);
  // No receiver is set at first, which counts as a noiseless one. The stage behind the device is
  // then the attenuator alone, whose noise factor is its loss, 3.981, and the device gets 1.4 -
  // 2.981 / 100 = 1.3702.
  Bench bench;
  bench.has_dut = true;
  bench.dut = matched_amplifier(20.0);
  bench.has_output_network = true;
  bench.output_network = matched_attenuator(6.0);
  CorrectedPoint p = corrected(bench, 0.0, 1.4);
  EXPECT_NEAR(p.f_receiver, loss, 1e-14);
  EXPECT_NEAR(p.f_device, 1.4 - (loss - 1.0) / 100.0, 1e-15);

  bench.has_receiver = true;
  // The optimum reflection is 0 and so is the reflection the receiver sees, so its noise factor is
  // its Fmin, 3, and the noise resistance drops out. Behind the 6 dB loss that makes 3.981 x 3 =
  // 11.943, and the device gets 1.4 - 10.943 / 100 = 1.2906.
  bench.receiver = noise_parameters_of_reflection(3.0, 40.0 / kReferenceOhm, 0.0);
  p = corrected(bench, 0.0, 1.4);
  EXPECT_NEAR(p.f_receiver, loss * 3.0, 1e-13);
  EXPECT_NEAR(p.f_device, 1.4 - (loss * 3.0 - 1.0) / 100.0, 1e-15);
}

// Each case breaks one requirement of correct_point, and the whole message is compared, so a
// change of wording or of the printed digits fails here too.
TEST(Corrections, RefuseWhatCannotBeCorrected) {
  struct Case {
    const char* name;
    Bench bench;
    Cplx gamma_s;
    double f;
    std::string message;
  };
  Bench input;
  input.has_input_network = true;
  input.input_network = SMatrix{0.0, 0.0, 0.0, 0.0};  // passes nothing
  Bench mirror;
  mirror.has_input_network = true;
  // The forward transmission is zero here as well, so the available gain would also be refused.
  // The message expected below is the one about the reflection, which pins the order of the two
  // checks.
  mirror.input_network = SMatrix{0.0, 0.0, 0.0, -1.0};  // a short at the device
  Bench unstable;
  unstable.has_dut = true;
  // With Gamma_s = -0.8j the output reflection is 0.2 + (0.5 x 4)(-0.8j) / (1 + 0.4j) = -0.352 -
  // 1.379j, of magnitude 1.423. The device's available gain is needed only because a stage follows
  // it, so the receiver flag must be set for this refusal to be reached.
  unstable.dut = SMatrix{0.5, 0.5, 4.0, 0.2};
  unstable.has_receiver = true;
  Bench output;
  output.has_dut = true;
  output.dut = matched_amplifier(10.0);
  output.has_output_network = true;
  output.output_network = SMatrix{0.0, 0.0, 0.0, 1.0};  // an open towards the receiver
  Bench noisy_receiver;
  noisy_receiver.has_dut = true;
  noisy_receiver.dut = matched_amplifier(0.0);
  noisy_receiver.has_receiver = true;
  // With a noise resistance of 0 the receiver's noise factor is 10 for any source. Behind a device
  // of gain 1 it accounts for (10 - 1) / 1 = 9, more than the 2 measured: 2 - 9 = -7.
  noisy_receiver.receiver = noise_parameters_of_reflection(10.0, 0.0, 0.0);
  // The first three cases use an empty Bench: the source reflection and the measured factor are
  // checked even when there is nothing to correct.
  const std::vector<Case> cases = {
      {"source on the unit circle", Bench{}, 1.0, 2.0,
       "the source reflection magnitude 1 is not below 1"},
      {"measured factor not positive", Bench{}, 0.0, 0.0,
       "the measured noise factor 0 is not positive"},
      {"measured factor not a number", Bench{}, 0.0, NAN,
       "the measured noise factor nan is not positive"},
      {"input network with no transmission", input, 0.5, 2.0,
       "the input network's available gain 0 is not positive"},
      {"input network ending in a short", mirror, 0.5, 2.0,
       "the input network turns the source reflection into one of magnitude 1, not below 1"},
      {"device output reflection beyond 1", unstable, Cplx(0.0, -0.8), 2.0,
       "the device's output reflection magnitude 1.4234489441324278 is not below 1: its "
       "available gain is undefined"},
      {"output network ending in an open", output, 0.0, 2.0,
       "the output network's available gain is undefined for the device's output reflection"},
      {"receiver noisier than the measurement", noisy_receiver, 0.0, 2.0,
       "the corrected noise factor -7 is not positive"},
  };
  for (const Case& c : cases) {
    CorrectedPoint p;
    const InputError error = correct_point(c.bench, c.gamma_s, c.f, p);
    EXPECT_EQ(error.status, ExitStatus::refused) << c.name;
    EXPECT_EQ(error.message, c.message) << c.name;
  }
}

TEST(Receiver, ParametersFromTheCommandLine) {
  NoiseParameters n;
  // 3.0103 dB is 10 log10(2), so Fmin comes out as the linear factor 2. An angle of -90 degrees
  // puts the whole optimum reflection on the negative imaginary axis.
  ASSERT_EQ(parse_receiver_parameters("3.0102999566398121,40,0.2@-90", n).status, ExitStatus::done);
  EXPECT_NEAR(n.fmin, 2.0, 1e-15);
  EXPECT_EQ(n.rn_ohm(), 40.0);
  EXPECT_NEAR(n.gamma_opt().real(), 0.0, 1e-16);
  EXPECT_NEAR(n.gamma_opt().imag(), -0.2, 1e-16);
  // The texts go from a wrong shape, through fields that are not numbers, to numbers out of range
  // and then to values that are each in range but impossible together. In that last case,
  // "3,1,0.2@30", Fmin - 1 = 0.995, rn = 1/50 and the optimum conductance is 0.692, so 4N = 4 x
  // 0.02 x 0.692 = 0.0554 and the ratio is 0.056.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"2.5,40", "give NFMIN_DB,RN_OHM,MAG@ANG (angle in degrees)"},
      {"2.5,40,0.2", "give NFMIN_DB,RN_OHM,MAG@ANG (angle in degrees)"},
      {"2.5,40,0.2@30,1", "give NFMIN_DB,RN_OHM,MAG@ANG (angle in degrees)"},
      {"2.5,40,0.2@30@1", "give NFMIN_DB,RN_OHM,MAG@ANG (angle in degrees)"},
      {"2.5@1,40,0.2", "give NFMIN_DB,RN_OHM,MAG@ANG (angle in degrees)"},
      {"x,40,0.2@30", "NFMIN_DB \"x\" is not a finite decimal number"},
      {"2.5,,0.2@30", "RN_OHM \"\" is not a finite decimal number"},
      {"2.5,40,nan@30", "MAG \"nan\" is not a finite decimal number"},
      {"2.5,40,0.2@ 30", "ANG \" 30\" is not a finite decimal number"},
      {"2.5,-1,0.2@30", "RN_OHM -1 is not above 0 and at most 10000 ohm"},
      {"2.5,40,1@30", "MAG 1 is not at least 0 and below 1"},
      {"2.5,40,-0.1@30", "MAG -0.1 is not at least 0 and below 1"},
      {"4000,40,0.1@30",
       "NFMIN_DB 4000 is not from 0 to 30 dB (below 0 dB a two-port would be quieter than a "
       "noiseless one)"},
      // Receivers no two-port can be: quieter than noiseless, no noise
      // resistance, quieter than its noise resistance allows.
      {"-10,20,0.2@30",
       "NFMIN_DB -10 is not from 0 to 30 dB (below 0 dB a two-port would be quieter than a "
       "noiseless one)"},
      {"2,0,0.2@30", "RN_OHM 0 is not above 0 and at most 10000 ohm"},
      {"3,1,0.2@30",
       "the parameters fail Fmin - 1 <= 4N (4N/(Fmin-1) = 0.056): no linear two-port is that "
       "quiet for its noise resistance and optimum"},
  };
  for (const auto& [text, why] : refused) {
    const InputError error = parse_receiver_parameters(text, n);
    EXPECT_EQ(error.status, ExitStatus::refused) << text;
    EXPECT_EQ(error.message, "receiver \"" + text + "\": " + why);
  }
}

// Parses text held in memory. The path is only a name here, which later turns up in the messages
// of check_bench and bench_at, and no such file needs to exist.
TwoPortFile parsed(const std::string& path, const std::string& text) {
  TwoPortFile file;
  const InputError error = parse_two_port(path, text, file);
  EXPECT_EQ(error.status, ExitStatus::done) << error.message;
  return file;
}

TEST(Bench, RefusesIncompleteOrActiveBenches) {
  // A Touchstone two-port line lists S11, S21, S12, S22, each as magnitude and angle. So fix
  // passes 0.9 both ways, while amp has a forward gain of 3 and a reverse transmission of 0.01.
  const TwoPortFile fix = parsed("fix.s2p", "# GHz S MA R 50\n1 0.1 0 0.9 0 0.9 0 0.1 0\n");
  const TwoPortFile amp = parsed("amp.s2p", "# GHz S MA R 50\n1 0.1 0 3 0 0.01 0 0.1 0\n");
  const TwoPortFile rx =
      parsed("rx.s2p", "# GHz S MA R 50\n1 0.1 0 3 0 0.01 0 0.1 0\n1 3 0.1 0 0.5\n");
  const NoiseParameters fixed{2.0, 30.0, 0.1};
  struct Case {
    // The slots in order: input network, device, receiver file, fixed receiver parameters, output
    // network. A null pointer means that the part is not on the bench.
    BenchFiles files;
    std::string message;  // empty: accepted
  };
  // The same amp is accepted as the device but refused as an input or output network: only those
  // two must be passive, since their noise is worked out from their loss.
  const std::vector<Case> cases = {
      {{&fix, nullptr, nullptr, nullptr, nullptr}, ""},
      {{&fix, &amp, &rx, nullptr, &fix}, ""},
      {{nullptr, &amp, nullptr, &fixed, nullptr}, ""},
      {{nullptr, &amp, nullptr, nullptr, &fix}, ""},
      {{nullptr, nullptr, &rx, nullptr, nullptr},
       "the receiver correction needs the device's S-parameters"},
      {{nullptr, nullptr, nullptr, nullptr, &fix},
       "the output network correction needs the device's S-parameters"},
      {{nullptr, &amp, nullptr, nullptr, nullptr},
       "the device's S-parameters are used only with a receiver or an output network"},
      {{nullptr, &amp, &rx, &fixed, nullptr}, "two receivers given: a file and fixed parameters"},
      {{nullptr, &amp, &amp, nullptr, nullptr},
       "amp.s2p: no noise block: the receiver's noise parameters are missing"},
      {{&amp, nullptr, nullptr, nullptr, nullptr},
       "amp.s2p, line 2: the network is not passive at 1 GHz: the largest singular value of S "
       "is 3.0033407489619974, above 1 + 1e-06"},
      {{nullptr, &amp, &rx, nullptr, &amp},
       "amp.s2p, line 2: the network is not passive at 1 GHz: the largest singular value of S "
       "is 3.0033407489619974, above 1 + 1e-06"},
  };
  for (const Case& c : cases) {
    const InputError error = check_bench(c.files);
    EXPECT_EQ(error.status, c.message.empty() ? ExitStatus::done : ExitStatus::refused)
        << c.message;
    EXPECT_EQ(error.message, c.message);
  }
}

TEST(Bench, EveryFileMustCoverTheFrequency) {
  // The ranges are staggered so that each limit can be met by itself: fix 1 to 3 GHz, the device 1
  // to 4, the receiver's noise block 2 to 3.5 and fix2 2.5 to 3. All of them cover only 2.5 to 3
  // GHz.
  const TwoPortFile fix =
      parsed("fix.s2p", "# GHz S MA R 50\n1 0 0 1 0 1 0 0 0\n3 0 0 1 0 1 0 0 0\n");
  const TwoPortFile dut =
      parsed("dut.s2p", "# GHz S MA R 50\n1 0 0 5 0 0 0 0 0\n4 0 0 5 0 0 0 0 0\n");
  // The noise block begins where the frequency falls back, from 4 to 2 GHz. Its range is narrower
  // than that of the S-parameters in the same file, and it is the noise range that limits the
  // receiver.
  const TwoPortFile rx = parsed("rx.s2p",
                                "# GHz S MA R 50\n1 0 0 5 0 0 0 0 0\n4 0 0 5 0 0 0 0 0\n"
                                "2 3 0.1 0 0.5\n3.5 3 0.1 0 0.5\n");
  const TwoPortFile fix2 =
      parsed("fix2.s2p", "# GHz S MA R 50\n2.5 0 0 1 0 1 0 0 0\n3 0 0 1 0 1 0 0 0\n");
  const BenchFiles files{&fix, &dut, &rx, nullptr, &fix2};
  ASSERT_EQ(check_bench(files).status, ExitStatus::done);
  Bench bench;
  EXPECT_EQ(bench_at(files, 2.75e9, bench).status, ExitStatus::done);
  EXPECT_TRUE(bench.has_input_network && bench.has_dut && bench.has_receiver &&
              bench.has_output_network);
  // Both noise points give 3 dB, so any value between them is 3 dB as well: a linear Fmin of
  // 10^0.3.
  EXPECT_NEAR(bench.receiver.fmin, std::pow(10.0, 0.3), 1e-15);
  // When several files miss the frequency, the first one in bench order is named: at 1.5 GHz both
  // the receiver's noise block and fix2 fall short, and the message is about rx.s2p.
  const std::vector<std::pair<double, std::string>> outside = {
      {0.5e9, "fix.s2p: the frequency 0.5 GHz is outside the network data (1 GHz to 3 GHz)"},
      {3.25e9, "fix.s2p: the frequency 3.25 GHz is outside the network data (1 GHz to 3 GHz)"},
      {1.5e9, "rx.s2p: the frequency 1.5 GHz is outside the noise block (2 GHz to 3.5 GHz)"},
      {2.25e9, "fix2.s2p: the frequency 2.25 GHz is outside the network data (2.5 GHz to 3 GHz)"},
  };
  for (const auto& [freq, message] : outside) {
    const InputError error = bench_at(files, freq, bench);
    EXPECT_EQ(error.status, ExitStatus::refused) << message;
    EXPECT_EQ(error.message, message);
  }
  // The device's data reach 4 GHz, so at 3.5 GHz only the output network can refuse. This shows
  // that its slot is checked on a bench without an input network or a receiver.
  const BenchFiles dut_only_range{nullptr, &dut, nullptr, nullptr, &fix};
  EXPECT_EQ(bench_at(dut_only_range, 3.5e9, bench).message,
            "fix.s2p: the frequency 3.5 GHz is outside the network data (1 GHz to 3 GHz)");
}

// ---------------------------------------------------------------------------
// The bench cascaded in scikit-rf.

class ScikitRfBench : public ::testing::Test {
 protected:
  void SetUp() override {
    NF_NEEDS_TOOL(nf::testing::skrf_available(), "python3 cannot import skrf (python3-scikit-rf)");
    // A fatal failure inside a helper only returns from that helper. This wrapper stops SetUp as
    // well, and gtest then does not run the test body on a half-filled fixture.
    ASSERT_NO_FATAL_FAILURE(nf::testing::run_deembed_cascade(dir_, cases_));
    for (const char* name : {"fix1", "dut", "fix2", "rx"}) {
      // Filled in place in the map, whose elements never move when others are added, so the
      // pointers that files_for hands out stay valid for the life of the fixture.
      TwoPortFile& file = files_[name];
      const InputError error = read_two_port(dir_.path() + "/" + name + ".s2p", file);
      ASSERT_EQ(error.status, ExitStatus::done) << error.message;
    }
  }

  // Maps a bench's name to the parts that were in its cascade. "input" has no device entry, as
  // check_bench refuses one with no stage behind it, and "output" has no receiver, so its receiver
  // counts as noiseless. The result points into files_ and must not outlive the fixture.
  BenchFiles files_for(const std::string& bench) {
    BenchFiles files;
    if (bench == "input" || bench == "all") files.input_network = &files_["fix1"];
    if (bench != "input") files.dut = &files_["dut"];
    if (bench == "receiver" || bench == "output_receiver" || bench == "all") {
      files.receiver_file = &files_["rx"];
    }
    if (bench == "output" || bench == "output_receiver" || bench == "all") {
      files.output_network = &files_["fix2"];
    }
    return files;
  }

  // Also holds skrf_read.txt, which ReaderAgreesWithScikitRf reads after SetUp has run the
  // cascade.
  TempDir dir_;
  std::vector<TruthCase> cases_;
  std::map<std::string, TwoPortFile> files_;
};

struct Recovered {
  double nfmin_db;
  Cplx gopt;
  double rn_ohm;
};

// Turns the fit's normalised optimum admittance y into a reflection, (1 - y) / (1 + y), so that it
// compares with the truth: y = 0.5 gives 1/3. Fmin goes to dB and rn to ohms for the same reason.
Recovered fitted(const std::vector<SourcePoint>& points) {
  const LeastSquaresFit fit = fit_least_squares(points);
  EXPECT_EQ(fit.outcome, FitOutcome::converged);
  const Cplx y(fit.parameters.g_opt, fit.parameters.b_opt);
  return Recovered{10.0 * std::log10(fit.parameters.fmin), (1.0 - y) / (1.0 + y),
                   fit.parameters.rn * kReferenceOhm};
}

TEST_F(ScikitRfBench, CorrectionsRecoverTheDeviceOfACascade) {
  double worst_gamma = 0.0;
  double worst_f = 0.0;
  double worst_nfmin = 0.0;
  double worst_gopt = 0.0;
  double worst_rn = 0.0;
  for (const TruthCase& c : cases_) {
    const BenchFiles files = files_for(c.bench);
    ASSERT_EQ(check_bench(files).status, ExitStatus::done) << c.bench;
    Bench bench;
    const InputError at = bench_at(files, c.freq_hz, bench);
    ASSERT_EQ(at.status, ExitStatus::done) << at.message;
    // At a file frequency the receiver given as fixed parameters is the
    // file's receiver.
    Bench fixed_bench;
    // Stays null when the bench has no receiver file or the frequency is not 2 GHz, and the
    // comparison in the point loop is then left out.
    const NoiseParameters* fixed = nullptr;
    if (files.receiver_file != nullptr && c.freq_hz == 2e9) {
      // Index 2 must be the file's 2 GHz noise point. If the generated file gets other noise
      // frequencies, this index and the 2e9 above have to change together.
      fixed = &files.receiver_file->noise[2].noise;
      BenchFiles with_fixed = files;
      with_fixed.receiver_file = nullptr;
      with_fixed.receiver_fixed = fixed;
      ASSERT_EQ(bench_at(with_fixed, c.freq_hz, fixed_bench).status, ExitStatus::done);
    }
    std::vector<SourcePoint> points;
    for (const TruthPoint& t : c.points) {
      CorrectedPoint p;
      const InputError error = correct_point(bench, t.gamma_s, t.f_measured, p);
      ASSERT_EQ(error.status, ExitStatus::done) << c.bench << ": " << error.message;
      const double dg = std::abs(p.gamma_device - t.gamma_device);
      // Relative to the true noise factor, while the reflection's error is absolute, as its
      // magnitude is below 1.
      const double df = std::fabs(p.f_device - t.f_device) / t.f_device;
      EXPECT_LT(dg, 1e-12) << c.bench << " " << c.freq_hz << " Gamma_s " << t.gamma_s;
      EXPECT_LT(df, 1e-10) << c.bench << " " << c.freq_hz << " Gamma_s " << t.gamma_s;
      worst_gamma = std::fmax(worst_gamma, dg);
      worst_f = std::fmax(worst_f, df);
      if (fixed != nullptr) {
        CorrectedPoint q;
        ASSERT_EQ(correct_point(fixed_bench, t.gamma_s, t.f_measured, q).status, ExitStatus::done);
        // Exact equality: at a frequency listed in the file, interpolation must give back the
        // listed parameters without rounding.
        EXPECT_EQ(q.f_device, p.f_device);
      }
      // The corrected points, not the measured ones, go to the fit, so the fit is made in the
      // device's plane.
      points.push_back(device_source_point(p));
    }
    const Recovered r = fitted(points);
    const double e_nfmin = std::fabs(r.nfmin_db - c.nfmin_db);
    const double e_gopt = std::abs(r.gopt - c.gopt);
    const double e_rn = std::fabs(r.rn_ohm - c.rn_ohm);
    // Much wider than the limits on the single points, because these errors also include how
    // closely the iterative fit converges.
    EXPECT_LT(e_nfmin, 1e-4) << c.bench << " " << c.freq_hz;
    EXPECT_LT(e_gopt, 1e-4) << c.bench << " " << c.freq_hz;
    EXPECT_LT(e_rn, 0.01) << c.bench << " " << c.freq_hz;
    worst_nfmin = std::fmax(worst_nfmin, e_nfmin);
    worst_gopt = std::fmax(worst_gopt, e_gopt);
    worst_rn = std::fmax(worst_rn, e_rn);
  }
  std::printf(
      "  against scikit-rf, 5 benches x 2 frequencies x 12 points: |dGamma'| %.2g, "
      "|dF|/F %.2g; fit: NFmin %.2g dB, |dGopt| %.2g, Rn %.2g ohm\n",
      worst_gamma, worst_f, worst_nfmin, worst_gopt, worst_rn);
}

// A test of the test: without the corrections (or with one of them left
// out) the same fit misses the device by far more than the tolerances.
TEST_F(ScikitRfBench, UncorrectedDataMissTheDevice) {
  for (const TruthCase& c : cases_) {
    // Only this bench has all the stages, so leaving one out makes a real difference to it.
    if (c.bench != "all") continue;
    struct Variant {
      const char* name;
      BenchFiles files;
    };
    BenchFiles without_rx = files_for("all");
    // The receiver's noise is then put down to the device, while the output network is still
    // corrected for.
    without_rx.receiver_file = nullptr;  // output network into a noiseless receiver
    BenchFiles without_input = files_for("all");
    without_input.input_network = nullptr;
    const std::vector<Variant> variants = {
        {"no correction", BenchFiles{}},
        {"receiver left out", without_rx},
        {"input network left out", without_input},
    };
    for (const Variant& v : variants) {
      Bench bench;
      ASSERT_EQ(bench_at(v.files, c.freq_hz, bench).status, ExitStatus::done);
      std::vector<SourcePoint> points;
      for (const TruthPoint& t : c.points) {
        CorrectedPoint p;
        ASSERT_EQ(correct_point(bench, t.gamma_s, t.f_measured, p).status, ExitStatus::done);
        points.push_back(device_source_point(p));
      }
      const Recovered r = fitted(points);
      // Each error is divided by its tolerance in the test above, and the largest of the three
      // counts. NFmin off by 0.02 dB gives 0.02 / 1e-4 = 200, which is enough by itself; the other
      // two parameters may be close.
      const double miss = std::fmax(
          std::fabs(r.nfmin_db - c.nfmin_db) / 1e-4,
          std::fmax(std::abs(r.gopt - c.gopt) / 1e-4, std::fabs(r.rn_ohm - c.rn_ohm) / 0.01));
      EXPECT_GT(miss, 100.0) << v.name << " at " << c.freq_hz;
      std::printf("  %s at %g GHz: NFmin off by %.3f dB, Gopt by %.3f, Rn by %.2f ohm\n", v.name,
                  c.freq_hz / 1e9, r.nfmin_db - c.nfmin_db, std::abs(r.gopt - c.gopt),
                  r.rn_ohm - c.rn_ohm);
    }
  }
}

TEST_F(ScikitRfBench, ReaderAgreesWithScikitRf) {
  // The text holds, for each file, "file NAME COUNT" and then COUNT rows of nine numbers: the
  // frequency and four complex S-parameters. After rx.s2p come "noise COUNT" and rows of five. The
  // reads are in step with this layout, so a change in the script's output must be made here too.
  std::istringstream in(read_file(dir_.path() + "/skrf_read.txt"));
  std::string word;
  int files_seen = 0;
  double worst = 0.0;
  while (in >> word) {
    ASSERT_EQ(word, "file");
    std::string name;
    std::size_t count = 0;
    in >> name >> count;
    // Drops the four characters of ".s2p" to get the map's key: "fix1.s2p" becomes "fix1".
    const TwoPortFile& file = files_[name.substr(0, name.size() - 4)];
    ASSERT_EQ(file.network.size(), count) << name;
    for (std::size_t k = 0; k < count; ++k) {
      double v[9];
      for (double& x : v) in >> x;
      const NetworkPoint& p = file.network[k];
      EXPECT_EQ(p.freq_hz, v[0]) << name;
      const Cplx want[4] = {{v[1], v[2]}, {v[3], v[4]}, {v[5], v[6]}, {v[7], v[8]}};
      // S21 comes before S12, the order of the rows in the text, whereas SMatrix is initialised
      // with s12 before s21.
      const Cplx got[4] = {p.s.s11, p.s.s21, p.s.s12, p.s.s22};
      for (int i = 0; i < 4; ++i) {
        const double d = std::abs(got[i] - want[i]);
        // Absolute for parameters up to magnitude 1 and relative above it, so a gain of 5 may
        // differ by 5e-15.
        EXPECT_LE(d, 1e-15 * std::fmax(1.0, std::abs(want[i])))
            << name << " " << v[0] << " parameter " << i << ": " << got[i] << " vs " << want[i];
        worst = std::fmax(worst, d);
      }
    }
    // Only the receiver's file carries a noise block, and its rows must be consumed before the
    // loop looks for the next "file" word.
    if (name == "rx.s2p") {
      in >> word >> count;
      ASSERT_EQ(word, "noise");
      ASSERT_EQ(file.noise.size(), count);
      for (std::size_t k = 0; k < count; ++k) {
        double v[5];
        for (double& x : v) in >> x;
        const NoisePoint& p = file.noise[k];
        EXPECT_EQ(p.freq_hz, v[0]);
        // The row holds the frequency, the linear Fmin, the real and imaginary parts of the
        // optimum reflection, and the noise resistance in ohms.
        EXPECT_NEAR(p.noise.fmin, v[1], 1e-13 * v[1]);
        EXPECT_NEAR(std::abs(p.noise.gamma_opt() - Cplx(v[2], v[3])), 0.0, 1e-13);
        EXPECT_NEAR(p.noise.rn_ohm(), v[4], 1e-12 * v[4]);
      }
    }
    ++files_seen;
  }
  // Without this count an empty or missing text would end the loop at once and the test would pass
  // with nothing compared.
  EXPECT_EQ(files_seen, 4);
  std::printf("  reader against scikit-rf's reading: largest |dS| %.2g\n", worst);
}

}  // namespace
}  // namespace nf::report
