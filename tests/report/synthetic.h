// Synthetic devices for the report tests: the noise figures a device of
// known parameters shows at given source points, with a reproducible noise
// added, written as the text of a measurement file.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>

namespace nf::testing {

using CDouble = std::complex<double>;

struct Device {
  double nfmin_db;
  double r;
  double gopt_mag;
  double gopt_deg;
};

struct SourcePointPolar {
  double mag;
  double deg;
};

// Source points of a tuner: the centre and rings out to 0.8, ordered so that the first
// four alone are a good design for the four-point fit.
inline constexpr SourcePointPolar kTunerPoints[12] = {
    {0.0, 0.0},   {0.4, 0.0},  {0.4, 120.0}, {0.4, -120.0}, {0.8, 60.0},  {0.8, 180.0},
    {0.8, -60.0}, {0.3, 90.0}, {0.3, -90.0}, {0.7, 30.0},   {0.7, 150.0}, {0.7, -150.0},
};

inline double noise_figure_db(const Device& d, double mag, double deg) {
  constexpr double kPi = 3.14159265358979323846;
  const CDouble gs = std::polar(mag, deg * kPi / 180.0);
  const CDouble go = std::polar(d.gopt_mag, d.gopt_deg * kPi / 180.0);
  const double fmin = std::pow(10.0, d.nfmin_db / 10.0);
  const double f =
      fmin + 4.0 * d.r * std::norm(gs - go) / ((1.0 - std::norm(gs)) * std::norm(1.0 + go));
  return 10.0 * std::log10(f);
}

// A 64-bit linear congruential generator (Knuth's MMIX constants): the same
// sequence on every platform.
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : state_(seed) {}
  // Uniform in [-amplitude, amplitude].
  double next(double amplitude) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    const double unit = static_cast<double>(state_ >> 11) / 9007199254740992.0;  // [0, 1)
    return amplitude * (2.0 * unit - 1.0);
  }

 private:
  std::uint64_t state_;
};

// The measurement file of the first count tuner points: magnitude with three
// decimals, angle with one, noise figure with four (plus the noise).
inline std::string measurement_file(const Device& d, int count, Noise* noise, double amplitude) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const SourcePointPolar& p = kTunerPoints[i];
    double nf = noise_figure_db(d, p.mag, p.deg);
    if (noise != nullptr) nf += noise->next(amplitude);
    char line[96];
    std::snprintf(line, sizeof line, "%.3f %.1f %.4f\n", p.mag, p.deg, nf);
    text += line;
  }
  return text;
}

// The device's noise factors at the twelve tuner points written where noise
// figures in dB belong (magnitude, angle, factor with three decimals): the
// mistake the goodness-of-fit test is there to catch.
inline std::string noise_factors_file(const Device& d) {
  std::string text;
  for (const SourcePointPolar& p : kTunerPoints) {
    const double factor = std::pow(10.0, noise_figure_db(d, p.mag, p.deg) / 10);
    char line[96];
    std::snprintf(line, sizeof line, "%.3f %.1f %.3f\n", p.mag, p.deg, factor);
    text += line;
  }
  return text;
}

}  // namespace nf::testing
