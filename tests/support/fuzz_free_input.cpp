// Fuzz target body: free-form reads of reals over arbitrary input bytes.
#include <cstdio>
#include <string>

#include "services/failure.h"
#include "support/fuzz_targets.h"
#include "textio/free_input.h"
#include "textio/memory_platform.h"
#include "textio/units.h"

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

}  // namespace

std::string fuzz_free_input(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  const int items = (data[0] & 0x0F) + 1;
  const bool from_file = (data[0] & 0x10) != 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

  MemoryPlatform platform;
  if (from_file) {
    platform.add_file("in.dat", input);
  } else {
    platform.set_input(input);
  }
  use_platform(&platform);
  start_io();
  const int unit = from_file ? 7 : 5;
  std::string problem;
  try {
    if (from_file) {
      open_unit(unit, "in.dat", 6);
    } else {
      open_unit(unit, "con", 3);
    }
  } catch (const RunFailure& failure) {
    problem = "connecting the input unit failed with code " + std::to_string(failure.code);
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
      begin_free_input(unit);
      for (int i = 0; i < items; ++i) read_real_item(item[i]);
      end_free_input();
    } catch (const RunFailure& failure) {
      failed = true;
      bool allowed = false;
      for (const AllowedFailure& a : kAllowed) {
        allowed = allowed || (a.code == failure.code && a.status == failure.status);
      }
      if (!allowed) {
        problem = "a free-form read failed with code " + std::to_string(failure.code) +
                  ", status " + std::to_string(failure.status);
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
    close_all_units();
  } catch (const RunFailure& failure) {
    if (problem.empty()) {
      problem = "closing the units failed with code " + std::to_string(failure.code);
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
  use_platform(nullptr);
  return problem;
}

}  // namespace nf::fuzzing
