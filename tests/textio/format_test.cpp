// Formatted statements through the real I/O layer: the interpreter's walk
// over the format, record breaks, reversion, A input, and the failures of
// malformed formats and mismatched items.
#include "textio/format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "services/failure.h"
#include "support/failure_numbers.h"
#include "support/memory_platform.h"
#include "textio/units.h"

using nf::testing::code_of;
using nf::testing::status_of;

namespace {

// Hands the float over bit for bit, with no conversion or rounding on the way. A literal such as
// 0.9995f therefore reaches the formatter as the nearest float, a little below the decimal written
// here, and the field tables below depend on that.
nf::Real real(float value) {
  return nf::Real::from_bits(std::bit_cast<std::uint32_t>(value));
}

// An item of a WRITE statement.
struct Item {
  // Selects which of the three value fields write() reads; the other two just hold fillers.
  enum Kind { real_value, integer_value, text_value } kind = real_value;
  float r = 0;
  std::int32_t i = 0;
  // Borrowed, not copied: the pointer must stay valid until write() has run. The tables here use
  // string literals, which live as long as the program.
  const char* text = "";
};
Item real_item(float value) {
  return Item{Item::real_value, value, 0, ""};
}
Item I(std::int32_t value) {
  return Item{Item::integer_value, 0, value, ""};
}
Item T(const char* text) {
  return Item{Item::text_value, 0, 0, text};
}

// Runs statements against a platform held in memory. connect() gives a fresh console and file,
// write() and read() each carry out one whole statement, and console() shows what arrived. A test
// with several cases calls connect() before each one so that its output is compared alone.
class FormatStatement : public testing::Test {
 protected:
  void SetUp() override { connect(""); }

  // Assigns over mem_ in place instead of building a new object, because run was constructed on it
  // and goes on using it. The assignment also drops earlier console output and file contents.
  // Input and file are put in place first, then the I/O layer is started, and last the units are
  // opened on it.
  void connect(std::string console_input) {
    mem_ = nf::MemoryPlatform{};
    mem_.set_input(std::move(console_input));
    mem_.add_file("out.txt", "");
    nf::start_io(run);
    nf::open_unit(run, 6, "con", 3);
    nf::open_unit(run, 5, "con", 3);
  }

  // Carries out one WRITE as begin, one call per item, end. The length is passed along with the
  // text, so blanks and quotes in the format count like any other character. A failure leaves by
  // exception and skips the remaining calls, including end_formatted, so a caller that goes on
  // afterwards must start the I/O layer again.
  void write(int unit, const std::string& format, const std::vector<Item>& items) {
    nf::begin_formatted(run, unit, nf::Direction::write, format.data(),
                        static_cast<int>(format.size()));
    for (const Item& item : items) {
      // The call follows the kind of the item and ignores the format. An integer under F5.2 is
      // thus passed on as an integer, and finding the mismatch is left to the I/O layer.
      switch (item.kind) {
        case Item::real_value:
          nf::write_real_item(run, real(item.r));
          break;
        case Item::integer_value:
          nf::write_integer_item(run, item.i);
          break;
        case Item::text_value: {
          // text_item also serves READ, where it stores into the buffer, so it wants writable
          // characters. The copy provides them, as a string literal must not be handed over for
          // writing.
          std::string text = item.text;
          nf::text_item(run, text.data(), static_cast<int>(text.size()));
          break;
        }
      }
    }
    nf::end_formatted(run);
  }

  // A READ statement on unit 5 with one character item per length.
  std::vector<std::string> read(const std::string& format, std::vector<int> lengths) {
    std::vector<std::string> items;
    nf::begin_formatted(run, 5, nf::Direction::read, format.data(),
                        static_cast<int>(format.size()));
    for (const int length : lengths) {
      // Filled with '#' so that a position the READ leaves alone shows up in the comparison. With
      // blanks as filler, missing blank padding after a short line would go unnoticed.
      std::string item(static_cast<std::size_t>(length), '#');
      nf::text_item(run, item.data(), length);
      items.push_back(item);
    }
    nf::end_formatted(run);
    return items;
  }

  // Holds everything written since the last connect(), not just the latest statement.
  std::string console() const { return mem_.output(1); }

  // Must be declared before run: members are constructed in order of declaration, and run is built
  // on this object.
  nf::MemoryPlatform mem_;
  nf::Run run{mem_};
};

// Writes the same row to both kinds of unit. The widths add up to 4+5+2+7+4+5 = 27 characters. The
// console gets a line break in front and the last 26 of them, while the file gets all 27 with the
// line break behind.
TEST_F(FormatStatement, MeasurementRowOnConsoleAndInFile) {
  const std::string format = "(4X,F5.3,2X,F7.2,4X,F5.2)";
  const std::string record =
      "    "
      " .500"
      "  "
      "  30.00"
      "    "
      " 2.10";
  write(6, format, {real_item(0.5f), real_item(30.0f), real_item(2.1f)});
  // On the console the record's first blank is carriage control.
  EXPECT_EQ(console(), "\r\n" + record.substr(1));

  nf::open_unit(run, 7, "out.txt", 7);
  write(7, format, {real_item(0.5f), real_item(30.0f), real_item(2.1f)});
  nf::close_unit(run, 7);
  EXPECT_EQ(mem_.file_contents("out.txt"), record + "\r\n");
}

// Checks the exact characters of single fields, among them the rounding and the overflow to
// asterisks.
TEST_F(FormatStatement, FieldTablesThroughStatements) {
  struct Case {
    const char* element;
    Item item;
    const char* field;
  };
  // Rounding works on the stored float: 2.675f lies just below 2.675 and gives 2.67, 0.995f lies
  // just above 0.995 and gives 1.00, and 0.125f is an exact tie that goes up to .13. The zero
  // before the point is dropped, so -0.5 fits F5.3 as -.500, while -1.0 would need the six
  // characters of -1.000 and fills the field with asterisks. A negative value that rounds to zero
  // loses its sign, as -0.004 shows.
  const Case cases[] = {
      {"F5.3", real_item(0.5f), " .500"},
      {"F5.3", real_item(1.0f), "1.000"},
      {"F5.3", real_item(0.9995f), " .999"},
      {"F5.3", real_item(10.0f), "*****"},
      {"F5.3", real_item(-0.5f), "-.500"},
      {"F5.3", real_item(-1.0f), "*****"},
      {"F6.2", real_item(0.0f), "   .00"},
      {"F6.2", real_item(-0.25f), "  -.25"},
      {"F6.2", real_item(0.125f), "   .13"},
      {"F6.2", real_item(-0.004f), "   .00"},
      {"F6.2", real_item(0.995f), "  1.00"},
      {"F6.2", real_item(99.995f), "100.00"},
      {"F6.2", real_item(1234.5f), "******"},
      {"F5.2", real_item(2.675f), " 2.67"},
      {"F7.2", real_item(123.456f), " 123.46"},
      {"F7.2", real_item(-359.99f), "-359.99"},
      {"F8.4", real_item(0.00004f), "   .0000"},
      {"F5.3", real_item(0.05f), " .050"},
      {"F9.3", real_item(12345.67f), "12345.670"},
      {"I1", I(3), "3"},
      {"I1", I(0), "0"},
      {"I1", I(-3), "*"},
      {"I1", I(12), "*"},
  };
  for (const Case& c : cases) {
    connect("");
    // The first bar is used up as carriage control and does not appear on the console. The second
    // marks the end of the field, so a field that is too short or too long is noticed. For F5.3
    // the format becomes ('|',F5.3,'|').
    write(6, std::string("('|',") + c.element + ",'|')", {c.item});
    EXPECT_EQ(console(), std::string("\r\n") + c.field + "|") << c.element << " " << c.item.r;
  }
}

// Follows the walk over the format where items and elements do not pair up one to one: repeats,
// groups, unused elements and items left over at the closing parenthesis.
TEST_F(FormatStatement, InterpreterWalk) {
  struct Case {
    const char* what;
    const char* format;
    std::vector<Item> items;
    const char* console;  // bytes on the console, carriage control included
  };
  // Reversion with five items under (' h',F4.1,2(' g',F4.1)): h takes 1.0 and the group, run
  // twice, takes 2.0 and 3.0. Two items are left at the end of the format, so a new record begins
  // and the walk resumes at the group with its count of 2, taking 4.0 and 5.0. The h part is not
  // repeated, and the blank before the first g of the new record becomes its carriage control.
  // With no items left, the walk instead stops at the next data element, even inside a repeat:
  // 3F5.1 with one item never reaches ' end'.
  const Case cases[] = {
      {"fewer items than data elements: the literal before the first unused one is written",
       "(' a=',F5.2,' b=',F5.2,' c')",
       {real_item(1.5f)},
       "\r\na= 1.50 b="},
      {"literal after the last element",
       "('  enter NFcir >',F6.2,'(db)=_')",
       {real_item(3.0f)},
       "\r\n enter NFcir >  3.00(db)=_"},
      {"trailing record break: an empty record", "(' ab'/)", {}, "\r\nab\r\n"},
      {"breaks around a literal", "(/'  noise'/)", {}, "\r\n\r\n noise\r\n"},
      {"two breaks at the end", "(' x'//)", {}, "\r\nx\r\n\r\n"},
      {"doubled apostrophe", "(' it''s')", {}, "\r\nit's"},
      {"lower case, blanks everywhere outside literals",
       "   ( ' v=' , f 1 0 . 2 , 1 x, i 2 )",
       {real_item(-2.5f), I(7)},
       "\r\nv=     -2.50  7"},
      {"X alone is one blank", "(' a',X,'b')", {}, "\r\na b"},
      {"repeat count of a data element",
       "(' ',2F5.1,' end')",
       {real_item(1), real_item(2)},
       "\r\n  1.0  2.0 end"},
      {"pending repeat stops the finish", "(' ',3F5.1,' end')", {real_item(1)}, "\r\n  1.0"},
      {"inner group with a repeat count",
       "(' ',2(F4.1,'|'),' e')",
       {real_item(1), real_item(2)},
       "\r\n 1.0| 2.0| e"},
      {"literal-only group in the finish", "(2(' ab'))", {}, "\r\nab ab"},
      {"no item: stops at the first data element", "(F5.2,' x')", {}, "\r\n"},
      {"reversion to the start of the format",
       "(' v',F4.1)",
       {real_item(1), real_item(2), real_item(3)},
       "\r\nv 1.0\r\nv 2.0\r\nv 3.0"},
      {"reversion to the last level-2 group",
       "(' h',F4.1,2(' g',F4.1))",
       {real_item(1), real_item(2), real_item(3), real_item(4), real_item(5)},
       "\r\nh 1.0 g 2.0 g 3.0\r\ng 4.0 g 5.0"},
      {"eight levels", "((((((((' deep'))))))))", {}, "\r\ndeep"},
      {"A on output, narrower and wider than the item",
       "(' ',A2,'|',A5,'|',A)",
       {T("abc"), T("abc"), T("xyz")},
       "\r\nab|  abc|xyz"},
      {"record longer than the format text runs on",
       "(' ',F9.3,F9.3)",
       {real_item(12345.67f), real_item(-0.0625f)},
       "\r\n12345.670    -.063"},
  };
  for (const Case& c : cases) {
    connect("");
    write(6, c.format, c.items);
    EXPECT_EQ(console(), c.console) << c.what << ": " << c.format;
  }
}

TEST_F(FormatStatement, LongLiteralsAndLongRunsOfBlanks) {
  // At 150 characters the literal overfills the record buffer by itself, without the field and the
  // 'x' after it.
  const std::string text(150, 'q');
  // The 300 blanks stand outside the literals and must add nothing to the record. They make the
  // format text much longer than the record it produces.
  const std::string format = "(   '" + text + "'" + std::string(300, ' ') + ", F5.2 ,'x')";
  write(6, format, {real_item(1.25f)});
  // The record is longer than the 128-character buffer: written in two
  // pieces, only the first with carriage control.
  EXPECT_EQ(console(), "\r\n" + text.substr(1) + " 1.25x");
}

TEST_F(FormatStatement, TextInputTakesTheLineAsItStands) {
  struct Case {
    const char* format;
    const char* line;
    // Length of the character item; an A without a width takes this as its width.
    int length;
    const char* item;
  };
  const Case cases[] = {
      {"(a)", "abcde", 12, "abcde       "},                   // short line: blanks after
      {"(a)", "abcdefghijklmnopqrst", 12, "abcdefghijkl"},    // long line: its first 12
      {"(a)", " lead in", 12, " lead in    "},                // a leading blank is kept
      {"(a)", "", 12, "            "},                        // empty line: all blanks
      {"(A5)", "abcdefgh", 12, "abcde       "},               // width below the length
      {"(a15)", "abcdefghijklmnopqrst", 12, "defghijklmno"},  // width above: the last 12
      {"(2X,A)", "abcdefgh", 4, "cdef"},                      // X skips input
  };
  for (const Case& c : cases) {
    // The second line tells whether the first READ consumed exactly one line. If part of the first
    // line were left over, the second READ would return that in place of "next".
    connect(std::string(c.line) + "\r\nnext\r\n");
    EXPECT_EQ(read(c.format, {c.length}), std::vector<std::string>{c.item})
        << c.format << " " << c.line;
    // The rest of the line was discarded: the next READ takes the next line.
    EXPECT_EQ(read("(a)", {4}), std::vector<std::string>{"next"}) << c.format << " " << c.line;
  }
}

TEST_F(FormatStatement, RecordBreakOnInputSkipsTheRestOfTheLine) {
  connect("first line\r\nsecond\r\nthird\r\n");
  // The slash drops "st line" and moves on to the second line, and the end of the statement drops
  // "ond". The READ after it therefore starts at "third".
  EXPECT_EQ(read("(A3/A3)", {3, 3}), (std::vector<std::string>{"fir", "sec"}));
  EXPECT_EQ(read("(a)", {5}), std::vector<std::string>{"third"});
}

struct FailureCase {
  const char* format;
  std::vector<Item> items;
  std::uint16_t code;
};

TEST_F(FormatStatement, MalformedFormatsFailWithTheirCodes) {
  // Grouped by code: 1200 no opening parenthesis, 1201 a zero count, 1202 a zero or missing width,
  // 1203 an F without its decimals, 1205 a count before something that cannot be repeated, 1206
  // more than eight levels, 1207 an element that is not accepted, 1208 text that ends too early,
  // 1209 an item but no data element to take it, 1210 a number too large for its place. For 1209,
  // going back to the start of the format would never find an element, so the statement has to
  // fail instead of looping.
  const FailureCase cases[] = {
      {"F5.2)", {real_item(1)}, 1200},
      {"", {}, 1200},
      {"   ", {}, 1200},
      {"x(F5.2)", {real_item(1)}, 1200},
      {"(0F5.2)", {real_item(1)}, 1201},
      {"(' a',0X)", {}, 1201},
      {"(0(F5.2))", {real_item(1)}, 1201},
      {"(F0.2)", {real_item(1)}, 1202},
      {"(I0)", {I(1)}, 1202},
      {"(A0)", {T("ab")}, 1202},
      {"(F.2)", {real_item(1)}, 1202},
      {"(I)", {I(1)}, 1202},
      {"(F5)", {real_item(1)}, 1203},
      {"(F5.)", {real_item(1)}, 1203},
      {"(F5,F5.2)", {real_item(1)}, 1203},
      {"(2/)", {}, 1205},
      {"(2,F5.2)", {real_item(1)}, 1205},
      {"(' a',2)", {}, 1205},
      {"(3' ab')", {}, 1205},
      {"(((((((((' a')))))))))", {}, 1206},
      {"(E10.3)", {real_item(1)}, 1207},
      {"(D10.3)", {real_item(1)}, 1207},
      {"(G10.3)", {real_item(1)}, 1207},
      {"(1P,F5.2)", {real_item(1)}, 1207},
      {"(SP,F5.2)", {real_item(1)}, 1207},
      {"(BN,F5.2)", {real_item(1)}, 1207},
      {"(T5,F5.2)", {real_item(1)}, 1207},
      {"(TR5,F5.2)", {real_item(1)}, 1207},
      {"(3HABC)", {}, 1207},
      {"(F5.2,:,' a')", {real_item(1)}, 1207},
      {"(\"ab\")", {}, 1207},
      {"(' a',Q)", {}, 1207},
      {"(' a'", {}, 1208},
      {"(' abc)", {}, 1208},
      {"(F5.2", {real_item(1)}, 1208},
      {"(' a',2", {}, 1208},
      {"(' no data')", {real_item(1)}, 1209},
      {"(40000X)", {}, 1210},
      {"(F300.2)", {real_item(1)}, 1210},
      {"(F5.300)", {real_item(1)}, 1210},
      // Items that do not fit their element.
      {"(I5)", {real_item(1)}, 1244},
      {"(L5)", {real_item(1)}, 1244},
      {"(A)", {real_item(1)}, 1244},
      {"(F5.2)", {I(1)}, 1244},
      {"(L2)", {I(1)}, 1244},
      {"(F5.2)", {T("ab")}, 1244},
  };
  for (const FailureCase& c : cases) {
    // Restarts the I/O layer, which the failure of the case before left in the middle of a
    // statement.
    connect("");
    try {
      write(6, c.format, c.items);
      // Reached just when no exception was thrown. ADD_FAILURE does not end the test, so the
      // remaining formats are still tried.
      ADD_FAILURE() << c.format << ": no failure";
    } catch (const nf::RunFailure& failure) {
      EXPECT_EQ(code_of(failure), c.code) << c.format;
      EXPECT_EQ(status_of(failure), 14) << c.format;
      // The text is taken by its stated length. rfind with position 0 can match at the start
      // alone, which makes this a test for the prefix.
      EXPECT_EQ(std::string(failure.message, static_cast<std::size_t>(failure.message_length))
                    .rfind("Data format", 0),
                0u)
          << c.format << ": " << failure.message;
    }
  }
}

TEST_F(FormatStatement, InputFormatFailures) {
  struct Case {
    const char* format;
    std::uint16_t code;
  };
  // A character item under F gives 1240 here but 1244 in a WRITE, so the code depends on the
  // direction as well as on the mismatch.
  const Case cases[] = {
      {"(' name:',A)", 1204},  // a literal in a READ
      {"(F5.2)", 1240},        // a character item under F
      {"(I3)", 1240},         {"(L1)", 1240}, {"(2X,I3)", 1240},
  };
  for (const Case& c : cases) {
    connect("some line\r\n");
    try {
      read(c.format, {12});
      ADD_FAILURE() << c.format << ": no failure";
    } catch (const nf::RunFailure& failure) {
      EXPECT_EQ(code_of(failure), c.code) << c.format;
      EXPECT_EQ(status_of(failure), 14) << c.format;
    }
  }
}

}  // namespace

namespace {

// A statement's outcome: the console bytes it added, or its failure code.
struct Outcome {
  std::string console;
  // Stays 0 when the statement succeeds.
  int code = 0;
  // Compares both fields, so a statement that fails must also have written the same bytes before
  // its failure to count as equal.
  bool operator==(const Outcome&) const = default;
};

class ParsedFormats : public FormatStatement {
 protected:
  // Runs one WRITE on unit 6 and turns a failure into a value, so that successes and failures can
  // be compared alike. Several calls can share one connection, because just the bytes added by
  // this call are returned.
  Outcome statement(const std::string& format, const std::vector<Item>& items) {
    const std::size_t before = console().size();
    Outcome outcome;
    try {
      write(6, format, items);
    } catch (const nf::RunFailure& failure) {
      outcome.code = code_of(failure);
      nf::start_io(run);  // the failed statement leaves its unit current
      // Only unit 6 is reopened, as the statements here use no other. mem_ is not replaced, so the
      // earlier output stays and the size taken above still marks where this statement began.
      nf::open_unit(run, 6, "con", 3);
    }
    outcome.console = console().substr(before);
    return outcome;
  }
};

// A format is scanned once and its parsed elements walked by every later
// statement with it: repeated groups, reversions, a pending repeat and the
// failures of malformed elements come out as on the first statement, also
// with more formats in turn than the run keeps.
TEST_F(ParsedFormats, ReusedFormatsGiveTheSameStatements) {
  std::string many = "(' '";
  for (int i = 0; i < 40; ++i) many += ",F4.1";  // more elements than are kept
  many += ")";
  struct Case {
    std::string format;
    std::vector<Item> items;
  };
  // Formats that succeed are mixed with formats that fail, so a failure must not disturb what a
  // later statement gets from its own format.
  const std::vector<Case> cases = {
      {"(' h',F4.1,2(' g',F4.1))",
       {real_item(1), real_item(2), real_item(3), real_item(4), real_item(5)}},
      {"(' v',F4.1)", {real_item(1), real_item(2), real_item(3)}},
      {"(' ',3F5.1,' end')", {real_item(1)}},
      {"(2(' ab'),I3,/,' x',A)", {I(5), T("abc")}},
      {"((((((((' deep'))))))))", {}},
      {"((((((((((' too deep'))))))))))", {}},
      {"(' a',F5.2,' b',F5)", {real_item(1), real_item(2)}},
      {"(' a',F5.2, Q)", {real_item(1)}},
      {"  F5.2", {real_item(1)}},
      {"(' x'", {}},
      {"(' none')", {real_item(1)}},
      {many, {real_item(1), real_item(2), real_item(3)}},
  };
  for (const Case& c : cases) {
    connect("");
    const Outcome first = statement(c.format, c.items);
    const Outcome second = statement(c.format, c.items);
    const Outcome third = statement(c.format, c.items);
    EXPECT_EQ(second, first) << c.format;
    EXPECT_EQ(third, first) << c.format;
    // Three equal outcomes prove nothing if all are empty, so each case must either write
    // something or fail.
    EXPECT_FALSE(first.console.empty() && first.code == 0) << c.format;
  }
  // Interleaved, the formats still get their own elements.
  connect("");
  std::vector<Outcome> alone;
  // Records each outcome once as the reference for the rounds below, where every statement follows
  // one with a different format.
  for (const Case& c : cases) alone.push_back(statement(c.format, c.items));
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(statement(cases[i].format, cases[i].items), alone[i]) << cases[i].format;
    }
  }
}

// A format text changed in place, at the same address and length, is
// scanned anew.
TEST_F(ParsedFormats, ChangedTextAtTheSameAddressIsScannedAnew) {
  // The string is passed by reference down to begin_formatted, and the edits below keep its
  // length. The I/O layer therefore sees the same address and length each time, and just the
  // characters differ.
  std::string format = "(' a',F5.2)";
  EXPECT_EQ(statement(format, {real_item(1.5f)}).console, "\r\na 1.50");
  // Turns the text into (' b',F5.3), changing both a literal and the number of decimals. Elements
  // kept from the first scan would still print "a 1.50".
  format[3] = 'b';
  format[9] = '3';
  EXPECT_EQ(statement(format, {real_item(1.5f)}).console, "\r\nb1.500");
  // Makes the element Q5.3, so a text that was valid before must now fail.
  format[6] = 'Q';
  EXPECT_EQ(statement(format, {real_item(1.5f)}).code, 1207);
}

}  // namespace
