// A synthetic frequency sweep for the report tests: a model device whose
// noise parameters vary smoothly with frequency (NFmin rising, Rn falling,
// Gopt shrinking a little and turning), measured at the tuner points of
// synthetic.h at every frequency with a reproducible noise added, written as
// a sweep measurement file ("# GHz MA", four numbers per measurement).
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "synthetic.h"

namespace nf::testing {

// The model device at f GHz (meant for 0.4 to 2.0 GHz, as a tuner bench for
// a SiGe transistor covers it).
struct SweepDevice {
  static double nfmin_db(double f_ghz) { return 0.35 + 0.22 * f_ghz; }
  static double rn_ohm(double f_ghz) { return 28.0 - 7.0 * f_ghz; }
  static double gopt_mag(double f_ghz) { return 0.62 - 0.12 * f_ghz; }
  static double gopt_deg(double f_ghz) { return 15.0 + 45.0 * f_ghz; }
  static Device at(double f_ghz) {
    return Device{nfmin_db(f_ghz), rn_ohm(f_ghz) / 50.0, gopt_mag(f_ghz), gopt_deg(f_ghz)};
  }
};

struct SweepMeasurement {
  double freq_ghz;
  double mag;
  double deg;
  double nf_db;
};

// A frequency of f_ghz GHz as the program holds it when a file writes it
// with nine significant digits: the double nearest to that decimal in Hz
// (1.2 GHz, not 1.2000000000000002 GHz from 0.4 + 0.05 * 16 times 1e9).
inline double file_frequency_hz(double f_ghz) {
  char text[48];
  std::snprintf(text, sizeof text, "%.9ge9", f_ghz);
  return std::strtod(text, nullptr);
}

// count frequencies from first_ghz in steps of step_ghz.
inline std::vector<double> sweep_frequencies(double first_ghz, double step_ghz, int count) {
  std::vector<double> out;
  for (int i = 0; i < count; ++i) out.push_back(first_ghz + step_ghz * i);
  return out;
}

// points tuner points at every frequency, the noise figure with uniform noise
// of the given amplitude (dB), rounded as the file will hold it. The
// measurements of one frequency are interleaved with the next's when
// interleave is set, as a bench that steps the tuner outside the frequency
// loop writes them.
inline std::vector<SweepMeasurement> sweep_measurements(const std::vector<double>& freqs_ghz,
                                                        int points, Noise& noise, double amplitude,
                                                        bool interleave = false) {
  std::vector<SweepMeasurement> out;
  const auto one = [&](double f, int i) {
    const SourcePointPolar& p = kTunerPoints[i];
    const double nf = noise_figure_db(SweepDevice::at(f), p.mag, p.deg) + noise.next(amplitude);
    out.push_back(SweepMeasurement{f, p.mag, p.deg, nf});
  };
  if (interleave) {
    for (int i = 0; i < points; ++i) {
      for (const double f : freqs_ghz) one(f, i);
    }
  } else {
    for (const double f : freqs_ghz) {
      for (int i = 0; i < points; ++i) one(f, i);
    }
  }
  return out;
}

// The measurement file: a comment, the option line, one measurement a line
// (frequency with four decimals, magnitude three, angle one, noise figure
// four) with a comment after the first.
inline std::string sweep_file(const std::vector<SweepMeasurement>& measurements) {
  std::string text = "! synthetic sweep of a model transistor\n# GHz MA\n";
  for (std::size_t i = 0; i < measurements.size(); ++i) {
    const SweepMeasurement& m = measurements[i];
    char line[128];
    std::snprintf(line, sizeof line, "%.4f %.3f %.1f %.4f%s\n", m.freq_ghz, m.mag, m.deg, m.nf_db,
                  i == 0 ? " ! first" : "");
    text += line;
  }
  return text;
}

}  // namespace nf::testing
