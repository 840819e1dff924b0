// Connecting units by name: devices, legal names, the platform open and its
// failures, and the blank-name rule with the command tail and the prompt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "services/failure.h"
#include "support/failure_numbers.h"
#include "support/memory_platform.h"
#include "support/unit_fixture.h"
#include "textio/device_table.h"
#include "textio/units.h"

using nf::testing::code_of;
using nf::testing::status_of;

namespace nf {
namespace {

// The tests drive open and the unit layer against an in-memory platform that records open
// attempts, reads and output per handle, so a test can check both what a unit did and what it did
// not ask of the platform.
class OpenUnitTest : public nf::testing::UnitFixture {
 protected:
  // Lets one test run many cases from a clean start. Units are closed before the platform object
  // is replaced, because their connections belong to the old platform state; start_io then sets up
  // the units again on the new one.
  void restart() {
    close_all_units(run_);
    platform_ = MemoryPlatform();
    start_io(run_);
  }
};

// The complaint that comes before the question "UNIT n? ". The two are kept apart because an
// overlong command tail leads to the question without this complaint.
const char kMissing[] = "File name missing or blank - Please enter name\r\n";

// A device name is matched without regard to letter case, and one trailing colon or one extension
// is ignored, so "con:", "con.xyz" and "CON.DAT" all reach the console.
TEST_F(OpenUnitTest, DeviceNamesConnectToTheirHandles) {
  struct Case {
    std::string name;
    Handle shown_on;  // where a record written on the unit appears
  };
  const Case cases[] = {
      {"con", 1},     {"CON", 1},  {"Con", 1},     {"con:", 1}, {"con.xyz", 1},
      {"CON.DAT", 1}, {"con.", 1}, {"user", 1},    {"line", 3}, {"lpt1", 4},
      {"PRN:", 4},    {"err", 2},  {"Err.txt", 2},
  };
  // Output adds up per handle, so without a restart the exact comparison below would fail from the
  // second case on that shares a handle.
  for (const Case& c : cases) {
    restart();
    open(6, c.name);
    // A device is recognised from its name alone, before the platform is asked to open anything.
    EXPECT_TRUE(platform_.open_attempts().empty()) << c.name;
    write_record(6, " x");
    // The line advance is written in front of a record and not behind it: the blank in " x"
    // becomes CR LF. The line end that follows the text appears when the unit is closed.
    EXPECT_EQ(platform_.output(c.shown_on), "\r\nx") << c.name;
    close_unit(run_, 6);
    EXPECT_EQ(platform_.output(c.shown_on), "\r\nx\r\n") << c.name;
  }
}

// On a terminal both directions of the console use handle 0, so handle 1 stays empty. Reading the
// answer adds nothing to the output, and the prompt remains the last thing shown.
TEST_F(OpenUnitTest, ConsoleUnitsShareHandleZero) {
  platform_.console_is_terminal = true;
  platform_.set_input("42\r\n");
  open(5, "con");
  open(6, "con");
  write_record(6, " prompt");
  EXPECT_EQ(read_line(5, 2), "42");
  EXPECT_EQ(platform_.output(0), "\r\nprompt");
  EXPECT_EQ(platform_.output(1), "");
}

// The device match is exact apart from one colon or one extension. "con.a.b" has two dots, "con::"
// two colons and ".con" nothing before its dot, so these are looked up as files.
TEST_F(OpenUnitTest, NamesNearDeviceNamesAreFiles) {
  const std::string names[] = {"cons", "console", "co", "con.a.b", "xcon", "con::", ".con"};
  for (const std::string& name : names) {
    restart();
    platform_.add_file(name, "data\r\n");
    open(7, name);
    // A single attempt is enough because the file exists and may be written; the further accesses
    // are tried after a refusal.
    EXPECT_EQ(platform_.open_attempts().size(), 1u) << name;
    EXPECT_EQ(read_line(7, 4), "data") << name;
    EXPECT_EQ(platform_.open_handle_count(), 1) << name;
  }
}

TEST_F(OpenUnitTest, TrailingBlanksAreDropped) {
  platform_.add_file("data.txt", "x\r\n");
  open(7, "data.txt   ");
  EXPECT_EQ(read_line(7, 1), "x");
  close_unit(run_, 7);
  open(7, "con  ");
  // The count is still the one from data.txt, which shows that "con  " lost its blanks before the
  // device match and needed no platform open.
  EXPECT_EQ(platform_.open_attempts().size(), 1u);
}

// Trailing blanks are dropped but leading and inner ones are illegal, and so are control
// characters, including one behind a device name as in "con\x1f".
TEST_F(OpenUnitTest, IllegalCharactersFailBeforeAnyOpen) {
  std::vector<std::string> names = {"  data.txt", "da ta", "a\"b",  "a*b",    "a+b", "a,b",
                                    "a;b",        "a=b",   "a?b",   "a\x01",  "\tx", "a\x7f",
                                    "a\xfd",      "a\xfe", "a\xff", "con\x1f"};
  for (const std::string& name : names) {
    restart();
    // The file exists under the illegal name, so a failure here cannot come from a missing file.
    platform_.add_file(name, "");
    const RunFailure failure = failure_of([&] { open(7, name); });
    EXPECT_EQ(code_of(failure), 1027) << name;
    EXPECT_EQ(status_of(failure), 7) << name;
    EXPECT_EQ(message(failure), "File name error in file " + name) << name;
    EXPECT_EQ(failure.location.operation, static_cast<std::uint16_t>(RuntimeOp::open_unit));
    EXPECT_EQ(failure.location.unit, 7);
    EXPECT_TRUE(platform_.open_attempts().empty()) << name;
  }
}

// Checks all 256 byte values. Where char is signed, 200 arrives as -56, so the function must
// classify by the unsigned value or the upper range would be lost.
TEST_F(OpenUnitTest, LegalCharacterTable) {
  const std::string excluded = "\"*+,;=?";
  for (int c = 0; c < 256; ++c) {
    // Blank (32), 127 and 253 to 255 fall outside both ranges. A character such as '+' (43) lies
    // inside the first range and is refused through the excluded list.
    const bool expected =
        (c >= 33 && c <= 126 && excluded.find(static_cast<char>(c)) == std::string::npos) ||
        (c >= 128 && c <= 252);
    EXPECT_EQ(is_file_name_char(static_cast<char>(c)), expected) << c;
  }
  // Separators and the colon must pass the character check, otherwise a name with a folder in it
  // would fail before the platform saw it.
  EXPECT_TRUE(is_file_name_char('/'));
  EXPECT_TRUE(is_file_name_char('\\'));
  EXPECT_TRUE(is_file_name_char(':'));
}

TEST_F(OpenUnitTest, PathsWithSlashesOpen) {
  // The folder has to exist on the platform as well: a name in an unknown folder fails with code
  // 1033, as PlatformOpenFailures shows.
  platform_.add_directory("sub");
  platform_.add_file("sub/meas.dat", "1\r\n");
  open(7, "sub/meas.dat");
  EXPECT_EQ(read_line(7, 1), "1");
}

// A name that is the single byte 0xFF gets its own failure, 1269, whether it comes from the
// command tail or directly from the caller. The same byte inside a longer name, such as "a\xff",
// is an ordinary illegal character with code 1027.
TEST_F(OpenUnitTest, ScratchFileRequestFails) {
  platform_.set_command_tail(" \xff");
  const RunFailure failure = failure_of([&] { open(7, ""); });
  EXPECT_EQ(code_of(failure), 1269);
  EXPECT_EQ(status_of(failure), 3);
  EXPECT_EQ(message(failure), "Operation error in file ");
  EXPECT_TRUE(platform_.open_attempts().empty());
  const RunFailure given = failure_of([&] { open(8, "\xff"); });
  EXPECT_EQ(code_of(given), 1269);
}

// The code is 1030 plus the platform error number, so errors 2, 3 and 5 give 1032, 1033 and 1035.
// The status is the class that platform_error_class gives for that error.
TEST_F(OpenUnitTest, PlatformOpenFailures) {
  platform_.add_directory("meas");
  struct Case {
    std::string name;
    std::uint16_t code;
    std::uint16_t status;
    std::string text;
  };
  const Case cases[] = {
      {"meas.dat", 1032, 10, "File not found error in file meas.dat"},
      {"nodir/meas.dat", 1033, 10, "File not found error in file nodir/meas.dat"},
      {"meas", 1035, 11, "Protected file error in file meas"},
  };
  // There is no restart here: the attempts of the three names must add up, and a failed open must
  // leave unit 7 usable for the next one.
  for (const Case& c : cases) {
    const RunFailure failure = failure_of([&] { open(7, c.name); });
    EXPECT_EQ(code_of(failure), c.code) << c.name;
    EXPECT_EQ(status_of(failure), c.status) << c.name;
    EXPECT_EQ(message(failure), c.text);
    EXPECT_EQ(failure.location.operation, static_cast<std::uint16_t>(RuntimeOp::open_unit));
    EXPECT_EQ(failure.location.unit, 7);
  }
  // Trying the accesses that allow writing must not create the missing file, and no handle may
  // stay open after a failure.
  EXPECT_EQ(platform_.files_created(), 0);
  EXPECT_FALSE(platform_.has_file("meas.dat"));
  EXPECT_EQ(platform_.open_handle_count(), 0);
  // All three accesses were tried for each name.
  EXPECT_EQ(platform_.open_attempts().size(), 9u);
}

// The accesses are tried from the widest to the narrowest, so a read-only file is refused twice
// before it opens. The order matters: with read_only first, a writable file could not be written
// later.
TEST_F(OpenUnitTest, ReadOnlyFileOpensOnTheThirdAttempt) {
  platform_.add_file("ro.dat", "0.1 30 1.2\r\n", true);
  open(7, "ro.dat");
  const std::vector<Access> expected = {Access::read_write, Access::write_only, Access::read_only};
  EXPECT_EQ(platform_.open_attempts(), expected);
  EXPECT_EQ(read_line(7, 10), "0.1 30 1.2");
  close_unit(run_, 7);
  EXPECT_EQ(platform_.open_handle_count(), 0);
}

TEST_F(OpenUnitTest, PlatformErrorClasses) {
  struct Case {
    int error;
    int failure_class;
  };
  // Besides 1, 2, 3, 5, 11, 13 and 15, the numbers listed fall into class 4, including 0 and the
  // out-of-range -1, so an unexpected number still gets a class.
  const Case cases[] = {{0, 4},  {1, 3},  {2, 10},  {3, 10}, {4, 4},   {5, 11},
                        {6, 4},  {10, 4}, {11, 14}, {12, 4}, {13, 14}, {14, 4},
                        {15, 9}, {16, 4}, {18, 4},  {19, 4}, {31, 4},  {-1, 4}};
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<int>(platform_error_class(c.error)), c.failure_class) << c.error;
}

// One open handle at the end shows that a.dat was closed when the unit moved to b.dat; a leak
// would leave two.
TEST_F(OpenUnitTest, ReconnectingDisconnectsFirst) {
  platform_.add_file("a.dat", "a\r\n");
  platform_.add_file("b.dat", "b\r\n");
  open(7, "a.dat");
  open(7, "b.dat");
  EXPECT_EQ(platform_.open_handle_count(), 1);
  EXPECT_EQ(read_line(7, 1), "b");
}

// Naming a file for unit 0 is ignored without a failure even though the file does not exist, and
// closing it has no effect either. The unit is still fresh, but 'x' is not a blank, so the record
// gets its CR LF.
TEST_F(OpenUnitTest, UnitZeroIsNeverConnectedByName) {
  open(0, "meas.dat");
  close_unit(run_, 0);
  EXPECT_TRUE(platform_.open_attempts().empty());
  write_record(0, "xok");
  EXPECT_EQ(platform_.output(1), "\r\nok");
}

// A blank name takes the next word of the command tail, and a name of twelve blanks counts as
// blank just like an empty one. When both words are used up, the third open asks on the console.
TEST_F(OpenUnitTest, CommandTailFeedsBlankNames) {
  platform_.set_command_tail(" first.dat,second.dat");
  platform_.add_file("first.dat", "1\r\n");
  platform_.add_file("second.dat", "2\r\n");
  platform_.add_file("third.dat", "3\r\n");
  platform_.set_input("third.dat\r\n");
  open(7, "");
  EXPECT_EQ(read_line(7, 1), "1");
  open(7, "            ");
  EXPECT_EQ(read_line(7, 1), "2");
  // No question may appear while the tail still has words.
  EXPECT_EQ(platform_.output(1), "");
  open(7, "");
  EXPECT_EQ(platform_.output(1), std::string(kMissing) + "UNIT 7? ");
  EXPECT_EQ(read_line(7, 1), "3");
}

// Blanks and commas separate words, and a run of them counts as one separator: "b.dat ,c.dat"
// holds two words with no empty one between them.
TEST_F(OpenUnitTest, WordsOfTheNameLine) {
  platform_.set_command_tail(" a.dat  b.dat ,c.dat");
  // The content of a file is its own name, so reading it back proves which file was opened.
  for (const char* name : {"a.dat", "b.dat", "c.dat"}) platform_.add_file(name, name);
  for (const char* name : {"a.dat", "b.dat", "c.dat"}) {
    open(7, "");
    EXPECT_EQ(read_line(7, 5), name);
  }
  EXPECT_EQ(platform_.output(1), "");
}

TEST_F(OpenUnitTest, EmptyTailAsksAndAnEmptyAnswerAsksAgain) {
  platform_.add_file("meas.dat", "m\r\n");
  // Three lines are waiting: an empty one, one of blanks, and one with a name behind a leading
  // blank. The first two hold no word, so the question is asked three times.
  platform_.set_input("\r\n   \n meas.dat extra\r\n");
  open(12, "");
  const std::string ask = std::string(kMissing) + "UNIT 12? ";
  EXPECT_EQ(platform_.output(1), ask + ask + ask);
  EXPECT_EQ(read_line(12, 1), "m");
  // The rest of the typed line stays for the next blank name.
  platform_.add_file("extra", "e\r\n");
  // The input is used up by now, so this open can succeed only with the word "extra" kept from the
  // earlier line.
  open(12, "");
  EXPECT_EQ(read_line(12, 1), "e");
  // The prompt reads standard input one byte at a time.
  for (const int request : platform_.read_requests(0)) EXPECT_EQ(request, 1);
}

// The tail is 81 characters long, a blank and 80 letters, one more than the limit. It is dropped
// as a whole and not cut, and the user is asked without the complaint about a missing name.
TEST_F(OpenUnitTest, LongCommandTailIsNotUsed) {
  platform_.set_command_tail(" " + std::string(80, 'a'));
  platform_.add_file("x", "x\r\n");
  platform_.set_input("x\r\n");
  open(7, "");
  EXPECT_EQ(platform_.output(1), "UNIT 7? ");
  EXPECT_EQ(read_line(7, 1), "x");
}

// One blank and 79 letters make exactly 80 characters, the longest tail that is still used.
TEST_F(OpenUnitTest, TailOfEightyCharactersIsUsed) {
  const std::string name(79, 'n');
  platform_.set_command_tail(" " + name);
  platform_.add_file(name, "y\r\n");
  open(7, "");
  EXPECT_EQ(platform_.output(1), "");
  EXPECT_EQ(read_line(7, 1), "y");
}

// Of the 88 characters typed, the first 80 form the name and "overflow" is dropped. The open would
// fail if any more were kept, because the file is stored under the 80-character name.
TEST_F(OpenUnitTest, TypedLineKeepsEightyCharacters) {
  const std::string name(80, 'k');
  platform_.add_file(name, "z\r\n");
  platform_.set_input(name + "overflow\r\n");
  open(7, "");
  EXPECT_EQ(read_line(7, 1), "z");
}

// End of input at the prompt has the same code as end of file in a READ, but the location names
// the open. The question appears once, so the asking loop must stop here and not repeat forever.
TEST_F(OpenUnitTest, EndOfInputAtThePrompt) {
  platform_.set_input("");
  const RunFailure failure = failure_of([&] { open(7, ""); });
  EXPECT_EQ(code_of(failure), 1298);
  EXPECT_EQ(status_of(failure), 3);
  EXPECT_EQ(failure.location.operation, static_cast<std::uint16_t>(RuntimeOp::open_unit));
  EXPECT_EQ(failure.location.unit, 7);
  EXPECT_EQ(platform_.output(1), std::string(kMissing) + "UNIT 7? ");
}

TEST_F(OpenUnitTest, TypedNameWithoutLineEndAtEndOfInput) {
  platform_.add_file("last.dat", "l\r\n");
  // A tail of separators alone holds no word, so it counts as used up and the question follows.
  platform_.set_command_tail(" ,");
  // End of input after some characters ends the line instead of failing; the failure is for a line
  // with nothing in it.
  platform_.set_input("last.dat");
  open(7, "");
  EXPECT_EQ(read_line(7, 1), "l");
  EXPECT_EQ(platform_.output(1), std::string(kMissing) + "UNIT 7? ");
}

// The prompt's line runs to its LF: a Ctrl-Z in it is an ordinary character,
// so the name holds a control character, and nothing of the line is left
// for the next read.
TEST_F(OpenUnitTest, CtrlZInTheTypedLineIsACharacter) {
  platform_.add_file("m.dat", "z\r\n");
  // The literal is split because a hex escape takes all hex digits that follow: "\x1a1" would be
  // read as one number.
  platform_.set_input(std::string("m.dat\x1a") + "1.1\n2.2\n");
  const RunFailure failure = failure_of([&] { open(7, ""); });
  EXPECT_EQ(code_of(failure), 1027);
  EXPECT_EQ(status_of(failure), 7);
  EXPECT_EQ(message(failure), std::string("File name error in file m.dat\x1a") + "1.1");
}

}  // namespace
}  // namespace nf
