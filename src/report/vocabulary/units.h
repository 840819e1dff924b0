// The units of the noise parameters and the conversions between them, in
// double precision: decibels and linear factors, degrees and radians, a
// reflection coefficient and the normalised admittance it stands for, and
// the 50 ohm reference of both and of Rn = 50 rn.
//
// Each conversion is written once, in one order of operations, so that the
// same value converted anywhere in the program gives the same bits.
#pragma once

#include <cmath>
#include <complex>
#include <numbers>

namespace nf::report {

// The reference impedance of every reflection coefficient and of Rn = 50 rn.
inline constexpr double kReferenceOhm = 50.0;

// A power ratio in dB as a linear factor (a noise figure as a noise factor),
// and back: 10^(db / 10), 10 log10(factor).
inline double factor_from_db(double db) {
  return std::pow(10.0, db / 10.0);
}
inline double db_from_factor(double factor) {
  return 10.0 * std::log10(factor);
}

// A voltage ratio in dB (a magnitude of an S-parameter written in dB) as a
// linear magnitude: 10^(db / 20).
inline double magnitude_from_db(double db) {
  return std::pow(10.0, db / 20.0);
}

// Degrees as radians, x * pi / 180, and back, x * 180 / pi.
inline double radians_from_degrees(double degrees) {
  return degrees * std::numbers::pi / 180.0;
}
inline double degrees_from_radians(double radians) {
  return radians * 180.0 / std::numbers::pi;
}

// Degrees per radian, 180 / pi, as one factor: the derivative of an angle in
// degrees by the same angle in radians.
inline constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// A complex number given as magnitude and angle in degrees.
inline std::complex<double> polar_degrees(double magnitude, double degrees) {
  return std::polar(magnitude, radians_from_degrees(degrees));
}

// The angle of a complex number in degrees (-180 to 180).
inline double angle_degrees(std::complex<double> z) {
  return degrees_from_radians(std::arg(z));
}

// The normalised admittance y = (1 - Gamma) / (1 + Gamma) a reflection
// coefficient stands for on the reference, and the reflection coefficient
// of a normalised admittance, Gamma = (1 - y) / (1 + y): the same map both
// ways.
inline std::complex<double> admittance_from_reflection(std::complex<double> gamma) {
  return (1.0 - gamma) / (1.0 + gamma);
}
inline std::complex<double> reflection_from_admittance(std::complex<double> y) {
  return (1.0 - y) / (1.0 + y);
}

// The noise resistance in ohm of the normalised rn, and back.
inline double rn_ohm_from_normalised(double rn) {
  return rn * kReferenceOhm;
}
inline double rn_normalised_from_ohm(double rn_ohm) {
  return rn_ohm / kReferenceOhm;
}

}  // namespace nf::report
