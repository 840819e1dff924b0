// Records, carriage control, input lines and end of file, through the memory
// platform, byte for byte.
#include "textio/units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "services/failure.h"
#include "support/failure_numbers.h"
#include "support/memory_platform.h"
#include "support/unit_fixture.h"
#include "textio/format.h"

using nf::testing::code_of;
using nf::testing::status_of;

namespace nf {
namespace {

using UnitsTest = nf::testing::UnitFixture;

// Builds the text a read of the given width delivers, where a short line is filled with blanks:
// padded("ab", 6) is "ab" and four blanks. A longer text would be cut.
std::string padded(const std::string& text, int width) {
  std::string out = text;
  out.resize(static_cast<std::size_t>(width), ' ');
  return out;
}

// The first character of a console record is taken as carriage control and not shown. '+' gives
// CR, '0' adds a second LF, '1' sends the page sequence, and any other character, even a letter,
// gives CR LF. An empty record acts like a blank one.
TEST_F(UnitsTest, ConsoleRecordGetsLineAdvanceOfItsFirstCharacter) {
  struct Case {
    std::string record;
    std::string shown;
  };
  const Case cases[] = {
      {"+over", "\rover"},
      {"0after empty line", "\r\n\nafter empty line"},
      {"1new page", "\r\n\f\b \rnew page"},
      {" plain", "\r\nplain"},
      {"xletter", "\r\nletter"},
      {"", "\r\n"},
      {"+", "\r"},
  };
  for (const Case& c : cases) {
    // Replaces the platform for each record, since the output of earlier records would otherwise
    // stand in front of the one compared.
    platform_ = MemoryPlatform();
    start_io(run_);
    open(6, "con");
    write_record(6, c.record);
    EXPECT_EQ(platform_.output(1), c.shown) << "record \"" << c.record << "\"";
    // Nothing more is written until the next record or the end of the run.
    close_all_units(run_);
    // Two line ends follow at the end of the run: the first closes the record on unit 6, the
    // second belongs to the layer's own console output.
    EXPECT_EQ(platform_.output(1), c.shown + "\r\n\r\n");
  }
  platform_ = MemoryPlatform();
  start_io(run_);
}

// The unit connected to "con" follows the terminal to handle 0, while the layer's own output stays
// on handle 1. The two line ends of the end of the run therefore appear on different handles.
TEST_F(UnitsTest, ConsoleOutputGoesToHandleZeroOnATerminal) {
  platform_.console_is_terminal = true;
  open(6, "con");
  write_record(6, " hello");
  EXPECT_EQ(platform_.output(0), "\r\nhello");
  EXPECT_EQ(platform_.output(1), "");
  close_all_units(run_);
  EXPECT_EQ(platform_.output(0), "\r\nhello\r\n");
  EXPECT_EQ(platform_.output(1), "\r\n");  // the layer's own console output
}

// A record goes out in pieces of 128 characters, and the control character counts in the first. So
// the first write holds CR LF and characters 1 to 127, the second the other 72 with no line
// advance of its own.
TEST_F(UnitsTest, LongRecordIsWrittenInPiecesWithOneLineAdvance) {
  std::string record;
  for (int i = 0; i < 200; ++i) record += static_cast<char>('A' + i % 26);
  open(6, "con");
  write_record(6, record);
  const std::vector<std::string> writes = platform_.write_calls(1);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], "\r\n" + record.substr(1, 127));
  EXPECT_EQ(writes[1], record.substr(128));
}

// The border case: a record that just fills one piece must not be followed by a second, empty
// write.
TEST_F(UnitsTest, RecordOfExactly128CharactersIsOnePiece) {
  const std::string record(128, 'z');
  open(6, "con");
  write_record(6, record);
  const std::vector<std::string> writes = platform_.write_calls(1);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], "\r\n" + record.substr(1));
}

TEST_F(UnitsTest, CursorStaysBehindAPromptWhileTheAnswerIsRead) {
  platform_.set_input("meas.dat\r\n");
  open(6, "con");
  open(5, "con");
  // The first blank is the control character and the second is shown, which is why the output has
  // one blank in front of "enter".
  write_record(6, "  enter file name : _");
  EXPECT_EQ(platform_.output(1), "\r\n enter file name : _");
  EXPECT_EQ(read_line(5, 12), padded("meas.dat", 12));
  // Reading the answer writes nothing. The line advance comes from the next record, so the answer
  // is typed right behind the prompt.
  EXPECT_EQ(platform_.output(1), "\r\n enter file name : _");
  write_record(6, " next");
  EXPECT_EQ(platform_.output(1), "\r\n enter file name : _\r\nnext");
}

// The records of one statement each get their own line advance. The empty one in the middle gives
// a bare CR LF, which shows as a blank line.
TEST_F(UnitsTest, RecordBreaksInsideOneStatement) {
  open(6, "con");
  write_records(6, {" one", "", " three"});
  EXPECT_EQ(platform_.output(1), "\r\none\r\n\r\nthree");
}

// Unit 0 has a state of its own that the other console units lack. While it is fresh, a blank
// writes no line advance and "0" writes one LF instead of two; the end of a WRITE switches to the
// ordinary rules and a READ switches back.
TEST_F(UnitsTest, UnitZeroKeepsItsOwnLineState) {
  // Fresh: a blank gives no line advance, "0" a single CR LF, and the first
  // character is still not shown.
  write_record(0, "     a main diag. ele. = 0");
  EXPECT_EQ(platform_.output(1), "    a main diag. ele. = 0");
  // After a WRITE on unit 0 ended, the ordinary carriage control applies.
  write_record(0, " second");
  write_record(0, "0third");
  EXPECT_EQ(platform_.output(1), "    a main diag. ele. = 0\r\nsecond\r\n\nthird");
  // A READ on unit 0 ends the line first and makes the state fresh again.
  platform_.set_input("typed\r\n");
  EXPECT_EQ(read_line(0, 5), "typed");
  EXPECT_EQ(platform_.output(1), "    a main diag. ele. = 0\r\nsecond\r\n\nthird\r\n");
  // Fresh again after the READ, so "0" gives CR LF. The CR LF before it in the expected text was
  // written by the READ. The next record follows the ordinary rules, and its '+' gives a lone CR.
  write_record(0, "0zero");
  write_record(0, "+plus");
  EXPECT_EQ(platform_.output(1),
            "    a main diag. ele. = 0\r\nsecond\r\n\nthird\r\n\r\nzero\rplus");
}

TEST_F(UnitsTest, FormattedStatementsRunThroughTheFormat) {
  platform_.set_input("abc\r\n");
  open(5, "con");
  open(6, "con");
  // The slash in the format ends a record, so each part has its own control blank and its own CR
  // LF.
  const char two_records[] = "(' one'/' two')";
  // The size is reduced by one to leave out the zero byte that ends the literal; the format is
  // passed by length.
  begin_formatted(run_, 6, Direction::write, two_records, sizeof two_records - 1);
  end_formatted(run_);
  EXPECT_EQ(platform_.output(1), "\r\none\r\ntwo");
  const char text_format[] = "(a)";
  char text[4];
  begin_formatted(run_, 5, Direction::read, text_format, sizeof text_format - 1);
  // The line has three characters and the item four, so the last is filled with a blank.
  text_item(run_, text, 4);
  end_formatted(run_);
  EXPECT_EQ(std::string(text, 4), "abc ");
  // The end of a formatted WRITE on unit 0 leaves its line after-write.
  const char solver[] = "('     a main diag. ele. = 0')";
  const char again[] = "(' again')";
  // Unit 0 is still fresh although unit 6 has written, so its text follows "two" directly. The
  // state belongs to the unit and not to the handle they share.
  begin_formatted(run_, 0, Direction::write, solver, sizeof solver - 1);
  end_formatted(run_);
  begin_formatted(run_, 0, Direction::write, again, sizeof again - 1);
  end_formatted(run_);
  EXPECT_EQ(platform_.output(1), "\r\none\r\ntwo    a main diag. ele. = 0\r\nagain");
}

// The fresh state ends with the statement and not with the record. So " a" and " b" join to "ab",
// 'x' gives CR LF as a non-blank does even when fresh, and " d" in the next statement gets the
// ordinary CR LF.
TEST_F(UnitsTest, UnitZeroStaysFreshWithinItsFirstStatement) {
  write_records(0, {" a", " b", "xc"});
  write_record(0, " d");
  EXPECT_EQ(platform_.output(1), "ab\r\nc\r\nd");
}

// A READ ends the line of unit 0 only if an earlier WRITE left one open. Here there is none, so no
// stray line end appears.
TEST_F(UnitsTest, UnitZeroReadWithoutEarlierWriteWritesNothing) {
  platform_.set_input("x\r\n");
  EXPECT_EQ(read_line(0, 1), "x");
  EXPECT_EQ(platform_.output(1), "");
}

TEST_F(UnitsTest, EndOfRunEndsEveryWritingConsoleLineOnce) {
  open(5, "con");
  open(6, "con");
  write_record(6, " last");
  close_all_units(run_);
  // unit 6, then the layer's own console output; unit 5 reads and gets nothing.
  EXPECT_EQ(platform_.output(1), "\r\nlast\r\n\r\n");
  // A second call finds nothing left to end, so calling it again after an orderly end adds no
  // output.
  close_all_units(run_);
  EXPECT_EQ(platform_.output(1), "\r\nlast\r\n\r\n");
}

// The failure leaves a prompt standing in an unfinished line. Ending the units must still complete
// that line and must not depend on the failed unit 7.
TEST_F(UnitsTest, EndOfRunEndsTheLinesAlsoAfterAFailure) {
  open(6, "con");
  write_record(6, " enter file name : _");
  const RunFailure failure = failure_of([&] { open(7, "meas.dat"); });
  EXPECT_EQ(code_of(failure), 1032);
  close_all_units(run_);
  EXPECT_EQ(platform_.output(1), "\r\nenter file name : _\r\n\r\n");
  EXPECT_EQ(platform_.open_handle_count(), 0);
}

// A line end on closing is owed only after a record was written. Once close_unit has written it,
// the end of the run does not repeat it for that unit.
TEST_F(UnitsTest, DisconnectingAConsoleEndsItsLastRecord) {
  open(6, "con");
  close_unit(run_, 6);  // never wrote a record: nothing
  EXPECT_EQ(platform_.output(1), "");
  open(6, "con");
  write_record(6, " a");
  close_unit(run_, 6);
  EXPECT_EQ(platform_.output(1), "\r\na\r\n");
  close_all_units(run_);
  // Only the layer's own console output is left to end.
  EXPECT_EQ(platform_.output(1), "\r\na\r\n\r\n");
}

TEST_F(UnitsTest, FileRecordsAreWrittenUnchangedThroughBlocks) {
  // The old content is longer than what the test writes, so leftover '#' characters would show if
  // the file were not cut at the end.
  platform_.add_file("out.txt", std::string(2000, '#'));
  open(8, "out.txt");
  const std::string long_record(300, 'L');
  // A file gets no carriage control: '+' and '1' stay in the text, and CR LF follows the record.
  // An empty record is stored as one blank. The four records take 8 + 3 + 302 + 4 = 317 bytes,
  // less than a block.
  write_records(8, {"+first", "", long_record, "1x"});
  // Nothing reaches the file before a block is full.
  EXPECT_EQ(platform_.write_calls(5).size(), 0u);
  // These 202 bytes bring the total to 519. That fills one block of 512, leaves 7 bytes for
  // closing to write, and is followed by the zero-byte write that cuts the file.
  write_record(8, std::string(200, 'M'));
  close_unit(run_, 8);
  const std::string expected =
      "+first\r\n \r\n" + long_record + "\r\n1x\r\n" + std::string(200, 'M') + "\r\n";
  EXPECT_EQ(platform_.file_contents("out.txt"), expected);  // cut behind the last record
  const std::vector<std::string> writes = platform_.write_calls(5);
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].size(), 512u);
  EXPECT_EQ(writes[1].size(), expected.size() - 512);
  EXPECT_EQ(writes[2].size(), 0u);  // the cut
  EXPECT_EQ(platform_.output(1), "");
  EXPECT_EQ(platform_.open_handle_count(), 0);
}

// One input file with the lines it should give. After the last of them the test expects end of
// file, so an empty list means that the first read already fails.
struct LineCase {
  const char* name;
  std::string data;
  std::vector<std::string> lines;  // as read with width 6
};

// LF ends a line, and one CR directly in front of it is dropped; any other CR is data, as in
// "a\rb" or the last "c\r". Ctrl-Z ends the file even when bytes follow, but text in front of it
// still counts as a line.
TEST_F(UnitsTest, FileLinesAndTheirEnds) {
  // The literals with Ctrl-Z are split so that the letters c and d behind it are not taken as hex
  // digits of the escape.
  const LineCase cases[] = {
      {"CR LF", "ab\r\ncd\r\n", {"ab", "cd"}},
      {"LF", "ab\ncd\n", {"ab", "cd"}},
      {"no line end at the end", "ab\r\ncd", {"ab", "cd"}},
      {"lone CR", "a\rb\r\nc\r", {"a\rb", "c\r"}},
      {"CR CR LF", "a\r\r\n", {"a\r"}},
      {"empty lines", "\r\n\n\r\nx\r\n", {"", "", "", "x"}},
      {"Ctrl-Z after data",
       "ab\x1a"
       "cd\r\n",
       {"ab"}},
      {"Ctrl-Z at line start",
       "ab\r\n\x1a"
       "cd\r\n",
       {"ab"}},
      {"Ctrl-Z only", "\x1a", {}},
      {"empty file", "", {}},
  };
  for (const LineCase& c : cases) {
    platform_ = MemoryPlatform();
    start_io(run_);
    platform_.add_file("data.txt", c.data);
    open(7, "data.txt");
    for (const std::string& line : c.lines) {
      EXPECT_EQ(read_line(7, 6), padded(line, 6)) << c.name;
    }
    const RunFailure end = failure_of([&] { read_line(7, 6); });
    EXPECT_EQ(code_of(end), 1298) << c.name;
    EXPECT_EQ(status_of(end), 3) << c.name;
    // The second read past the end has another code, 1255, because the file is already known to be
    // at its end. The first reports 1298.
    const RunFailure after = failure_of([&] { read_line(7, 6); });
    EXPECT_EQ(code_of(after), 1255) << c.name;
    EXPECT_EQ(status_of(after), 3) << c.name;
    close_all_units(run_);
  }
  platform_ = MemoryPlatform();
  start_io(run_);
}

TEST_F(UnitsTest, LineEndSplitAcrossBlocksIsOneLineEnd) {
  // 511 letters and the CR fill the first block exactly, so the LF is the first byte of the
  // second. The reader must hold the CR back until it has seen what follows.
  const std::string first(511, 'a');
  platform_.add_file("big.txt", first + "\r\nsecond\r\n");
  open(7, "big.txt");
  EXPECT_EQ(read_line(7, 520), padded(first, 520));
  EXPECT_EQ(read_line(7, 8), padded("second", 8));
  for (const int request : platform_.read_requests(5)) EXPECT_EQ(request, 512);
  // The 521 bytes need two requests. No third is made, because both lines are complete and nothing
  // asks for more.
  EXPECT_EQ(platform_.read_requests(5).size(), 2u);
}

// A line of 1500 characters reaches into a third block, so no single buffer holds it whole.
// Reading "z" afterwards shows that the position is right behind the line end.
TEST_F(UnitsTest, LongLineAcrossSeveralBlocks) {
  std::string line;
  for (int i = 0; i < 1500; ++i) line += static_cast<char>('a' + i % 26);
  platform_.add_file("long.txt", line + "\r\nz\r\n");
  open(7, "long.txt");
  EXPECT_EQ(read_line(7, 1500), line);
  EXPECT_EQ(read_line(7, 1), "z");
}

TEST_F(UnitsTest, LineEndedAndTheRestOfTheLineIsSkipped) {
  platform_.add_file("d.txt", "abcdef\r\nxy\r\n");
  open(7, "d.txt");
  begin_statement(run_, 7, Direction::read);
  char part[3];
  get_chars(run_, part, 3);
  EXPECT_EQ(std::string(part, 3), "abc");
  EXPECT_FALSE(line_ended(run_));
  end_statement(run_);  // skips "def"
  begin_statement(run_, 7, Direction::read);
  char rest[4];
  get_chars(run_, rest, 2);
  // Both characters are taken, but the end is not yet known: it counts as reached once a read has
  // asked for more than the line holds. The next two characters come as blanks and set it.
  EXPECT_FALSE(line_ended(run_));
  get_chars(run_, rest + 2, 2);
  EXPECT_TRUE(line_ended(run_));
  EXPECT_EQ(std::string(rest, 4), "xy  ");
  end_statement(run_);
}

// The console is asked for single bytes so that nothing behind the LF is taken in advance, while
// files are read in blocks of 512.
TEST_F(UnitsTest, ConsoleIsReadOneBytePerCall) {
  platform_.set_input("12 34\r\n");
  open(5, "con");
  EXPECT_EQ(read_line(5, 5), "12 34");
  const std::vector<int> requests = platform_.read_requests(0);
  ASSERT_EQ(requests.size(), 7u);  // five characters, CR, LF
  for (const int request : requests) EXPECT_EQ(request, 1);
}

TEST_F(UnitsTest, EndOfFileInsideAStatementNamesTheUnitAndLine) {
  platform_.add_file("meas.dat", "1 2 3\r\n");
  open(7, "meas.dat");
  EXPECT_EQ(read_line(7, 5), "1 2 3");
  // The failure carries the unit's name, operation and line. The count is 2 because the failed
  // statement had already begun the second line.
  const RunFailure failure = failure_of([&] { read_line(7, 5); });
  EXPECT_EQ(message(failure), "Operation error in file meas.dat");
  EXPECT_EQ(code_of(failure), 1298);
  EXPECT_EQ(status_of(failure), 3);
  EXPECT_EQ(failure.location.operation, static_cast<std::uint16_t>(RuntimeOp::formatted_read));
  EXPECT_EQ(failure.location.unit, 7);
  EXPECT_EQ(failure.location.line, 2);  // the second line was being read
  // The failure comes when the statement begins, before any character is asked for, and names the
  // operation of this statement and not the earlier one.
  const RunFailure after = failure_of([&] { begin_free_statement(run_, 7); });
  EXPECT_EQ(code_of(after), 1255);
  EXPECT_EQ(after.location.operation, static_cast<std::uint16_t>(RuntimeOp::free_input));
}

// Unlike a file, the console does not stay at its end: each end is reported once with 1298, and
// the next read goes on with the input that follows. Code 1255 does not occur here.
TEST_F(UnitsTest, ConsoleReadsOnAfterEndOfFile) {
  platform_.set_input("");
  open(5, "con");
  const RunFailure first = failure_of([&] { read_line(5, 3); });
  EXPECT_EQ(code_of(first), 1298);
  EXPECT_EQ(message(first), "Operation error in file con");
  platform_.set_input(
      "\x1a"
      "abc\r\n");
  // The Ctrl-Z is consumed with the failure, otherwise the next read would meet it again and "abc"
  // would be out of reach.
  const RunFailure ctrl_z = failure_of([&] { read_line(5, 3); });
  EXPECT_EQ(code_of(ctrl_z), 1298);
  EXPECT_EQ(read_line(5, 3), "abc");
  // Ctrl-Z after data: the line, then end of file, then reading on.
  platform_.set_input(
      "de\x1a"
      "fg\r\n");
  EXPECT_EQ(read_line(5, 3), "de ");
  EXPECT_EQ(code_of(failure_of([&] { read_line(5, 3); })), 1298);
  EXPECT_EQ(read_line(5, 3), "fg ");
}

// A console connection that has written does not turn to reading; the read fails with the end of
// file code. A file does allow the change from reading to writing, as a later test shows.
TEST_F(UnitsTest, ReadOnAConnectionThatWasWritingFailsAsAtEndOfFile) {
  open(6, "con");
  write_record(6, " x");
  const RunFailure failure = failure_of([&] { read_line(6, 1); });
  EXPECT_EQ(code_of(failure), 1298);
  EXPECT_EQ(status_of(failure), 3);
}

// A platform error gives code 1030 plus its number, for example 31 gives 1061. A short write has
// no error number, so the layer must compare the count itself and report a full device with code
// 1028.
TEST_F(UnitsTest, FailedAndShortWrites) {
  struct Case {
    bool shorten;
    int error;
    std::uint16_t code;
    std::uint16_t status;
    std::string text;
  };
  const Case cases[] = {
      {false, 5, 1035, 11, "Protected file error in file con"},
      {false, 6, 1036, 4, "File system error in file con"},
      {false, 15, 1045, 9, "Unknown device error in file con"},
      {false, 31, 1061, 4, "File system error in file con"},
      {true, 0, 1028, 8, "Device full error in file con"},
  };
  for (const Case& c : cases) {
    platform_ = MemoryPlatform();
    start_io(run_);
    open(6, "con");
    if (c.shorten) {
      platform_.short_writes(0);
    } else {
      platform_.fail_writes(0, c.error);
    }
    const RunFailure failure = failure_of([&] { write_record(6, " text"); });
    EXPECT_EQ(code_of(failure), c.code);
    EXPECT_EQ(status_of(failure), c.status);
    EXPECT_EQ(message(failure), c.text);
    EXPECT_EQ(failure.location.operation, static_cast<std::uint16_t>(RuntimeOp::formatted_write));
    // The end of the run must also get through after a write has failed, so that the next case can
    // start.
    close_all_units(run_);
  }
  platform_ = MemoryPlatform();
  start_io(run_);
}

TEST_F(UnitsTest, FailedFileRead) {
  platform_.add_file("f.dat", "1\r\n");
  open(7, "f.dat");
  // Set after the open, so that connecting succeeds and the failure arises in the first block
  // read. Error 6 gives code 1036, as it does for writes.
  platform_.fail_reads(5, 6);
  const RunFailure failure = failure_of([&] { read_line(7, 1); });
  EXPECT_EQ(code_of(failure), 1036);
  EXPECT_EQ(status_of(failure), 4);
  EXPECT_EQ(message(failure), "File system error in file f.dat");
}

// The first read takes the whole 17-byte file into the buffer, but the statement used 5 bytes.
// Closing moves the position back by the other 12, and it must not cut the file as it does after
// writing.
TEST_F(UnitsTest, ClosingAReadFileGivesBackUnreadInput) {
  platform_.add_file("f.dat", "one\r\ntwo\r\nthree\r\n");
  open(7, "f.dat");
  EXPECT_EQ(read_line(7, 3), "one");
  close_unit(run_, 7);
  ASSERT_EQ(platform_.seeks().size(), 1u);
  EXPECT_EQ(platform_.seeks()[0], -12);  // "two\r\nthree\r\n" was buffered but not read
  EXPECT_EQ(platform_.open_handle_count(), 0);
  EXPECT_EQ(platform_.file_contents("f.dat"), "one\r\ntwo\r\nthree\r\n");
}

// The buffered second line must be given back before writing starts. The new record then begins at
// byte 5, right behind "one" and its line end, instead of behind the whole file.
TEST_F(UnitsTest, WritingAfterReadingAFileContinuesBehindTheReadLine) {
  platform_.add_file("f.dat", "one\r\ntwo\r\n");
  open(7, "f.dat");
  EXPECT_EQ(read_line(7, 3), "one");
  write_record(7, "new");
  close_unit(run_, 7);
  EXPECT_EQ(platform_.file_contents("f.dat"), "one\r\nnew\r\n");
}

TEST_F(UnitsTest, NoRoomForAnotherConnection) {
  // Unit 0 holds two of the sixteen connections.
  for (int unit = 1; unit <= 14; ++unit) open(unit, "con");
  const RunFailure failure = failure_of([&] { open(15, "con"); });
  EXPECT_EQ(code_of(failure), 1268);
  EXPECT_EQ(status_of(failure), 0);
  EXPECT_EQ(message(failure), "Operation error in runtime");
  // Reconnecting a unit reuses its connection.
  open(14, "con");
}

// With no connection there is no file to name, so the message falls back to "runtime", and the
// status is 0.
TEST_F(UnitsTest, StatementOnAUnitNotConnected) {
  const RunFailure failure = failure_of([&] { begin_statement(run_, 9, Direction::write); });
  EXPECT_EQ(status_of(failure), 0);
  EXPECT_EQ(message(failure), "Operation error in runtime");
}

TEST_F(UnitsTest, FailureOnTheCurrentUnitStoresAndReports) {
  platform_.add_file("m.dat", "abc\r\ndef\r\n");
  open(7, "m.dat");
  EXPECT_EQ(read_line(7, 3), "abc");
  begin_free_statement(run_, 7);
  char c = 0;
  get_chars(run_, &c, 1);
  // The caller passes the code and the class separately. They come back as 1236 and as status 14,
  // and the class also selects the words "Data format error".
  const RunFailure failure = failure_of(
      [&] { fail_on_current_unit(run_, FailureCode::not_a_number, FailureClass::data_format); });
  EXPECT_EQ(message(failure), "Data format error in file m.dat");
  EXPECT_EQ(code_of(failure), 1236);
  EXPECT_EQ(status_of(failure), 14);
  EXPECT_EQ(failure.location.operation, static_cast<std::uint16_t>(RuntimeOp::free_input));
  EXPECT_EQ(failure.location.line, 2);
}

}  // namespace
}  // namespace nf
