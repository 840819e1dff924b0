// Standard normal deviates that are the same on every platform: the
// standard fixes the sequence of std::mt19937_64, but not the algorithm of
// std::normal_distribution, so the transformation is our own (Box-Muller on
// 53-bit uniforms). Only the last bit of std::log, std::cos and std::sin may
// differ between C libraries.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

namespace nf::report {

class NormalDeviates {
 public:
  explicit NormalDeviates(std::uint64_t seed) : engine_(seed) {}

  double next() {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    constexpr double kTwoPi = 6.28318530717958647692;
    constexpr double kUnit = 1.0 / 9007199254740992.0;                     // 2^-53
    const double u1 = static_cast<double>((engine_() >> 11) + 1) * kUnit;  // (0, 1]
    const double u2 = static_cast<double>(engine_() >> 11) * kUnit;        // [0, 1)
    const double radius = std::sqrt(-2.0 * std::log(u1));
    spare_ = radius * std::sin(kTwoPi * u2);
    has_spare_ = true;
    return radius * std::cos(kTwoPi * u2);
  }

 private:
  std::mt19937_64 engine_;
  double spare_ = 0.0;
  bool has_spare_ = false;
};

}  // namespace nf::report
