// The corrections from the tuner's plane to the device.
#include "report/computing/deembed.h"

#include <cmath>
#include <numbers>

#include "report/computing/noise_parameter_text.h"
#include "report/vocabulary/numbers.h"
#include "report/vocabulary/units.h"

namespace nf::report {
namespace {

// Infinity and NaN fail as well as zero and negative values, so a gain or noise factor spoiled by
// a division by zero is caught here.
bool positive_finite(double v) {
  return std::isfinite(v) && v > 0.0;
}

std::string magnitude_text(Cplx gamma) {
  return shortest(std::abs(gamma));
}

}  // namespace

// The reflection seen at port 2 when gamma is connected to port 1. With s12 or s21 zero it is just
// s22, whatever the source.
Cplx output_reflection(const SMatrix& s, Cplx gamma) {
  return s.s22 + s.s12 * s.s21 * gamma / (1.0 - s.s11 * gamma);
}

// Meaningful only while both gamma and the output reflection are below 1 in magnitude; callers
// check this. A matched 3 dB pad (s21 squared 0.5) gives 0.5 for gamma 0. For gamma 0.5 the output
// reflection is 0.25, and the gain is 0.5 * 0.75 / 0.9375 = 0.4.
double available_gain(const SMatrix& s, Cplx gamma) {
  const Cplx out = output_reflection(s, gamma);
  return std::norm(s.s21) * (1.0 - std::norm(gamma)) /
         (std::norm(1.0 - s.s11 * gamma) * (1.0 - std::norm(out)));
}

// At gamma_opt the second term vanishes and fmin remains. With fmin 1.2, rn 0.1 and gamma_opt 0.5,
// a source of 0 gives 1.2 + 0.4 * 0.25 / 2.25, about 1.244. The magnitude of gamma must be below
// 1, or the denominator is zero or negative.
double noise_factor(const NoiseParameters& p, Cplx gamma) {
  const Cplx gamma_opt = p.gamma_opt();
  return p.fmin + 4.0 * p.rn * std::norm(gamma - gamma_opt) /
                      ((1.0 - std::norm(gamma)) * std::norm(1.0 + gamma_opt));
}

// Judges the combination of files and their contents without regard to a measurement frequency;
// bench_at then repeats the checks that interpolation makes necessary.
InputError check_bench(const BenchFiles& files) {
  const bool receiver = files.receiver_file != nullptr || files.receiver_fixed != nullptr;
  if (files.receiver_file != nullptr && files.receiver_fixed != nullptr) {
    return refused("two receivers given: a file and fixed parameters");
  }
  // Noise added behind the device is divided by the device's available gain, which cannot be
  // computed without its S-parameters.
  if ((receiver || files.output_network != nullptr) && files.dut == nullptr) {
    return refused(std::string("the ") + (receiver ? "receiver" : "output network") +
                   " correction needs the device's S-parameters");
  }
  if (files.dut != nullptr && !receiver && files.output_network == nullptr) {
    return refused("the device's S-parameters are used only with a receiver or an output network");
  }
  if (files.receiver_file != nullptr && files.receiver_file->noise.empty()) {
    return refused(files.receiver_file->path +
                   ": no noise block: the receiver's noise parameters are missing");
  }
  if (files.receiver_file != nullptr) {
    for (const NoisePoint& row : files.receiver_file->noise) {
      const std::string why = receiver_refusal(row.noise);
      if (!why.empty()) {
        return refused(files.receiver_file->path + ", line " + std::to_string(row.line) +
                       ": the receiver's noise parameters at " + frequency_text(row.freq_hz) +
                       " are impossible: " + why);
      }
    }
  }
  // Only the networks are held to be passive. The device may have gain and is not tested here.
  for (const TwoPortFile* passive : {files.input_network, files.output_network}) {
    if (passive == nullptr) continue;
    if (InputError error = check_passive(*passive)) return error;
  }
  return InputError{};
}

InputError input_network_at(const BenchFiles& files, double freq_hz, Bench& bench) {
  if (files.input_network == nullptr) return InputError{};
  bench.has_input_network = true;
  if (InputError e =
          s_at(*files.input_network, freq_hz, bench.input_network, bench.input_network_at)) {
    return e;
  }
  // A row read directly was already covered by check_passive. Values formed between two rows are
  // new numbers and need a check of their own.
  if (!bench.input_network_at.between) return InputError{};
  return check_passive_between(*files.input_network, freq_hz, bench.input_network,
                               bench.input_network_at);
}

InputError device_and_receiver_at(const BenchFiles& files, double freq_hz, Bench& bench) {
  if (files.dut != nullptr) {
    bench.has_dut = true;
    if (InputError e = s_at(*files.dut, freq_hz, bench.dut, bench.dut_at)) return e;
  }
  if (files.receiver_file != nullptr) {
    bench.has_receiver = true;
    if (InputError e = noise_at(*files.receiver_file, freq_hz, bench.receiver, bench.receiver_at)) {
      return e;
    }
    // check_bench tested the rows of the file; this tests the set of parameters obtained for this
    // frequency.
    const std::string why = receiver_refusal(bench.receiver);
    if (!why.empty()) {
      return refused(files.receiver_file->path + ": the receiver's noise parameters at " +
                     frequency_text(freq_hz) + " (interpolated) are impossible: " + why);
    }
  } else if (files.receiver_fixed != nullptr) {
    bench.has_receiver = true;
    bench.receiver = *files.receiver_fixed;
  }
  return InputError{};
}

InputError output_network_at(const BenchFiles& files, double freq_hz, Bench& bench) {
  if (files.output_network == nullptr) return InputError{};
  bench.has_output_network = true;
  if (InputError e =
          s_at(*files.output_network, freq_hz, bench.output_network, bench.output_network_at)) {
    return e;
  }
  if (!bench.output_network_at.between) return InputError{};
  return check_passive_between(*files.output_network, freq_hz, bench.output_network,
                               bench.output_network_at);
}

// Resetting the bench first keeps a has_ flag of an earlier frequency from switching on a
// correction. After a refusal the bench may be partly filled and must not be used.
InputError bench_at(const BenchFiles& files, double freq_hz, Bench& bench) {
  bench = Bench{};
  bench.t_ambient = files.t_ambient;
  if (InputError e = input_network_at(files, freq_hz, bench)) return e;
  if (InputError e = device_and_receiver_at(files, freq_hz, bench)) return e;
  return output_network_at(files, freq_hz, bench);
}

// Noise factor of everything behind the device, for the source gamma_out. Without an output
// network or a receiver it is 1, which adds nothing. At 290 K, a network gain of 0.5 and a
// receiver factor of 3 give 2 + 4 = 6.
double receiver_noise_factor(const Bench& bench, Cplx gamma_out) {
  if (!bench.has_output_network) {
    return bench.has_receiver ? noise_factor(bench.receiver, gamma_out) : 1.0;
  }
  const double ga = available_gain(bench.output_network, gamma_out);
  const Cplx after = output_reflection(bench.output_network, gamma_out);
  const double f_rx = bench.has_receiver ? noise_factor(bench.receiver, after) : 1.0;
  // NaN marks an undefined gain or a reflection not below 1; correct_through_device turns it into
  // a refusal.
  if (!positive_finite(ga) || !(std::abs(after) < 1.0)) return NAN;
  // The network's own noise at Ta: (1 - Ga)(Ta/290 K - 1)/Ga, nothing at 290 K.
  return 1.0 / ga + (f_rx - 1.0) / ga + (1.0 - ga) * (bench.t_ambient / kT0Kelvin - 1.0) / ga;
}

// Puts the measured values into gamma_device and f_device, the pair that the following steps
// update in place.
InputError start_correction(Cplx gamma_s, double f_measured, CorrectedPoint& point) {
  point = CorrectedPoint{};
  point.f_measured = f_measured;
  // Written as a negated comparison so that a NaN magnitude is refused too.
  if (!(std::abs(gamma_s) < 1.0)) {
    return refused("the source reflection magnitude " + magnitude_text(gamma_s) +
                   " is not below 1");
  }
  if (!positive_finite(f_measured)) {
    return refused("the measured noise factor " + shortest(f_measured) + " is not positive");
  }
  point.gamma_device = gamma_s;
  point.f_device = f_measured;
  return InputError{};
}

// Must run before correct_through_device, which expects gamma_device to be the reflection at the
// device's input and not at the tuner.
InputError correct_input_network(const Bench& bench, CorrectedPoint& point) {
  if (!bench.has_input_network) return InputError{};
  const Cplx gamma_s = point.gamma_device;
  point.ga_input = available_gain(bench.input_network, gamma_s);
  const Cplx gamma = output_reflection(bench.input_network, gamma_s);
  if (!(std::abs(gamma) < 1.0)) {
    return refused("the input network turns the source reflection into one of magnitude " +
                   magnitude_text(gamma) + ", not below 1");
  }
  if (!positive_finite(point.ga_input)) {
    return refused("the input network's available gain " + shortest(point.ga_input) +
                   " is not positive");
  }
  point.gamma_device = gamma;
  // The network's loss raises the measured factor, so it is multiplied by the gain. With gain 0.5
  // and a measured factor of 4, the result is 2 at 290 K and 2 - 0.5 = 1.5 at 580 K.
  point.f_device = point.ga_input * point.f_device -
                   (1.0 - point.ga_input) * (bench.t_ambient / kT0Kelvin - 1.0);
  return InputError{};
}

InputError correct_through_device(const Bench& bench, CorrectedPoint& point) {
  // With nothing behind the device there is no contribution to remove, and the point passes
  // unchanged.
  if (!bench.has_dut || !(bench.has_receiver || bench.has_output_network)) return InputError{};
  const Cplx gamma = point.gamma_device;
  point.gamma_out = output_reflection(bench.dut, gamma);
  if (!(std::abs(point.gamma_out) < 1.0)) {
    return refused("the device's output reflection magnitude " + magnitude_text(point.gamma_out) +
                   " is not below 1: its available gain is undefined");
  }
  point.ga_device = available_gain(bench.dut, gamma);
  if (!positive_finite(point.ga_device)) {
    return refused("the device's available gain " + shortest(point.ga_device) + " is not positive");
  }
  point.f_receiver = receiver_noise_factor(bench, point.gamma_out);
  if (!std::isfinite(point.f_receiver)) {
    return refused(
        "the output network's available gain is undefined for the device's output "
        "reflection");
  }
  // Friis's formula solved for the first stage: a factor of 2.5, with 6 behind a gain of 10,
  // leaves 2.5 - 5 / 10 = 2. The subtraction can go to zero or below, which finish_correction
  // refuses.
  point.f_device -= (point.f_receiver - 1.0) / point.ga_device;
  return InputError{};
}

InputError finish_correction(const CorrectedPoint& point) {
  if (positive_finite(point.f_device)) return InputError{};
  return refused("the corrected noise factor " + shortest(point.f_device) + " is not positive");
}

// The full chain in its fixed order for one point; the first refusal ends it.
InputError correct_point(const Bench& bench, Cplx gamma_s, double f_measured,
                         CorrectedPoint& point) {
  if (InputError e = start_correction(gamma_s, f_measured, point)) return e;
  if (InputError e = correct_input_network(bench, point)) return e;
  if (InputError e = correct_through_device(bench, point)) return e;
  return finish_correction(point);
}

// Call it only after finish_correction has accepted the point, since the logarithm needs a
// positive noise factor.
SourcePoint device_source_point(const CorrectedPoint& point) {
  const Cplx y = admittance_from_reflection(point.gamma_device);
  SourcePoint p;
  p.g = y.real();
  p.b = y.imag();
  p.nf_db = db_from_factor(point.f_device);
  return p;
}

InputError parse_receiver_parameters(const std::string& text, NoiseParameters& noise) {
  ShownParameters p;
  const std::string why = read_noise_parameters(text, p);
  if (!why.empty()) return refused("receiver \"" + text + "\": " + why);
  // The text gives decibels, ohms and an angle in degrees, while the formulas here take a noise
  // factor, a normalised resistance and a complex reflection.
  noise =
      noise_parameters_of_reflection(factor_from_db(p.nfmin_db), rn_normalised_from_ohm(p.rn_ohm),
                                     polar_degrees(p.gamma_opt_mag, p.gamma_opt_deg));
  return InputError{};
}

// Converts back to the units a user types, so that parameters from a file or from interpolation
// are judged by noise_parameters_refusal in that form. Empty text means that they are possible.
std::string receiver_refusal(const NoiseParameters& noise) {
  const Cplx gamma_opt = noise.gamma_opt();
  return noise_parameters_refusal(ShownParameters{noise.nfmin_db(), noise.rn_ohm(),
                                                  std::abs(gamma_opt), angle_degrees(gamma_opt)});
}

}  // namespace nf::report
