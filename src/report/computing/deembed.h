// From the bench to the device: the noise figures read at the tuner's plane,
// through an input network, the device and an output network into a
// receiver with noise of its own, taken back to the device's own noise
// factors at the source reflections its input sees.
//
// The chain, source to receiver:
//   tuner (Gamma_s) -> input network -> device -> output network -> receiver
// The networks are passive at the ambient temperature Ta (290 K unless
// given): the noise factor of such a network fed from Gamma is
// 1 + (1 / Ga(Gamma) - 1) Ta / 290 K, Ga its available gain. All noise factors are
// linear (not dB) and all reflections on the 50 ohm reference. Everything is
// double precision; the functions hold no state.
#pragma once

#include <complex>
#include <string>

#include "report/computing/least_squares.h"
#include "report/reading/measurements.h"
#include "report/reading/network.h"

namespace nf::report {

// The reference temperature of noise factors (and of a noise source's ENR).
inline constexpr double kT0Kelvin = 290.0;

// Reflection at port 2 of a two-port whose port 1 sees gamma:
// S22 + S12 S21 gamma / (1 - S11 gamma).
Cplx output_reflection(const SMatrix& s, Cplx gamma);

// Available gain from a source of reflection gamma at port 1:
// |S21|^2 (1 - |gamma|^2) / (|1 - S11 gamma|^2 (1 - |Gamma_out|^2)).
// Not positive or not finite where the gain is undefined (|Gamma_out| >= 1).
double available_gain(const SMatrix& s, Cplx gamma);

// F = Fmin + 4 (Rn / 50) |gamma - Gopt|^2 / ((1 - |gamma|^2) |1 + Gopt|^2).
double noise_factor(const NoiseParameters& p, Cplx gamma);

// What the bench holds at one frequency. Without a receiver the receiver is
// taken for noiseless; the device's S-parameters are needed by the receiver
// and output-network corrections and by nothing else.
struct Bench {
  bool has_input_network = false;
  SMatrix input_network;
  bool has_dut = false;
  SMatrix dut;
  bool has_receiver = false;
  NoiseParameters receiver;
  bool has_output_network = false;
  SMatrix output_network;
  double t_ambient = kT0Kelvin;  // the networks' physical temperature (K)
  // How each part's file was read at the frequency (interpolated or not).
  Interpolation input_network_at;
  Interpolation dut_at;
  Interpolation receiver_at;
  Interpolation output_network_at;
};

// The files of a bench, for every frequency of a sweep. The receiver is one
// of receiver_file (its noise block) or receiver_fixed (the same parameters
// at every frequency); a null pointer is an absent part.
struct BenchFiles {
  const TwoPortFile* input_network = nullptr;
  const TwoPortFile* dut = nullptr;
  const TwoPortFile* receiver_file = nullptr;
  const NoiseParameters* receiver_fixed = nullptr;
  const TwoPortFile* output_network = nullptr;
  double t_ambient = kT0Kelvin;  // the networks' physical temperature (K)
};

// Refuses (status 2) a bench that cannot be corrected: a receiver or output
// network without the device's S-parameters, the device's S-parameters with
// neither, two receivers, a receiver file without noise block or with a
// noise line that no physical two-port has (receiver_refusal), an input or
// output network that is not passive (check_passive).
InputError check_bench(const BenchFiles& files);

// The bench at freq_hz, every part interpolated (s_at, noise_at); a
// frequency outside a file's range is refused naming the file, so is an
// input or output network whose interpolated S-matrix is not passive
// (check_passive_between).
InputError bench_at(const BenchFiles& files, double freq_hz, Bench& bench);

// bench_at's parts, each setting its part of bench (and nothing else): the
// input network, the device with the receiver, the output network.
InputError input_network_at(const BenchFiles& files, double freq_hz, Bench& bench);
InputError device_and_receiver_at(const BenchFiles& files, double freq_hz, Bench& bench);
InputError output_network_at(const BenchFiles& files, double freq_hz, Bench& bench);

// One measurement taken to the device.
struct CorrectedPoint {
  Cplx gamma_device;        // the source reflection at the device input (Gamma')
  double f_device = 0.0;    // the device's noise factor there
  double f_measured = 0.0;  // the noise factor read at the tuner's plane
  double ga_input = 1.0;    // input network's available gain from Gamma_s
  Cplx gamma_out;           // device output reflection (with the device's S)
  double ga_device = 0.0;   // device's available gain from Gamma'
  double f_receiver = 1.0;  // output network + receiver from Gamma_out
};

// The noise factor of output network and receiver fed from gamma_out: by
// Friis, 1/Ga2 + (F_rx(Gamma'') - 1)/Ga2 + (1 - Ga2)(Ta/290 K - 1)/Ga2 with
// Ga2 the output network's
// available gain from gamma_out and Gamma'' its output reflection; without
// the output network F_rx(gamma_out); 1 without either. Not finite where a
// gain is undefined.
double receiver_noise_factor(const Bench& bench, Cplx gamma_out);

// Corrects one measurement: the tuner's Gamma_s and the noise factor read
// there. First the input network (Gamma' = its output reflection,
// F = 1 + Ga (F - 1) - (1 - Ga) Ta / 290 K, written Ga F - (1 - Ga)(Ta/290 K - 1)
// so that it is Ga F to the bit at 290 K),
// then the receiver: F_device = F - (F_receiver(Gamma_out) - 1) / Ga_device.
// Refuses (status 2, message without file or measurement) |Gamma_s| >= 1, a
// reflection at the device input or output or after the output network of
// magnitude 1 or more, an available gain that is not positive and finite,
// and a corrected noise factor that is not positive.
InputError correct_point(const Bench& bench, Cplx gamma_s, double f_measured,
                         CorrectedPoint& point);

// correct_point's steps, in its order. start_correction refuses |Gamma_s|
// >= 1 and a noise factor that is not positive, and sets gamma_device and
// f_device to the measurement's; each correction then takes them one plane
// further (nothing when its part is absent from bench); finish_correction
// refuses a corrected noise factor that is not positive.
InputError start_correction(Cplx gamma_s, double f_measured, CorrectedPoint& point);
InputError correct_input_network(const Bench& bench, CorrectedPoint& point);
InputError correct_through_device(const Bench& bench, CorrectedPoint& point);
InputError finish_correction(const CorrectedPoint& point);

// The measurement in the form of the least-squares fit: the normalised
// source admittance (1 - Gamma') / (1 + Gamma') and 10 log10 F_device.
SourcePoint device_source_point(const CorrectedPoint& point);

// The receiver given on the command line as NFMIN_DB,RN_OHM,MAG@ANG (angle
// in degrees), e.g. "2.5,40,0.2@-35", read by read_noise_parameters: status
// 2 when it is malformed or no physical two-port (outside the ranges of
// noise_parameter_text.h, or failing Fmin - 1 <= 4N); the message names the
// text.
InputError parse_receiver_parameters(const std::string& text, NoiseParameters& noise);

// Why a receiver's noise parameters are impossible (noise_parameters_refusal),
// empty when they are not.
std::string receiver_refusal(const NoiseParameters& noise);

}  // namespace nf::report
