// Fuzz target body: F and I editing of arbitrary 32-bit patterns, checked
// against the independent decimal oracle, field by field and through the
// console texts that hold the fields.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "dialogue/console_io.h"
#include "services/failure.h"
#include "support/decimal_oracle.h"
#include "support/failure_numbers.h"
#include "support/fuzz_targets.h"
#include "support/memory_platform.h"

using nf::testing::code_of;
using nf::testing::status_of;

namespace nf::fuzzing {
namespace {

// An F edit descriptor: width counts the whole field, and decimals the digits after the point, so
// {5, 3} is F5.3.
struct Field {
  int width;
  int decimals;
};
// These are the seven formats that the texts in check_statements use, so each is tested alone as
// well as inside a line. A width must stay below 16, because fuzz_field_editing reads the byte
// just after the field in a 16-byte buffer.
constexpr Field kFields[] = {{5, 3}, {7, 2}, {5, 2}, {9, 3}, {6, 2}, {8, 3}, {8, 4}};
constexpr int kConsoleOutput = 6;
// More patterns than this in one input add nothing a second input would not.
constexpr std::size_t kMaxPatterns = 256;

std::string hex(std::uint32_t bits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", bits);
  return text;
}

// The pieces joined (built by appending: g++ 12 warns falsely about
// overlapping copies in chains of operator+ on temporaries).
std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces) text.append(piece);
  return text;
}

std::string field(std::uint32_t bits, int width, int decimals) {
  return nf::testing::oracle_fixed_field(bits, width, decimals);
}

// I1: the digit of 0 to 9, else one asterisk.
std::string integer_field_i1(std::int32_t value) {
  // One column has no room for a sign or a second digit, so 7 gives "7" while 10 and -1 both give
  // "*".
  return value >= 0 && value <= 9 ? std::string(1, static_cast<char>('0' + value)) : "*";
}

std::string describe(const char* what, const std::string& edited, const std::string& expected) {
  return std::string(what) + ": edited \"" + edited + "\", expected \"" + expected + "\"";
}

// Runs one write statement and returns what it added to the console output.
template <typename... Items>
std::string statement_output(Run& run, MemoryPlatform& platform, ConsoleText text, Items... items) {
  // The platform accumulates console output, so the length before the write marks where this
  // statement's text starts.
  const std::size_t before = platform.output(1).size();
  write_text(run, kConsoleOutput, text, items...);
  return platform.output(1).substr(before);
}

// Runs nine write statements on a fresh platform and run, so no output or unit state carries over
// between calls. Returns the first mismatch or failure, or an empty string.
std::string check_statements(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  MemoryPlatform platform;
  Run run(platform);
  start_io(run);
  std::string problem;
  const Real ra = Real::from_bits(a);
  const Real rb = Real::from_bits(b);
  const Real rc = Real::from_bits(c);
  const std::string which = cat({" of ", hex(a), ", ", hex(b), ", ", hex(c)});
  // Keeps only the first mismatch. The written text is an argument, so later statements still run
  // after one, and a failure in them does not replace it.
  auto expect = [&](const char* what, const std::string& written, const std::string& expected) {
    if (problem.empty() && written != expected) {
      problem = describe((std::string(what) + which).c_str(), written, expected);
    }
  };
  try {
    open_unit(run, kConsoleOutput, "con", 3);
    // The line end comes first in each expected text: a statement begins a new line instead of
    // ending its own.
    expect("table row", statement_output(run, platform, texts::kTableRow, ra, rb, rc),
           cat({"\r\n   ", field(a, 5, 3), "  ", field(b, 7, 2), "    ", field(c, 5, 2)}));
    expect("fitted parameters", statement_output(run, platform, texts::kFitted, ra, rb),
           cat({"\r\n gradient r=", field(a, 9, 3), "  -  optimum NFopt=", field(b, 6, 2)}));
    expect("fitted optimum", statement_output(run, platform, texts::kFittedOptimum, ra, rb),
           cat({"\r\n    G=  ", field(a, 8, 3), "m   ", field(b, 8, 3), "a"}));
    expect("redefined gradient", statement_output(run, platform, texts::kRedefined, rc),
           cat({"\r\n redefined gradient r=", field(c, 9, 3)}));
    expect("NFcir prompt", statement_output(run, platform, texts::kEnterNFcir, rb),
           cat({"\r\n\r\n enter NFcir >", field(b, 6, 2), "(db)=_"}));
    // The order is c, then a, so the wide F9.3 field gets c and the F6.2 field gets a.
    expect("request", statement_output(run, platform, texts::kRequest, rc, ra),
           cat({"\r\n gradient r=", field(c, 9, 3), "  -   NFcir(db)=", field(a, 6, 2)}));
    expect("circle", statement_output(run, platform, texts::kCircle, ra, rb, rc),
           cat({"\r\n Gcir=  ", field(a, 8, 3), "m   ", field(b, 8, 3),
                "a  radius=", field(c, 8, 4)}));
    expect("noise figure", statement_output(run, platform, texts::kNoiseFigure, rb),
           cat({"\r\n Nf(db)=", field(b, 6, 2)}));
    // The third pattern is reused as a signed integer: 0x00000007 prints 7, and 0xFFFFFFFF is -1
    // and prints an asterisk.
    const auto status = static_cast<std::int32_t>(c);
    expect("fit status", statement_output(run, platform, texts::kNoSolution, status),
           cat({"\r\n solution not available...ix=", integer_field_i1(status)}));
    close_all_units(run);
  } catch (const RunFailure& failure) {
    if (problem.empty()) {
      problem =
          "a write statement" + which + " failed with code " + std::to_string(code_of(failure));
    }
  }
  return problem;
}

// The i-th four bytes, least significant first.
std::uint32_t pattern_at(const std::uint8_t* data, std::size_t i) {
  std::uint32_t bits = 0;
  // Goes from the highest byte down: 00 00 80 3F becomes 0x3F800000, which is 1.0. The caller must
  // ensure that 4 * i + 3 is inside the data.
  for (std::size_t k = 4; k-- > 0;) bits = (bits << 8) | data[4 * i + k];
  return bits;
}

}  // namespace

std::string fuzz_field_editing(const std::uint8_t* data, std::size_t size) {
  // One to three leftover bytes are ignored. With fewer than four bytes the count is 0, both loops
  // are skipped, and the remainder by count below is never evaluated.
  std::size_t count = size / 4;
  if (count > kMaxPatterns) count = kMaxPatterns;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t bits = pattern_at(data, i);
    const nf::testing::ExactDecimal exact = nf::testing::exact_decimal(bits);
    for (const Field f : kFields) {
      char out[16];
      // The marks show an overrun: after an F5.3 edit, out[5] must still be '#'.
      std::memset(out, '#', sizeof out);
      edit_fixed(Real::from_bits(bits), f.width, f.decimals, out);
      const std::string edited(out, static_cast<std::size_t>(f.width));
      const std::string expected = nf::testing::oracle_fixed_field(exact, f.width, f.decimals);
      const std::string name =
          cat({"F", std::to_string(f.width), ".", std::to_string(f.decimals), " of ", hex(bits)});
      if (edited != expected) return describe(name.c_str(), edited, expected);
      if (out[f.width] != '#') return cat({name, " wrote past its field"});
    }
    char integer[4] = {'#', '#', '#', '#'};
    const auto value = static_cast<std::int32_t>(bits);
    edit_integer(value, 1, integer);
    // The second character is compared and reported too, so a write past the single column shows
    // in the message.
    if (std::string(integer, 1) != integer_field_i1(value) || integer[1] != '#') {
      return describe(cat({"I1 of ", std::to_string(value)}).c_str(), std::string(integer, 2),
                      cat({integer_field_i1(value), "#"}));
    }
  }
  // The statements take the patterns three at a time.
  for (std::size_t i = 0; i < count; i += 3) {
    // The indexes wrap so that the last group is always full: with four patterns the second call
    // takes 3, 0 and 1, and a single pattern is used three times.
    const std::string problem = check_statements(
        pattern_at(data, i), pattern_at(data, (i + 1) % count), pattern_at(data, (i + 2) % count));
    if (!problem.empty()) return problem;
  }
  return {};
}

}  // namespace nf::fuzzing
