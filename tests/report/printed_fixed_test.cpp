// printed_fixed against the C library's printf ("%*.*f"), the oracle it must
// match byte for byte: random bit patterns over the whole double range,
// exact halfway cases, signed zeros, values near the rounding of every
// decimal place, and the values that are not finite.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "report/vocabulary/numbers.h"
#include "report/vocabulary/printed.h"

namespace nf::report {
namespace {

std::string oracle(double value, int width, int decimals) {
  char text[400];
  std::snprintf(text, sizeof text, "%*.*f", width, decimals, value);
  return text;
}

TEST(PrintedFixed, MatchesPrintfByteForByte) {
  std::vector<double> values = {0.0,
                                -0.0,
                                0.5,
                                1.5,
                                2.5,
                                -2.5,
                                0.125,
                                0.375,
                                -0.00005,
                                0.00005,
                                0.00015,
                                1e-320,
                                -1e-320,
                                9.99995,
                                -9.99995,
                                0.99999999,
                                123456.78905,
                                1e22,
                                1e300,
                                -1e308,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::quiet_NaN()};
  std::mt19937_64 random(2024);
  for (int i = 0; i < 20000; ++i) {
    const double v = std::bit_cast<double>(random());
    values.push_back(v);
  }
  // Values of a report's size: residuals and noise figures in dB, and
  // k / 2^n, which hold exact ties at some decimal place.
  std::uniform_real_distribution<double> db(-40.0, 40.0);
  for (int i = 0; i < 20000; ++i) values.push_back(db(random));
  for (int k = -4000; k <= 4000; ++k) values.push_back(std::ldexp(static_cast<double>(k), -7));
  int checked = 0;
  for (const double v : values) {
    for (const int decimals : {0, 1, 2, 3, 4, 6, 9, 17}) {
      for (const int width : {0, 7, 10}) {
        ASSERT_EQ(printed_fixed(v, width, decimals), oracle(v, width, decimals))
            << std::hexfloat << v << " width " << width << " decimals " << decimals;
        ++checked;
      }
    }
  }
  std::printf("  %d values, widths and decimals as printf prints them\n", checked);
  // printed takes "%W.Pf" formats this way and any other to the C library:
  // each as snprintf prints it (printed keeps 63 characters).
  for (const char* format : {"%10.4f", "%.4f", "%7.4f", "%14.5f", "%.0f", "%.17f", "%.18f", "%g",
                             "%.3g", " %.4f", "%+.4f", "%-10.4f", "%10.4", "%.f", "%5.2e"}) {
    for (std::size_t k = 0; k < values.size(); k += 7) {
      char text[64];
      std::snprintf(text, sizeof text, format, values[k]);
      ASSERT_EQ(printed(format, values[k]), std::string(text))
          << format << " of " << std::hexfloat << values[k];
    }
  }
}

}  // namespace
}  // namespace nf::report
