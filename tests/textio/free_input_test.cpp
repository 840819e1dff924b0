// Free-form reads of reals through the real I/O layer: one table of input
// lines, the items before the statement, and the items after it or the
// failure it ends with.
#include "textio/free_input.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "services/failure.h"
#include "support/failure_numbers.h"
#include "support/memory_platform.h"
#include "textio/units.h"

using nf::testing::code_of;
using nf::testing::status_of;

namespace {

// Failure classes as status_of() reports them, for the failure_class column of the table.
constexpr int kOperation = 3;
constexpr int kDataFormat = 14;
constexpr int kListDirected = 17;

// Items are compared as bits, since a float comparison would take -0 and +0 as equal. It also
// means that rounding has to be right to the last bit.
std::uint32_t bits_of(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

// One statement with its input and the state of the items before and after it. The defaults at the
// end describe a success with no second statement, so a plain case can leave them out.
struct Case {
  const char* what;
  std::string input;  // console bytes
  int count;          // items of the statement (1 to 3)
  // The table uses 7, 8 and 9, so an item that was left alone can be told from one that was read
  // and from its neighbours.
  float before[3];
  float after[3];         // the items after the statement (or after its failure)
  int failure_class = 0;  // 0: the statement succeeds
  std::uint16_t code = 0;
  // NaN marks the value as not given; zero could not, as it is a value that can be read.
  float next = NAN;  // when given: a second one-item statement reads this
};

const std::string kLong132 = "1." + std::string(130, '0');  // 132 characters: 1.0
const std::string kLong133 = std::string(133, '1');

// A null value leaves its item alone: "1,,3" gives 1, 8, 3, and "2* 3" skips two items. Ties go to
// even: 16777217 lies midway between 16777216 and 16777218 and becomes 16777216. The upper limit
// is tested before rounding, so 3.4028234e38 rounds up to the largest float, but 3.4028235e38,
// just above it, fails. The lower limit is tested after rounding: 1.17549434e-38 rounds up to the
// smallest normal value and is kept, while 1.1754942e-38 becomes 0. An exponent without its letter
// needs a minus sign: "1.5-3" is 0.0015, "1.5+3" fails.
const Case kCases[] = {
    {"blanks", "0.5 30 2.1\r\n", 3, {7, 8, 9}, {0.5f, 30, 2.1f}},
    {"commas", "0.5,30,2.1\r\n", 3, {7, 8, 9}, {0.5f, 30, 2.1f}},
    {"tabs", "0.5\t30\t2.1\r\n", 3, {7, 8, 9}, {0.5f, 30, 2.1f}},
    {"blanks around commas", "  0.5 , 30 ,2.1\r\n", 3, {7, 8, 9}, {0.5f, 30, 2.1f}},
    {"values over two lines", "0.5\r\n30 2.1\r\n", 3, {7, 8, 9}, {0.5f, 30, 2.1f}},
    {"an empty line is skipped", "\r\n\r\n0.5 30 2.1\r\n", 3, {7, 8, 9}, {0.5f, 30, 2.1f}},
    {"blank lines between values",
     "0.5\r\n   \r\n\r\n30\r\n2.1\r\n",
     3,
     {7, 8, 9},
     {0.5f, 30, 2.1f}},
    {"two commas: a null value", "1,,3\r\n", 3, {7, 8, 9}, {1, 8, 3}},
    {"comma blank comma: a null value", "1, ,3\r\n", 3, {7, 8, 9}, {1, 8, 3}},
    {"leading comma: a null first item", ",2,3\r\n", 3, {7, 8, 9}, {7, 2, 3}},
    {"leading blanks and comma", "   , 2 3\r\n", 3, {7, 8, 9}, {7, 2, 3}},
    {"a comma at the end of a line joins its blank", "1 ,\r\n2 3\r\n", 3, {7, 8, 9}, {1, 2, 3}},
    {"2* and a blank: two nulls", "2* 3\r\n", 3, {7, 8, 9}, {7, 8, 3}},
    {"2* and a comma: two nulls", "2*,3\r\n", 3, {7, 8, 9}, {7, 8, 3}},
    {"3*1.5", "3*1.5\r\n", 3, {7, 8, 9}, {1.5f, 1.5f, 1.5f}},
    {"a repeat count spans the next items", "1 2*4\r\n", 3, {7, 8, 9}, {1, 4, 4}},
    {"the largest repeat count", "65535*1\r\n", 3, {7, 8, 9}, {1, 1, 1}},
    {"a signed repeat count", "+2*5 6\r\n", 3, {7, 8, 9}, {5, 5, 6}},
    {"a slash leaves the rest unchanged and skips the line",
     "1.5 / 2 3\r\n4\r\n",
     3,
     {7, 8, 9},
     {1.5f, 8, 9},
     0,
     0,
     4},
    {"a slash right after a value", "1.5/2\r\n4\r\n", 2, {7, 8, 9}, {1.5f, 8, 9}, 0, 0, 4},
    {"text after the last value is ignored",
     "1 2 3 comment 4 5\r\n6\r\n",
     3,
     {7, 8, 9},
     {1, 2, 3},
     0,
     0,
     6},
    {"5", "5\r\n", 1, {7, 8, 9}, {5, 8, 9}},
    {"5.", "5.\r\n", 1, {7, 8, 9}, {5, 8, 9}},
    {"+5.0", "+5.0\r\n", 1, {7, 8, 9}, {5, 8, 9}},
    {".5", ".5\r\n", 1, {7, 8, 9}, {0.5f, 8, 9}},
    {"(2.5)", "(2.5)\r\n", 1, {7, 8, 9}, {2.5f, 8, 9}},
    {"( 2.5 ) with blanks inside", "( 2.5 ) 3\r\n", 2, {7, 8, 9}, {2.5f, 3, 9}},
    {"1E-50 is zero", "1E-50\r\n", 1, {7, 8, 9}, {0, 8, 9}},
    {"-1E-50 is +0", "-1E-50\r\n", 1, {7, 8, 9}, {0, 8, 9}},
    {"-0 is +0", "-0\r\n", 1, {7, 8, 9}, {0, 8, 9}},
    {"1.5-3", "1.5-3\r\n", 1, {7, 8, 9}, {0.0015f, 8, 9}},
    {"1.5E-3", "1.5E-3\r\n", 1, {7, 8, 9}, {0.0015f, 8, 9}},
    {"1.5e-3", "1.5e-3\r\n", 1, {7, 8, 9}, {0.0015f, 8, 9}},
    {"1.5D-3", "1.5D-3\r\n", 1, {7, 8, 9}, {0.0015f, 8, 9}},
    {"1.5d+3", "1.5d+3\r\n", 1, {7, 8, 9}, {1500, 8, 9}},
    {"-2.5-1", "-2.5-1\r\n", 1, {7, 8, 9}, {-0.25f, 8, 9}},
    {"many digits",
     "0.1000000000000000000000000000000000000000000000000001\r\n",
     1,
     {7, 8, 9},
     {0.1f, 8, 9}},
    {"a tie goes to even", "16777217 16777219\r\n", 2, {7, 8, 9}, {16777216.0f, 16777220.0f, 9}},
    {"the largest value, exactly",
     "340282346638528859811704183484516925440\r\n",
     1,
     {7, 8, 9},
     {3.4028235e38f, 8, 9}},
    {"rounds to the largest value", "3.4028234e38\r\n", 1, {7, 8, 9}, {3.4028235e38f, 8, 9}},
    {"rounds up to the smallest normal value",
     "1.17549434e-38\r\n",
     1,
     {7, 8, 9},
     {1.17549435e-38f, 8, 9}},
    {"below the smallest normal value", "1.1754942e-38\r\n", 1, {7, 8, 9}, {0, 8, 9}},
    {"a 132-character token", kLong132 + "\r\n", 1, {7, 8, 9}, {1, 8, 9}},
    // Failures: the item being read keeps its value.
    {"a point alone", ".\r\n", 1, {7, 8, 9}, {7, 8, 9}, kDataFormat, 1236},
    {"E5", "E5\r\n", 1, {7, 8, 9}, {7, 8, 9}, kDataFormat, 1236},
    {"1e", "1e\r\n", 1, {7, 8, 9}, {7, 8, 9}, kDataFormat, 1236},
    {"1.5+3", "1.5+3\r\n", 1, {7, 8, 9}, {7, 8, 9}, kDataFormat, 1236},
    {"two points", "1.5.3\r\n", 1, {7, 8, 9}, {7, 8, 9}, kDataFormat, 1236},
    {"a lone sign", "- 1\r\n", 1, {7, 8, 9}, {7, 8, 9}, kDataFormat, 1236},
    {"a word", "2 abc\r\n", 2, {7, 8, 9}, {2, 8, 9}, kDataFormat, 1236},
    {"(1.5,2)", "(1.5,2)\r\n", 1, {7, 8, 9}, {7, 8, 9}, kDataFormat, 1236},
    {"1E39", "1E39\r\n", 1, {7, 8, 9}, {7, 8, 9}, kDataFormat, 1236},
    {"just above the largest value",
     "3.4028235e38\r\n",
     1,
     {7, 8, 9},
     {7, 8, 9},
     kDataFormat,
     1236},
    {"beyond double precision", "1e400\r\n", 1, {7, 8, 9}, {7, 8, 9}, kDataFormat, 1236},
    {"a quoted token", "'2.5'\r\n", 1, {7, 8, 9}, {7, 8, 9}, kListDirected, 1283},
    {"a 133-character token", kLong133 + "\r\n", 1, {7, 8, 9}, {7, 8, 9}, kDataFormat, 1236},
    {"a repeat count of 0", "0*1\r\n", 1, {7, 8, 9}, {7, 8, 9}, kListDirected, 1283},
    {"a repeat count of -1", "-1*1\r\n", 1, {7, 8, 9}, {7, 8, 9}, kListDirected, 1283},
    {"a repeat count of 65536", "65536*1\r\n", 1, {7, 8, 9}, {7, 8, 9}, kListDirected, 1283},
    {"a radix repeat count", "16#F*1\r\n", 1, {7, 8, 9}, {7, 8, 9}, kListDirected, 1283},
    {"a repeat count that is no integer",
     "2.0*1\r\n",
     1,
     {7, 8, 9},
     {7, 8, 9},
     kListDirected,
     1283},
    {"an asterisk alone", "*1\r\n", 1, {7, 8, 9}, {7, 8, 9}, kListDirected, 1283},
    {"a second repeat count", "2*3*1\r\n", 1, {7, 8, 9}, {7, 8, 9}, kListDirected, 1282},
    {"an asterisk in parentheses", "(2*1)\r\n", 1, {7, 8, 9}, {7, 8, 9}, kListDirected, 1281},
    {"end of file before the last value",
     "0.5 30\r\n",
     3,
     {7, 8, 9},
     {0.5f, 30, 9},
     kOperation,
     1298},
    {"end of file on a line without its line end",
     "0.5",
     2,
     {7, 8, 9},
     {0.5f, 8, 9},
     kOperation,
     1298},
};

// Gives each test its own platform and a run built on it. mem_ comes first because run needs it at
// construction. Unlike the formatted tests, nothing is opened here: each test sets its input or
// file, starts the I/O layer and then opens its unit.
class FreeInput : public testing::Test {
 protected:
  nf::MemoryPlatform mem_;
  nf::Run run{mem_};
};

TEST_F(FreeInput, TableOfInputs) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Replaced in place, since run keeps working on this object. Input left over from the case
    // before goes with it, as does the state after a failed statement once the I/O layer is
    // started again.
    mem_ = nf::MemoryPlatform{};
    mem_.set_input(c.input);
    nf::start_io(run);
    nf::open_unit(run, 5, "con", 3);

    nf::Real items[3];
    // Sets all three items even when the statement reads fewer, so that the check below also
    // catches a write past the last item asked for.
    for (int i = 0; i < 3; ++i) {
      items[i] = nf::Real::from_bits(bits_of(c.before[i]));
    }
    int failure_class = 0;
    int code = 0;
    try {
      // A failure in an item call jumps past the remaining items and end_free_input. Items read
      // before it keep their new values: "2 abc" fails on the second item and leaves 2 in the
      // first.
      nf::begin_free_input(run, 5);
      for (int i = 0; i < c.count; ++i) {
        nf::read_real_item(run, items[i]);
      }
      nf::end_free_input(run);
    } catch (const nf::RunFailure& failure) {
      failure_class = status_of(failure);
      code = code_of(failure);
    }
    // Both values remain 0 when nothing was thrown, which matches the defaults of a case that
    // succeeds.
    EXPECT_EQ(failure_class, c.failure_class);
    EXPECT_EQ(code, c.code);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(items[i].bits, bits_of(c.after[i]))
          << "item " << i + 1 << " is " << std::bit_cast<float>(items[i].bits);
    }
    // Reads on from the same connection, which shows how much input the first statement used up.
    // After "1.5 / 2 3" the next value must be 4 from the following line, not the 2 behind the
    // slash.
    if (!std::isnan(c.next)) {
      nf::Real next = nf::kZero;
      nf::begin_free_input(run, 5);
      nf::read_real_item(run, next);
      nf::end_free_input(run);
      EXPECT_EQ(next.bits, bits_of(c.next));
    }
  }
}

// Reads a file one record per statement, the first record separated by blanks and the second by
// commas. The end of file is reported when a further value is asked for, not while the last record
// is being read.
TEST_F(FreeInput, MeasurementFileRecords) {
  mem_.add_file("meas.dat", "0.10 30.0 1.20\r\n0.2,-45,1.5\r\n");
  nf::start_io(run);
  nf::open_unit(run, 7, "meas.dat", 8);
  const float expected[2][3] = {{0.1f, 30.0f, 1.2f}, {0.2f, -45.0f, 1.5f}};
  for (const auto& row : expected) {
    nf::Real items[3];
    // Begins and ends a statement for each row, so the second row also depends on the first
    // statement having finished its line.
    nf::begin_free_input(run, 7);
    for (nf::Real& item : items) {
      nf::read_real_item(run, item);
    }
    nf::end_free_input(run);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(items[i].bits, bits_of(row[i]));
    }
  }
  // The file is used up: the next value wanted is end of file.
  nf::Real item;
  try {
    // The failure is expected before the statement can be ended, so there is no call to
    // end_free_input.
    nf::begin_free_input(run, 7);
    nf::read_real_item(run, item);
    ADD_FAILURE() << "no end of file";
  } catch (const nf::RunFailure& failure) {
    EXPECT_EQ(code_of(failure), 1298);
    EXPECT_EQ(status_of(failure), kOperation);
  }
}

TEST_F(FreeInput, EndlessInputEndsAtTheLongTokenLimit) {
  // Like reading a device that never sends a separator: the statement must
  // fail once the token is too long, however much input follows.
  mem_.set_input(std::string(100000, '7'));
  nf::start_io(run);
  nf::open_unit(run, 5, "con", 3);
  nf::Real item;
  try {
    nf::begin_free_input(run, 5);
    nf::read_real_item(run, item);
    // Without this, a statement that returned normally would pass the test unnoticed, as the
    // checks in the handler would not run.
    ADD_FAILURE() << "no failure";
  } catch (const nf::RunFailure& failure) {
    // The code alone does not show an early stop, because a number too large for a real ends with
    // 1236 as well, as 1e400 does in the table. The count of read calls below tells the two apart:
    // 133, not 100000.
    EXPECT_EQ(code_of(failure), 1236);
    EXPECT_EQ(status_of(failure), kDataFormat);
  }
  // One byte per read call on the console: exactly 133 characters were taken.
  EXPECT_EQ(mem_.read_requests(0).size(), 133u);
}

}  // namespace
