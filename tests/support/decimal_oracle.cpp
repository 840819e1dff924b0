#include "decimal_oracle.h"

#include <vector>

namespace nf::testing {
namespace {

constexpr std::uint32_t kBase = 1000000000u;

// Little-endian base-10^9 digits.
using Big = std::vector<std::uint32_t>;

void times_small(Big& number, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : number) {
    const std::uint64_t product = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(product % kBase);
    carry = product / kBase;
  }
  while (carry != 0) {
    number.push_back(static_cast<std::uint32_t>(carry % kBase));
    carry /= kBase;
  }
}

// Exact division by a divisor below 2^32 (the caller knows it divides).
void divide_small(Big& number, std::uint32_t divisor) {
  std::uint64_t remainder = 0;
  for (std::size_t i = number.size(); i-- > 0;) {
    const std::uint64_t current = remainder * kBase + number[i];
    number[i] = static_cast<std::uint32_t>(current / divisor);
    remainder = current % divisor;
  }
  while (number.size() > 1 && number.back() == 0) {
    number.pop_back();
  }
}

std::string to_text(const Big& number) {
  std::string text = std::to_string(number.back());
  for (std::size_t i = number.size() - 1; i-- > 0;) {
    std::string limb = std::to_string(number[i]);
    text += std::string(9 - limb.size(), '0') + limb;
  }
  return text;
}

void strip_trailing_zeros(std::string& digits) {
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
  }
}

// Keeps the first keep digits of digits, rounding by the next digit with
// halves away from zero. Returns the exponent change (1 when a carry ran out
// of the first digit). An empty result means zero.
int round_to(std::string& digits, int keep) {
  if (static_cast<int>(digits.size()) <= keep) {
    return 0;
  }
  const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
  digits.resize(static_cast<std::size_t>(keep));
  if (!up) {
    return 0;
  }
  // Add one in the last kept place.
  int position = keep - 1;
  while (position >= 0) {
    char& d = digits[static_cast<std::size_t>(position)];
    if (d == '9') {
      d = '0';
      --position;
    } else {
      ++d;
      return 0;
    }
  }
  // Every kept digit was 9 (or none was kept): the digits become 1 in the
  // next higher place.
  digits.assign(1, '1');
  return 1;
}

}  // namespace

ExactDecimal exact_decimal(std::uint32_t bits) {
  ExactDecimal result;
  result.negative = (bits >> 31) != 0;
  const int field = static_cast<int>((bits >> 23) & 0xFF);
  if (field == 0) {
    result.zero = true;
    result.digits.assign(1, '0');
    return result;
  }
  const std::uint32_t significand = (bits & 0x7FFFFF) | 0x800000;
  const int binary_exponent = field - 150;
  Big number{significand % kBase, significand / kBase};
  if (number.back() == 0) {
    number.pop_back();
  }
  int shift = 0;  // the number is value times 10^shift
  if (binary_exponent >= 0) {
    for (int left = binary_exponent; left > 0; left -= 16) {
      times_small(number, 1u << (left < 16 ? left : 16));
    }
  } else {
    // value = significand / 2^shift = significand * 10^shift / 2^shift / 10^shift
    shift = -binary_exponent;
    for (int left = shift; left > 0; left -= 4) {
      times_small(number, left >= 4 ? 10000u : (left == 3 ? 1000u : (left == 2 ? 100u : 10u)));
    }
    for (int left = shift; left > 0; left -= 16) {
      divide_small(number, 1u << (left < 16 ? left : 16));
    }
  }
  std::string digits = to_text(number);
  result.exponent = static_cast<int>(digits.size()) - shift;
  strip_trailing_zeros(digits);
  result.digits = digits;
  return result;
}

std::string oracle_fixed_field(const ExactDecimal& value, int width, int decimals) {
  std::string digits = value.zero ? std::string() : value.digits;
  int exponent = value.exponent;
  if (!digits.empty()) {
    exponent += round_to(digits, 16);
    strip_trailing_zeros(digits);
  }
  int keep = decimals + exponent;
  if (keep > 7) {
    keep = 7;
  }
  if (keep < 0) {
    digits.clear();
  } else if (!digits.empty()) {
    exponent += round_to(digits, keep);
    strip_trailing_zeros(digits);
  }
  if (digits.empty()) {
    exponent = 0;
  }

  // Lay the digits out around the decimal point.
  std::string integer_part;
  std::string fraction;
  if (exponent > 0) {
    std::string padded = digits;
    if (static_cast<int>(padded.size()) < exponent) {
      padded.append(static_cast<std::size_t>(exponent) - padded.size(), '0');
    }
    integer_part = padded.substr(0, static_cast<std::size_t>(exponent));
    fraction = padded.substr(static_cast<std::size_t>(exponent));
  } else {
    fraction = std::string(static_cast<std::size_t>(-exponent), '0') + digits;
  }
  if (static_cast<int>(fraction.size()) < decimals) {
    fraction.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
  }
  fraction.resize(static_cast<std::size_t>(decimals));  // only zeros are cut

  std::string text = (value.negative && !digits.empty()) ? "-" : "";
  text += integer_part + "." + fraction;
  if (static_cast<int>(text.size()) > width) {
    return std::string(static_cast<std::size_t>(width), '*');
  }
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

std::string oracle_fixed_field(std::uint32_t bits, int width, int decimals) {
  return oracle_fixed_field(exact_decimal(bits), width, decimals);
}

}  // namespace nf::testing
