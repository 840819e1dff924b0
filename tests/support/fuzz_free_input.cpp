// Fuzz target body: free-form reads of reals over arbitrary input bytes.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/failure.h"
#include "support/failure_numbers.h"
#include "support/fuzz_targets.h"
#include "support/memory_platform.h"
#include "textio/free_input.h"
#include "textio/units.h"

using nf::testing::code_of;
using nf::testing::status_of;

namespace nf::fuzzing {
namespace {

// A pattern no read can store (the exponent field is all ones): an item that
// still holds it after a statement received a null value.
constexpr std::uint32_t kUntouched = 0x7FC0FFEEu;
constexpr int kMaxItems = 16;
// Every statement uses up at least one input line, so the reads end; this
// bound only turns a fault that would loop for ever into a finding.
constexpr std::size_t kMaxStatementsPerByte = 1;

struct AllowedFailure {
  std::uint16_t code;
  std::uint16_t status;
};
// The failures of a free-form read: no number, the list-directed forms, end
// of file, and a statement after the end of a file.
constexpr AllowedFailure kAllowed[] = {
    {1236, 14}, {1281, 17}, {1282, 17}, {1283, 17}, {1298, 3}, {1255, 3},
};

bool valid_real(std::uint32_t bits) {
  const std::uint32_t exponent = (bits >> 23) & 0xFFu;
  if (exponent == 0xFFu) return false;
  return exponent != 0 || bits == 0;  // no subnormals, no negative zero
}

std::string hex(std::uint32_t bits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", bits);
  return text;
}

constexpr std::size_t kMaxToken = 132;

// Whether text (exponent letters already made "e") is [+-]? mantissa
// (e [+-]? digits)?, where the mantissa is digits with at most one point and
// at least one digit.
bool number_syntax(const std::string& text) {
  const std::size_t e = text.find('e');
  const std::string mantissa = text.substr(0, e);
  const std::size_t sign =
      (!mantissa.empty() && (mantissa[0] == '+' || mantissa[0] == '-')) ? 1 : 0;
  const std::string body = mantissa.substr(sign);
  if (body.find_first_not_of("0123456789.") != std::string::npos) return false;
  if (body.find('.') != body.rfind('.')) return false;
  if (body.find_first_of("0123456789") == std::string::npos) return false;
  if (e == std::string::npos) return true;
  std::string exponent = text.substr(e + 1);
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.erase(0, 1);
  return !exponent.empty() && exponent.find_first_not_of("0123456789") == std::string::npos;
}

// The number a token stands for, computed without the program's code: the
// minus rule (a minus inside the mantissa starts an exponent), the syntax,
// strtod, and the narrowing to single precision with
// values below the normal range (judged after rounding to 24 bits) made +0.
// Returns false when the token is no number or too large.
bool oracle_value(const std::string& token, std::uint32_t* bits) {
  std::string text;
  bool exponent_letter = false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      exponent_letter = true;
      text += 'e';
      continue;
    }
    if (c == '-' && i > 0 && !exponent_letter) text += 'e';
    text += c;
  }
  if (!number_syntax(text)) return false;
  const double value = std::strtod(text.c_str(), nullptr);
  const double magnitude = std::fabs(value);
  if (magnitude > static_cast<double>(FLT_MAX)) return false;
  float narrowed = 0.0f;
  if (magnitude >= static_cast<double>(FLT_MIN)) {
    narrowed = static_cast<float>(value);
  } else if (static_cast<float>(std::ldexp(magnitude, 126)) == 1.0f) {
    narrowed = value < 0 ? -FLT_MIN : FLT_MIN;  // rounds up to the smallest normal
  }
  *bits = std::bit_cast<std::uint32_t>(narrowed);
  if (*bits == 0x80000000u) *bits = 0;  // no negative zero
  return true;
}

std::string check_one_token(const std::uint8_t* data, std::size_t size) {
  std::string token;
  for (std::size_t i = 0; i < size && token.size() < kMaxToken; ++i) {
    const char c = static_cast<char>(data[i]);
    if ((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E' ||
        c == 'd' || c == 'D') {
      token += c;
    }
  }
  if (token.empty()) return {};
  MemoryPlatform platform;
  platform.set_input(token + "\r\n");
  Run run(platform);
  start_io(run);
  std::string problem;
  Real item = Real::from_bits(kUntouched);
  int code = 0;
  try {
    open_unit(run, 5, "con", 3);
    begin_free_input(run, 5);
    read_real_item(run, item);
    end_free_input(run);
  } catch (const RunFailure& failure) {
    code = code_of(failure);
  }
  std::uint32_t expected = 0;
  if (!oracle_value(token, &expected)) {
    if (code != 1236) {
      problem =
          "\"" + token + "\" is no number, but the read ended with code " + std::to_string(code);
    }
  } else if (code != 0) {
    problem = "\"" + token + "\" failed with code " + std::to_string(code) + ", expected " +
              hex(expected);
  } else if (item.bits != expected) {
    problem = "\"" + token + "\" read as " + hex(item.bits) + ", expected " + hex(expected);
  }
  try {
    close_all_units(run);
  } catch (const RunFailure&) {
  }
  return problem;
}

}  // namespace

std::string fuzz_free_input(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  if ((data[0] & 0x20) != 0) return check_one_token(data + 1, size - 1);
  const int items = (data[0] & 0x0F) + 1;
  const bool from_file = (data[0] & 0x10) != 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

  MemoryPlatform platform;
  if (from_file) {
    platform.add_file("in.dat", input);
  } else {
    platform.set_input(input);
  }
  Run run(platform);
  start_io(run);
  const int unit = from_file ? 7 : 5;
  std::string problem;
  try {
    if (from_file) {
      open_unit(run, unit, "in.dat", 6);
    } else {
      open_unit(run, unit, "con", 3);
    }
  } catch (const RunFailure& failure) {
    problem = "connecting the input unit failed with code " + std::to_string(code_of(failure));
  }

  const std::size_t max_statements = kMaxStatementsPerByte * size + 2;
  std::size_t statements = 0;
  bool failed = false;
  while (problem.empty() && !failed) {
    if (++statements > max_statements) {
      problem = "more statements than input bytes: the reads do not use up the input";
      break;
    }
    Real item[kMaxItems];
    for (Real& r : item) r = Real::from_bits(kUntouched);
    try {
      begin_free_input(run, unit);
      for (int i = 0; i < items; ++i) read_real_item(run, item[i]);
      end_free_input(run);
    } catch (const RunFailure& failure) {
      failed = true;
      bool allowed = false;
      for (const AllowedFailure& a : kAllowed) {
        allowed = allowed || (a.code == code_of(failure) && a.status == status_of(failure));
      }
      if (!allowed) {
        problem = "a free-form read failed with code " + std::to_string(code_of(failure)) +
                  ", status " + std::to_string(status_of(failure));
      }
    }
    for (int i = 0; i < items && problem.empty(); ++i) {
      if (item[i].bits != kUntouched && !valid_real(item[i].bits)) {
        problem = "item " + std::to_string(i + 1) + " of statement " + std::to_string(statements) +
                  " holds the invalid pattern " + hex(item[i].bits);
      }
    }
  }

  if (problem.empty() && !platform.output(1).empty()) {
    problem = "a free-form read wrote output";
  }
  try {
    close_all_units(run);
  } catch (const RunFailure& failure) {
    if (problem.empty()) {
      problem = "closing the units failed with code " + std::to_string(code_of(failure));
    }
  }
  // Closing writes the line end of unit 0's console output, and nothing else.
  if (problem.empty() && platform.output(1) != "\r\n") {
    problem = "closing the units wrote more than one line end";
  }
  if (problem.empty() && platform.open_handle_count() != 0) {
    problem = "a file handle is still open after the units were closed";
  }
  if (problem.empty() && platform.files_created() != 0) {
    problem = "a file was created";
  }
  if (problem.empty() && from_file && platform.file_contents("in.dat") != input) {
    problem = "the input file was changed";
  }
  return problem;
}

}  // namespace nf::fuzzing
