// The layout of a measurement file: comments, the option line of a sweep,
// and the grouping of a sweep's measurements by frequency.
#include "report/reading/measurement_layout.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "report/reading/measurement_file.h"
#include "report/reading/measurements.h"
#include "report/vocabulary/numbers.h"
#include "support/child_process.h"

namespace nf::report {
namespace {

// One row of the table below: a whole file's text, what the scan must find in it, and the text it
// must hand on. The numbers keep the line ends of removed comments and option lines, so a later
// reader that counts lines still reports the line of the original file.
struct Scanned {
  const char* name;
  std::string text;
  bool option;
  // Counted from 1; 0 goes with a text in which no option line is found.
  int option_line;
  // Without an option line the expected unit and form are still GHz and magnitude with angle, so
  // these two fields hold defined values in every row.
  FrequencyUnit unit;
  GammaForm form;
  std::string numbers;
};

TEST(MeasurementLayout, StripsCommentsAndTheOptionLineKeepingEveryLine) {
  const Scanned cases[] = {
      {"tuner export", "! bench export\n# GHz RI ! the layout\n2 0.1 -0.2 1.5 ! first\r\n", true, 2,
       FrequencyUnit::ghz, GammaForm::real_imaginary, "\n\n2 0.1 -0.2 1.5 \r\n"},
      {"any letter case, no blank after #", "#mhz ma\n1950 0.3 45 0.9\n", true, 1,
       FrequencyUnit::mhz, GammaForm::magnitude_angle, "\n1950 0.3 45 0.9\n"},
      {"MA by default, indented", "\t  # kHZ\r\n", true, 1, FrequencyUnit::khz,
       GammaForm::magnitude_angle, "\r\n"},
      {"after comments and empty lines", "! a\n\n   \n# Hz RI\n", true, 4, FrequencyUnit::hz,
       GammaForm::real_imaginary, "\n\n   \n\n"},
      {"no option line", "0.1 30 1.2 ! a comment\n!\n0.4 -60 2.0", false, 0, FrequencyUnit::ghz,
       GammaForm::magnitude_angle, "0.1 30 1.2 \n\n0.4 -60 2.0"},
      {"a comment hides a #", "0.1 30 1.2 !# GHz\n", false, 0, FrequencyUnit::ghz,
       GammaForm::magnitude_angle, "0.1 30 1.2 \n"},
      {"the reader stops at byte 26", "# GHz\n1 0.1 0 1.2\x1A! kept\n# kept too\n", true, 1,
       FrequencyUnit::ghz, GammaForm::magnitude_angle, "\n1 0.1 0 1.2\x1A! kept\n# kept too\n"},
      {"empty file", "", false, 0, FrequencyUnit::ghz, GammaForm::magnitude_angle, ""},
  };
  for (const Scanned& c : cases) {
    MeasurementLayout layout;
    // Filled beforehand to show that the scan replaces the string and does not append to it: the
    // empty file must leave it empty.
    std::string numbers = "stale";
    const InputError error = scan_measurement_layout("meas.txt", c.text, layout, numbers);
    ASSERT_EQ(error.status, ExitStatus::done) << c.name << ": " << error.message;
    EXPECT_EQ(layout.has_option_line, c.option) << c.name;
    EXPECT_EQ(layout.option_line, c.option_line) << c.name;
    EXPECT_EQ(layout.unit, c.unit) << c.name;
    EXPECT_EQ(layout.form, c.form) << c.name;
    // An option line puts a frequency in front of the two parts of Gamma_s and the noise figure,
    // which makes four values; without one a measurement has three.
    EXPECT_EQ(layout.values_per_measurement(), c.option ? 4 : 3) << c.name;
    EXPECT_EQ(numbers, c.numbers) << c.name;
  }
}

// Messages are compared whole, so a change of wording in the scanner has to be made here too. The
// line named is that of the offending option line: 2 when a comment or a measurement stands before
// it, and 3 for a second option line after an empty line.
TEST(MeasurementLayout, RefusesABadOptionLineNamingFileAndLine) {
  // A word that is refused is quoted as the file spells it, while a unit already accepted is shown
  // in its standard spelling: "# GHz mhz" gives GHz and "mhz".
  const std::pair<std::string, std::string> cases[] = {
      {"# GHz XX\n",
       "meas.txt, line 1: the option line word \"XX\" is not understood (a unit Hz, kHz, MHz or "
       "GHz, MA or RI and U, or Y or HOTCOLD [DBM|W] for raw bench data)"},
      {"! S parameters?\n# GHz S MA R 50\n",
       "meas.txt, line 2: the option line word \"S\" is not understood (a unit Hz, kHz, MHz or "
       "GHz, MA or RI and U, or Y or HOTCOLD [DBM|W] for raw bench data)"},
      {"# GHz mhz\n",
       "meas.txt, line 1: the option line names two frequency units (GHz and \"mhz\")"},
      {"# GHz MA ri\n", "meas.txt, line 1: the option line names two forms of Gamma_s (MA or RI)"},
      {"# GHz db\n",
       "meas.txt, line 1: the option line word \"db\": Gamma_s in dB is not read; give MA "
       "(magnitude, angle) or RI (real, imaginary)"},
      {"# RI\n",
       "meas.txt, line 1: the option line names no frequency unit (a unit Hz, kHz, MHz or GHz, "
       "MA or RI and U, or Y or HOTCOLD [DBM|W] for raw bench data)"},
      {"#\n",
       "meas.txt, line 1: the option line names no frequency unit (a unit Hz, kHz, MHz or GHz, "
       "MA or RI and U, or Y or HOTCOLD [DBM|W] for raw bench data)"},
      {"0.1 30 1.2\n# GHz\n",
       "meas.txt, line 2: the option line comes after the first measurement"},
      {"# GHz\n\n# GHz\n", "meas.txt, line 3: a second option line (the first is line 1)"},
      // The raw layouts' words.
      {"# GHz Y hotcold\n",
       "meas.txt, line 1: the option line names two raw layouts (Y or HOTCOLD)"},
      {"# GHz HOTCOLD dbm W\n",
       "meas.txt, line 1: the option line names two power units (DBM or W)"},
      {"# GHz Y W\n",
       "meas.txt, line 1: DBM or W names the unit of hot and cold powers: it goes with HOTCOLD"},
      {"# GHz dBm\n",
       "meas.txt, line 1: DBM or W names the unit of hot and cold powers: it goes with HOTCOLD"},
      {"# GHz Y MA\n",
       "meas.txt, line 1: a raw layout (Y or HOTCOLD) has no Gamma_s (the tuner file gives it): MA "
       "or RI does not go with it"},
      {"# GHz MA U u\n", "meas.txt, line 1: the option line names U twice"},
      {"# GHz Y U\n",
       "meas.txt, line 1: U gives a noise figure's uncertainty: a raw layout (Y or HOTCOLD) takes "
       "--sigma-y and the ENR table's instead"},
      {"# Y\n",
       "meas.txt, line 1: the option line names no frequency unit (a unit Hz, kHz, MHz or GHz, "
       "MA or RI and U, or Y or HOTCOLD [DBM|W] for raw bench data)"},
  };
  for (const auto& [text, message] : cases) {
    MeasurementLayout layout;
    std::string numbers;
    const InputError error = scan_measurement_layout("meas.txt", text, layout, numbers);
    EXPECT_EQ(error.status, ExitStatus::refused) << text;
    EXPECT_EQ(error.message, message) << text;
  }
}

// The scanner takes the bytes in pieces of any size, as a stream gives them:
// every split of a text, down to single bytes, gives the numbers, the layout
// and the refusal of the whole text at once.
TEST(MeasurementLayout, PiecesOfAnySizeScanAsTheWholeText) {
  // The texts put state across the cuts: CR LF pairs, lone CRs, byte 26 inside a comment or an
  // option line, refusals on a later line, and an option line ended by the end of the text. The
  // runs of 5000 and 9000 blanks outlast a 4096-byte piece, and the comment of 70000 outlasts one
  // of 65536.
  const std::string texts[] = {
      "! bench export\r\n  \t# GHz RI ! the layout\r\n2 0.1 -0.2 1.5 ! first\r\n\r3 x\r",
      "\t  # kHZ\r\n1 2 3 4\r\r\n! c\r",
      "# GHz\n1 0.1 0 1.2\x1A! kept\n# kept too\n",
      "! a\x1A rest\n",
      "  # GHz ma \x1A"
      "1 2",
      "0.1 30 1.2\n# GHz\n",
      "# GHz\n\n  # GHz\n",
      "#mhz ri",
      "\r# GHz\n",
      std::string(5000, ' ') + "0.1 30 1.2\n" + std::string(5000, '\t') + "# GHz\n",
      std::string(9000, ' ') + "# GHz\n1 2 3 4 ! " + std::string(70000, 'c') + "\n5 6 7 8",
  };
  for (const std::string& text : texts) {
    MeasurementLayout whole_layout;
    std::string whole;
    // The scan of the whole text is the yardstick, so this test holds no expected values of its
    // own; those are in the tables of the two tests above.
    const InputError whole_error = scan_measurement_layout("m", text, whole_layout, whole);
    for (const std::size_t piece : {1u, 2u, 3u, 5u, 7u, 4096u, 65536u}) {
      LayoutScanner scanner("m");
      std::string numbers;
      bool ok = true;
      // The loop ends at the first refusal, so the scanner is given nothing more after it. The
      // last piece may be short, since substr stops at the end of the text: 12 bytes in pieces of
      // 5 go in as 5, 5 and 2.
      for (std::size_t at = 0; at < text.size() && ok; at += piece) {
        ok = scanner.take(std::string_view(text).substr(at, piece), numbers);
      }
      // A text such as "#mhz ri" has no line end, so the scanner learns from this call alone that
      // its last line is complete. It is left out after a refusal.
      if (ok) ok = scanner.finish(numbers);
      // An InputError is true when it holds a refusal, so the pieces must be accepted exactly when
      // the whole text is. The message is compared in both cases, before refused texts are
      // skipped.
      EXPECT_EQ(ok, !whole_error) << nf::testing::escaped(text) << " " << piece;
      EXPECT_EQ(scanner.error().message, whole_error.message) << nf::testing::escaped(text);
      if (!ok) continue;
      EXPECT_EQ(numbers, whole) << nf::testing::escaped(text) << " " << piece;
      EXPECT_EQ(scanner.layout().has_option_line, whole_layout.has_option_line);
      EXPECT_EQ(scanner.layout().option_line, whole_layout.option_line);
      EXPECT_EQ(scanner.layout().form, whole_layout.form);
      EXPECT_EQ(scanner.layout().unit, whole_layout.unit);
    }
  }
  // Byte by byte, a text and its reading agree with the rules: leading
  // blanks of an option line are not passed on, a lone CR is data.
  MeasurementLayout layout;
  std::string numbers;
  ASSERT_EQ(scan_measurement_layout("m", "  # GHz\r\n\r\n", layout, numbers).status,
            ExitStatus::done);
  // The two blanks before the # are gone with the option line, while both CR LF pairs remain and
  // keep the count of lines.
  EXPECT_EQ(numbers, "\r\n\r\n");
  EXPECT_EQ(scan_measurement_layout("m", "\r# GHz\n", layout, numbers).status, ExitStatus::done);
  // The same layout object held an option line after the scan before, so this also shows that a
  // scan resets what an earlier one left. The lone CR counts as data in front of the #, which
  // therefore does not open an option line.
  EXPECT_FALSE(layout.has_option_line);
}

TEST(MeasurementLayout, AnOptionLineIsReadUpTo64KiB) {
  MeasurementLayout layout;
  std::string numbers;
  // With the # in front and GHz behind, the line has 1 + (65536 - 4) + 3 = 65536 bytes, exactly
  // the limit; its newline is not counted.
  const std::string blanks(kMaxOptionLineBytes - 4, ' ');
  ASSERT_EQ(scan_measurement_layout("m", "#" + blanks + "GHz\n", layout, numbers).status,
            ExitStatus::done);
  EXPECT_TRUE(layout.has_option_line);
  // Two blanks more make 65538 bytes, which is refused although the words on the line are good.
  const InputError error = scan_measurement_layout("m", "#" + blanks + "  GHz\n", layout, numbers);
  EXPECT_EQ(error.status, ExitStatus::refused);
  EXPECT_EQ(error.message, "m, line 1: the option line is longer than 65536 bytes");
}

// The pre-pass joined to the program's own reader: a file with comments, read
// through unit 7 after the pass, gives the measurements at their true lines.
TEST(LayoutThroughTheReader, TheReaderSeesTheNumbersAtTheirLines) {
  const nf::testing::TempDir dir;
  const std::string file =
      "! noise figures of amplifier 7, 2 GHz\r\n"
      "0.0 0 1.20 ! centre\r\n"
      "0.4 0 ! split over two lines\r\n"
      "1.9\r\n"
      "! between\r\n"
      "0.4 120 2.3\r\n"
      "0.4 -120 2.1\r\n"
      "0.8 60 3.5\r\n";
  MeasurementLayout layout;
  std::string numbers;
  ASSERT_EQ(scan_measurement_layout("meas.txt", file, layout, numbers).status, ExitStatus::done);
  dir.write_file("meas.txt", numbers);
  MeasurementSet set;
  const InputError error = read_measurements((dir.path() + "/meas.txt").c_str(), set);
  ASSERT_EQ(error.status, ExitStatus::done) << error.message;
  ASSERT_EQ(set.items.size(), 5u);
  // A measurement's line is the one where its last value stands, hence 4 and not 3 for the split
  // one.
  const int lines[5] = {2, 4, 6, 7, 8};
  // The shortest decimal form drops trailing zeros, so the 1.20 of the file appears as 1.2.
  const char* nf[5] = {"1.2", "1.9", "2.3", "2.1", "3.5"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(set.items[i].line, lines[i]) << i;
    EXPECT_EQ(shortest(set.items[i].Nfdb), nf[i]) << i;
  }
  // The reader makes the same pass itself: the file with its comments reads
  // the same.
  dir.write_file("raw.txt", file);
  MeasurementSet raw;
  ASSERT_EQ(read_measurements((dir.path() + "/raw.txt").c_str(), raw).status, ExitStatus::done);
  ASSERT_EQ(raw.items.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(raw.items[i].line, lines[i]) << i;
    EXPECT_EQ(shortest(raw.items[i].Nfdb), nf[i]) << i;
  }
}

// The reader's entry for a file already open: the name to show is the one
// given, the descriptor stays open, and only a regular file is read.
TEST(LayoutThroughTheReader, AnOpenDescriptorIsReadUnderTheNameGiven) {
  const nf::testing::TempDir dir;
  dir.write_file("m.txt", "0 0 1\n0.3 0 1\n0.3 90 1\n0.5 x 1.5\n");
  const int fd = ::open((dir.path() + "/m.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  MeasurementFile file;
  // The name holds a byte that is not UTF-8, blanks and quotes. The message must repeat it byte
  // for byte, not the path that was opened.
  InputError error = read_measurement_file(fd, "n\xff \"as given\".dat", file);
  EXPECT_EQ(error.status, ExitStatus::refused);
  EXPECT_EQ(error.message,
            "n\xff \"as given\".dat: line 4: the angle of measurement 4 is not a number");
  // F_GETFD gives -1 on a closed descriptor, so this one comparison shows both that the descriptor
  // is still open and that its close-on-exec flag is unchanged. Closing it remains the caller's
  // task.
  EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC) << "the descriptor was closed";
  ::close(fd);
  dir.write_file("good.txt", "0 0 1\n0.3 0 1\n0.3 90 1\n0.5 180 1.5\n");
  const int good = ::open((dir.path() + "/good.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(good, 0);
  // The file object of the refused read is used again, so the counts below also show that nothing
  // of that read remains.
  error = read_measurement_file(good, "shown", file);
  ::close(good);
  ASSERT_EQ(error.status, ExitStatus::done) << error.message;
  // A file without an option line has no frequencies to group by; its measurements come back as a
  // single entry.
  ASSERT_EQ(file.frequencies.size(), 1u);
  EXPECT_EQ(file.frequencies[0].items.size(), 4u);
  // Opening a directory for reading succeeds, so the refusal has to come from the reader's own
  // look at what the descriptor refers to.
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  error = read_measurement_file(folder, "a folder", file);
  ::close(folder);
  EXPECT_EQ(error.status, ExitStatus::refused);
  EXPECT_EQ(error.message, "a folder: is a directory, not a regular file");
}

MeasurementLayout sweep_layout(FrequencyUnit unit, GammaForm form) {
  MeasurementLayout layout;
  layout.has_option_line = true;
  layout.option_line = 1;
  layout.unit = unit;
  layout.form = form;
  return layout;
}

TEST(GroupByFrequency, GroupsEqualFrequenciesAnywhereInIncreasingOrder) {
  std::vector<SweepRecord> records;
  // 2400 MHz and 1950 MHz interleaved, then 400 MHz at the end; each
  // frequency in Hz the double nearest to its decimal.
  for (int i = 0; i < 10; ++i) {
    records.push_back(
        SweepRecord{i % 2 == 0 ? "2400" : "1950.0", 0.1 * (i % 5), 10.0 * i, 1.0 + 0.1 * i, i + 2});
  }
  // Four measurements are the fewest a frequency may have. 4e2 MHz is 400 MHz, so the group read
  // last must come out first.
  for (int i = 0; i < 4; ++i) records.push_back(SweepRecord{"4e2", 0.2, 30.0 * i, 0.8, 20 + i});
  std::vector<FrequencyGroup> groups;
  const InputError error = group_by_frequency(
      "meas.txt", sweep_layout(FrequencyUnit::mhz, GammaForm::magnitude_angle), records, groups);
  ASSERT_EQ(error.status, ExitStatus::done) << error.message;
  ASSERT_EQ(groups.size(), 3u);
  // Compared exactly, without a tolerance: the value in Hz has to be the very double that the
  // literal gives.
  EXPECT_EQ(groups[0].freq_hz, 400e6);
  EXPECT_EQ(groups[1].freq_hz, 1.95e9);
  EXPECT_EQ(groups[2].freq_hz, 2.4e9);
  // These are indices into records, not line numbers, and they keep the order of the file within a
  // group.
  EXPECT_EQ(groups[0].records, (std::vector<int>{10, 11, 12, 13}));
  EXPECT_EQ(groups[1].records, (std::vector<int>{1, 3, 5, 7, 9}));
  EXPECT_EQ(groups[2].records, (std::vector<int>{0, 2, 4, 6, 8}));
}

TEST(GroupByFrequency, RefusesBadFrequenciesSourcesAndThinFrequencies) {
  struct Case {
    const char* name;
    GammaForm form;
    const char* freq;  // the odd measurement, added to four good ones at 2 GHz
    double gamma_1;
    double gamma_2;
    // Empty for the case that needs two more records; the loop below adds them and sets the
    // message.
    std::string message;
  };
  // 1e400 is beyond a double as written, whereas 1e300 fits and overflows only as 1e309 Hz. On the
  // rim, 0.6 and -0.8 give 0.36 + 0.64 = 1, which is not below 1.
  const Case cases[] = {
      {"zero frequency", GammaForm::magnitude_angle, "0", 0.1, 0.0,
       "meas.txt, line 9: the frequency 0 GHz of measurement 5 is not above zero"},
      {"negative frequency", GammaForm::magnitude_angle, "-2", 0.1, 0.0,
       "meas.txt, line 9: the frequency -2 GHz of measurement 5 is not above zero"},
      {"beyond a double", GammaForm::magnitude_angle, "1e400", 0.1, 0.0,
       "meas.txt, line 9: the frequency of measurement 5 is not finite"},
      {"overflowing in Hz", GammaForm::magnitude_angle, "1e300", 0.1, 0.0,
       "meas.txt, line 9: the frequency of measurement 5 is not finite"},
      {"no decimal number", GammaForm::magnitude_angle, "1.5.", 0.1, 0.0,
       "meas.txt, line 9: the frequency of measurement 5 is not finite"},
      {"magnitude 1", GammaForm::magnitude_angle, "2", 1.0, 0.0,
       "meas.txt, line 9: the magnitude 1 of measurement 5 is not a reflection coefficient of a "
       "passive source (0 <= mag < 1)"},
      {"negative magnitude", GammaForm::magnitude_angle, "2", -0.25, 0.0,
       "meas.txt, line 9: the magnitude -0.25 of measurement 5 is not a reflection coefficient "
       "of a passive source (0 <= mag < 1); a negative magnitude: if the values are real and "
       "imaginary parts, write RI on the option line"},
      {"RI on the rim", GammaForm::real_imaginary, "2", 0.6, -0.8,
       "meas.txt, line 9: Gamma_s 0.6 - j0.8 of measurement 5 is not a reflection coefficient of "
       "a passive source (|Gamma_s| < 1)"},
      {"three at one frequency", GammaForm::magnitude_angle, "2.5", 0.1, 0.0,
       ""},  // the message is built below
  };
  for (const Case& c : cases) {
    std::vector<SweepRecord> records;
    for (int i = 0; i < 4; ++i) records.push_back(SweepRecord{"2", 0.1, 0.2 * i, 1.0, i + 2});
    records.push_back(SweepRecord{c.freq, c.gamma_1, c.gamma_2, 1.0, 9});
    std::string message = c.message;
    if (message.empty()) {
      // Together with the odd record this makes three at 2.5 GHz, one short of four. The message
      // lists the lines of all three, so the user can find them.
      records.push_back(SweepRecord{"2.5", 0.3, 0.0, 1.0, 12});
      records.push_back(SweepRecord{"2.5", 0.5, 0.0, 1.0, 14});
      message =
          "meas.txt: frequency 2.5 GHz: 3 measurements (lines 9, 12, 14); each frequency needs "
          "at least 4";
    }
    std::vector<FrequencyGroup> groups;
    const InputError error =
        group_by_frequency("meas.txt", sweep_layout(FrequencyUnit::ghz, c.form), records, groups);
    EXPECT_EQ(error.status, ExitStatus::refused) << c.name;
    EXPECT_EQ(error.message, message) << c.name;
    // A refusal leaves no groups at all, even though the four measurements at 2 GHz would have
    // made a complete one.
    EXPECT_TRUE(groups.empty()) << c.name;
  }
  // RI inside the rim and a single measurement's message.
  std::vector<SweepRecord> records;
  // 0.59 squared plus 0.8 squared is 0.988, just inside the rim. A negative real part is fine
  // here, unlike a negative magnitude.
  for (int i = 0; i < 4; ++i) records.push_back(SweepRecord{"1", -0.59, 0.8, 1.0, i + 1});
  records.push_back(SweepRecord{"3.0", 0.0, 0.0, 1.0, 7});
  std::vector<FrequencyGroup> groups;
  EXPECT_EQ(group_by_frequency("m", sweep_layout(FrequencyUnit::ghz, GammaForm::real_imaginary),
                               records, groups)
                .message,
            "m: frequency 3 GHz: 1 measurement (line 7); each frequency needs at least 4");
  // An empty list gets a message of its own, with no line to name.
  EXPECT_EQ(group_by_frequency("m", sweep_layout(FrequencyUnit::ghz, GammaForm::real_imaginary), {},
                               groups)
                .message,
            "m: no measurements found");
}

}  // namespace
}  // namespace nf::report
