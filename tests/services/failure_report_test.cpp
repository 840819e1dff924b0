// The failure report, byte for byte: unit failures, failures without a unit,
// arithmetic failures, the 78-character cut and the number fields.
#include <gtest/gtest.h>

#include <string>

#include "services/failure.h"
#include "support/failure_numbers.h"

using nf::testing::code_of;
using nf::testing::status_of;

namespace nf {
namespace {

// The string is built from the length the formatter returns, not from a terminator, so a wrong
// count shows up in the byte comparisons.
std::string report_text(const RunFailure& failure) {
  char out[512];
  const int n = format_failure_report(failure, out, static_cast<int>(sizeof out));
  return std::string(out, static_cast<std::size_t>(n));
}

RunFailure catch_io(std::uint16_t code, int failure_class, const char* name) {
  FailedUnit unit;
  unit.name = name;
  unit.name_length = static_cast<int>(std::char_traits<char>::length(name));
  unit.unit = 7;
  unit.line = 3;
  try {
    raise_unit_failure(FailureCode{code}, FailureClass{static_cast<std::uint16_t>(failure_class)},
                       &unit, RuntimeOp::open_unit);
  } catch (const RunFailure& failure) {
    return failure;
  }
  // ADD_FAILURE records the failure without returning, so it can be used in a function that
  // returns a value, where ASSERT_* cannot.
  ADD_FAILURE() << "raise_unit_failure returned";
  return {};
}

// Each code is raised with the same operation, so a message that differs between two codes comes
// from the code alone.
RunFailure catch_arith(std::uint16_t code) {
  try {
    raise_arith_failure(FailureCode{code}, RuntimeOp::real_sqrt);
  } catch (const RunFailure& failure) {
    return failure;
  }
  ADD_FAILURE() << "raise_arith_failure returned";
  return {};
}

// Everything but the location line, which is checked on its own.
std::string first_three_lines(const std::string& report) {
  // A report opens with \r\n, so the first "line" is empty and end is 2 after the first pass; the
  // next two passes take in the message and the code line. The report must hold at least three
  // \r\n.
  std::size_t end = 0;
  for (int i = 0; i < 3; ++i) end = report.find("\r\n", end) + 2;
  return report.substr(0, end);
}

TEST(FailureReport, UnitFailureNamesClassFileAndStatusInHex) {
  const RunFailure failure = catch_io(1032, 10, "meas.dat");
  EXPECT_EQ(first_three_lines(report_text(failure)),
            "\r\n? Error: File not found error in file meas.dat\r\n"
            "  Error Code 1032, Status  000A\r\n");
  EXPECT_EQ(failure.exit_status, 1);
}

// Class 17 is 16 + 1 and prints as 0011, while the code beside it stays decimal.
TEST(FailureReport, StatusIsTheClassInHexadecimal) {
  const RunFailure failure = catch_io(1283, 17, "con");
  EXPECT_EQ(first_three_lines(report_text(failure)),
            "\r\n? Error: List directed error in file con\r\n"
            "  Error Code 1283, Status  0011\r\n");
}

TEST(FailureReport, WithoutUnitTheMessageIsFixedAndNoStatusIsShown) {
  // Declared outside the try so that it outlives the handler. If nothing were thrown, its empty
  // message and code 0 would fail the comparison below.
  RunFailure failure;
  try {
    raise_unit_failure(FailureCode::no_room_for_unit, FailureClass::operation, nullptr,
                       RuntimeOp::open_unit);
  } catch (const RunFailure& caught) {
    failure = caught;
  }
  EXPECT_EQ(first_three_lines(report_text(failure)),
            "\r\n? Error: Operation error in runtime\r\n  Error Code 1268\r\n");
}

TEST(FailureReport, ArithmeticMessagesEndInOneBlankWhenWordBuilt) {
  struct Case {
    std::uint16_t code;
    const char* lines;
  };
  // The first three messages carry a blank before \r\n and the last three do not; that blank is
  // part of the expected bytes.
  const Case cases[] = {
      {2104, "\r\n? Error: SQRT of negative argument \r\n  Error Code 2104\r\n"},
      {2100, "\r\n? Error: REAL divide by zero \r\n  Error Code 2100\r\n"},
      {2131, "\r\n? Error: ARCTAN argument zero \r\n  Error Code 2131\r\n"},
      {2136,
       "\r\n? Error: REAL Indefinite (uninitialized or previous error)\r\n  Error Code 2136\r\n"},
      {2031, "\r\n? Error: NIL Pointer Reference\r\n  Error Code 2031\r\n"},
      {2140,
       "\r\n? Error: REAL Arithmetic Processor Instruction Illegal or not Emulated\r\n"
       "  Error Code 2140\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_three_lines(report_text(catch_arith(c.code))), c.lines) << c.code;
  }
}

TEST(FailureReport, LongNamesAreCutAtTheSeventyEighthCharacter) {
  const std::string name(100, 'n');
  const RunFailure failure = catch_io(1032, 10, name.c_str());
  const std::string message(failure.message, static_cast<std::size_t>(failure.message_length));
  ASSERT_EQ(message.size(), 78u);
  // "File not found error in file " takes 29 characters, so 49 of the 100 n's remain. The "?
  // Error: " prefix is not counted in the 78.
  EXPECT_EQ(message, "File not found error in file " + std::string(78 - 29, 'n'));
}

TEST(FailureReport, LocationLineHasFiveFieldsOfBlankAndFourHexDigits) {
  RunFailure failure;
  // Five different values, so swapped fields would show. Code 0 is padded with blanks to four
  // places, the location fields with zeros.
  failure.location = Location{0x0107, 0x000E, 0x0007, 0xABCD, 0x0000};
  const std::string report = report_text(failure);
  EXPECT_EQ(
      report,
      "\r\n? Error: \r\n  Error Code    0\r\nPC = 0107: 000E; SS = 0007, FP = ABCD, SP = 0000\r\n");
}

TEST(FailureReport, UnitFailureLocationNamesOperationStepUnitLineAndRequest) {
  // The raising operation knows the operation, the unit and its line; the
  // frame that catches the failure adds the step and the request.
  RunFailure failure = catch_io(1236, 14, "meas.dat");
  EXPECT_EQ(failure.location.operation, static_cast<std::uint16_t>(RuntimeOp::open_unit));
  EXPECT_EQ(failure.location.step, 0);
  EXPECT_EQ(failure.location.unit, 7);
  EXPECT_EQ(failure.location.line, 3);
  EXPECT_EQ(failure.location.request, 0);
  // Fills in only step and request; the checks after it make sure that operation and unit survive.
  locate_failure(failure, RunContext{4, 9});
  EXPECT_EQ(failure.location.step, 4);
  EXPECT_EQ(failure.location.request, 9);
  EXPECT_EQ(failure.location.operation, static_cast<std::uint16_t>(RuntimeOp::open_unit));
  EXPECT_EQ(failure.location.unit, 7);
}

TEST(FailureReport, ClassNameTableHoldsAllEighteenNames) {
  const char* expected[] = {"Hard data",      "Device name",    "Operation",      "File system",
                            "Device offline", "Lost file",      "File name",      "Device full",
                            "Unknown device", "File not found", "Protected file", "File in use",
                            "File not open",  "Data format",    "Line too long",  "Locking",
                            "List directed",  "Blocking"};
  // Classes count from 1 and the array from 0, hence c - 1: class 10 is "File not found", which
  // the report shows as status 000A.
  for (int c = 1; c <= 18; ++c)
    EXPECT_STREQ(failure_class_name(FailureClass{static_cast<std::uint16_t>(c)}), expected[c - 1])
        << c;
}

}  // namespace
}  // namespace nf
