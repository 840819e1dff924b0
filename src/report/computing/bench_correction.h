// The bench options of noisefit-report (--input-network, --receiver, --dut,
// --output-network): their files read and checked, one frequency's
// measurements taken from the tuner's plane to the device before the fit,
// and what the outputs say of it.
//
// The corrections themselves are deembed.h's. Here they are applied to a
// MeasurementSet: each measurement's Gamma_s (magnitude and angle as read,
// as doubles) and noise figure give Gamma' and F_device in double
// precision. The set handed to the fit holds them twice: rounded to the
// nearest single (the program's Real magnitude, angle in degrees and noise
// figure in dB, for the four-point fit and everything shown in single
// precision) and exactly, as the least-squares fit's source points.
#pragma once

#include <string>
#include <vector>

#include "report/computing/deembed.h"
#include "report/reading/measurements.h"
#include "report/reading/network.h"
#include "report/vocabulary/frequency.h"

namespace nf::report {

// The files as named on the command line; empty: not given.
struct BenchPaths {
  std::string input_network;
  std::string receiver;  // a Touchstone file with a noise block, or NFMIN_DB,RN_OHM,MAG@ANG
  std::string dut;
  std::string output_network;
  double t_ambient = kT0Kelvin;  // --t-ambient: the networks' physical temperature
  bool any() const {
    return !input_network.empty() || !receiver.empty() || !dut.empty() || !output_network.empty();
  }
};

// The bench read: the files, and BenchFiles pointing into them (so the
// object stays where it was loaded).
struct LoadedBench {
  LoadedBench() = default;
  LoadedBench(const LoadedBench&) = delete;
  LoadedBench& operator=(const LoadedBench&) = delete;

  BenchPaths paths;
  TwoPortFile input_network;
  TwoPortFile dut;
  TwoPortFile receiver_file;
  TwoPortFile output_network;
  NoiseParameters receiver_fixed;
  bool receiver_is_file = false;
  BenchFiles files;
  std::vector<std::string> files_read;  // for the files never written
  // The corrections applied, in their order: the name the JSON gives it
  // ("input network") and the table's phrase.
  struct Applied {
    std::string name;
    std::string phrase;
  };
  std::vector<Applied> applied;
};

// One measurement at both planes.
struct CorrectedRow {
  CorrectedPoint point;       // the double-precision correction
  double nf_measured_db = 0;  // 10 log10 of the noise factor read
  double nf_device_db = 0;    // 10 log10 F_device
  double ang_device_deg = 0;  // angle of Gamma'
};

// A bench file read between two of its frequencies (network.h's
// interpolation in magnitude and phase).
struct InterpolatedFile {
  std::string role;  // "input network", "device", "receiver", "output network"
  std::string path;
  Interpolation how;
};

// One correction's step on one measurement (deembed.h): it takes the
// point's gamma_device and f_device one plane nearer the device.
using CorrectionStep = InputError (*)(const Bench& bench, CorrectedPoint& point);

// Takes one frequency's measurements to the device through the bench at
// that frequency: each measurement started at the tuner plane
// (start_correction), then the steps in their order, then finished
// (finish_correction). device gets the corrected measurements (their lines
// kept; Real values rounded to nearest; the exact source points for the
// least-squares fit), rows one entry per measurement. A measurement that
// cannot be corrected is refused naming file_shown and its line (status 2).
InputError correct_to_device(const Bench& bench, const std::vector<CorrectionStep>& steps,
                             const MeasurementSet& measured, const std::string& file_shown,
                             MeasurementSet& device, std::vector<CorrectedRow>& rows);

// What the outputs show of a corrected run.
struct BenchReport {
  const LoadedBench* bench = nullptr;
  double freq_hz = 0.0;
  const MeasurementSet* measured = nullptr;  // as given
  std::vector<CorrectedRow> rows;
  std::vector<InterpolatedFile> interpolated;  // the files read between their frequencies
};

// Empty, or what is warned of the interpolation: each file whose phase step
// exceeds kPhaseStepWarningDeg ("fix1.s2p: S21 turns 83 degrees between 1.4
// GHz and 1.5 GHz"), joined by "; ".
std::string interpolation_warning(const BenchReport& report);

}  // namespace nf::report
