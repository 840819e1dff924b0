// The files noisefit-report writes: the merged two-port file (read back by
// scikit-rf where it is installed) and the Smith chart (rendered by headless
// Chromium where it is installed), and the refusals around them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "report/output/svg_text.h"
#include "report_exe.h"
#include "support/child_process.h"
#include "support/optional_tools.h"
#include "svg_check.h"
#include "synthetic.h"

namespace nf::report {
namespace {

using nf::testing::ChildResult;
using nf::testing::python3;
using nf::testing::read_file;
using nf::testing::run_child;
using nf::testing::run_report;
using nf::testing::skrf_available;
using nf::testing::TempDir;

constexpr char kTwoPort[] =
    "! a test amplifier\n"
    "# GHz S MA R 50\n"
    "1.0 0.60 -40 4.5 150 0.05 60 0.50 -30\n"
    "2.0 0.55 -70 4.0 120 0.06 50 0.45 -50\n"
    "3.0 0.50 -100 3.5 95 0.07 40 0.40 -70\n";

// One device stands behind the measurement files of all the tests below. Its numbers matter little
// to them, because expected noise blocks are taken from the program's own --touchstone output and
// not written out by hand.
const nf::testing::Device kDevice{0.8, 0.12, 0.45, 60.0};
// The count leaves out the line end: a line of exactly 65536 bytes followed by CR LF is accepted
// below, and one of 70002 bytes is refused.
constexpr std::size_t kMaxLineBytesForTest = 65536;  // the longest line IN may hold

// The generator is made anew from the seed 11 on each call, so the data of a test do not depend on
// which tests ran before it. The name meas.txt is fixed, and the command lines below rely on it.
void write_measurements(const TempDir& dir, int count) {
  nf::testing::Noise noise(11);
  dir.write_file("meas.txt", nf::testing::measurement_file(kDevice, count, &noise, 0.02));
}

bool exists(const TempDir& dir, const std::string& name) {
  return std::filesystem::exists(dir.path() + "/" + name);
}

// One command line that must end with status 2. The args are added after the part the cases share
// (meas.txt, --merge-s2p in.s2p, --output out.s2p), and the message is the whole of standard error
// without its final newline.
struct MergeRefusal {
  const char* name;
  std::string in;  // written as in.s2p
  std::vector<std::string> args;
  std::string message;
};

// What IN may not be for a merge; a file that cannot be read at all is
// refused as every option refuses it (EveryOptionThatReadsOneRefusesABadFileAlike).
TEST(MergeS2p, RefusesWhatCannotBeMerged) {
  // The first two cases sit on both sides of the rule for where a noise block starts: a row at 2
  // GHz is below the last network frequency of 3 GHz and a row at 3 GHz is equal to it, and both
  // count as not above it. The third checks that a bare 3.5 is read in the unit of IN's option
  // line, GHz, before it is compared with 3 GHz.
  const MergeRefusal cases[] = {
      {"noise data already there",
       std::string(kTwoPort) + "2.0 0.8 0.45 60 0.12\n",
       {"--freq", "2"},
       "noisefit-report: in.s2p, line 6: IN already holds a noise block (this line's frequency "
       "is not above the last network-data frequency); --replace-noise replaces it"},
      {"a noise block starting at the last network frequency",
       std::string(kTwoPort) + "3.0 0.8 0.45 60 0.12\n",
       {"--freq", "2"},
       "noisefit-report: in.s2p, line 6: IN already holds a noise block (this line's frequency "
       "is not above the last network-data frequency); --replace-noise replaces it"},
      {"frequency above the network data",
       kTwoPort,
       {"--freq", "3.5"},
       "noisefit-report: in.s2p: --freq 3.5 (a bare number: 3.5 GHz, IN's unit) is above IN's "
       "last network-data frequency 3 GHz; the noise data must lie within the network data (a "
       "unit says which: --freq 2GHz)"},
  };
  // Each case gets a directory of its own, so an out.s2p found after the run can only come from
  // that run.
  for (const MergeRefusal& c : cases) {
    TempDir dir;
    write_measurements(dir, 7);
    dir.write_file("in.s2p", c.in);
    std::vector<std::string> args = {"meas.txt", "--merge-s2p", "in.s2p", "--output", "out.s2p"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildResult result = run_report(dir, args);
    EXPECT_EQ(result.exit_status, 2) << c.name;
    // The text is compared whole, so a warning printed beside the refusal fails the test as well.
    EXPECT_EQ(result.err, c.message + "\n") << c.name;
    EXPECT_FALSE(exists(dir, "out.s2p")) << c.name;
    EXPECT_EQ(read_file(dir.path() + "/in.s2p"), c.in) << c.name;
  }
  TempDir dir;
  write_measurements(dir, 7);
  const ChildResult missing =
      run_report(dir, {"meas.txt", "--merge-s2p", "none.s2p", "--freq", "2", "--output", "o.s2p"});
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_EQ(missing.err, "noisefit-report: none.s2p: cannot be read (No such file or directory)\n");
  // The content is a well-formed one-port file, yet the expected message speaks only of the name.
  // The refusal therefore has to come from the .s1p ending and not from counting the numbers in a
  // row.
  dir.write_file("ant.s1p", "# GHz S MA R 50\n1.0 0.5 -30\n2.0 0.4 -60\n3.0 0.3 -90\n");
  const ChildResult one_port =
      run_report(dir, {"meas.txt", "--merge-s2p", "ant.s1p", "--freq", "2", "--output", "o.s2p"});
  EXPECT_EQ(one_port.exit_status, 2);
  EXPECT_EQ(one_port.err,
            "noisefit-report: ant.s1p: the name ends in .s1p, the name of a 1-port file; only "
            "two-port (.s2p) files are read\n");
  const ChildResult unused = run_report(dir, {"meas.txt", "--replace-noise"});
  EXPECT_EQ(unused.exit_status, 2);
  EXPECT_EQ(unused.err,
            "noisefit-report: --replace-noise is used only with --merge-s2p (see --help)\n");
  // One check is enough for both merges above, since both name o.s2p as their output and neither
  // may create it.
  EXPECT_FALSE(exists(dir, "o.s2p"));
}

// --replace-noise: IN's own noise block (with the comments among and after
// it) gives way to the new one; what comes before stays byte for byte. A
// noise block may start at the last network frequency (Touchstone 1.1: at a
// frequency less than or equal to it). A byte-order mark before IN's first
// line and a 64 KiB line ended by CR LF are read.
TEST(MergeS2p, ReplacesANoiseBlockAndReadsWhatEditorsWrite) {
  TempDir dir;
  write_measurements(dir, 7);
  // The expected blocks are what --touchstone prints for the same meas.txt, one for 2 GHz and one
  // for 3 GHz. The merge is thus held to the same bytes as the plain output, and a change of
  // number format needs no change here.
  const ChildResult line = run_report(dir, {"meas.txt", "--touchstone", "--freq", "2"});
  ASSERT_EQ(line.exit_status, 0) << line.err;
  const ChildResult last = run_report(dir, {"meas.txt", "--touchstone", "--freq", "3"});
  ASSERT_EQ(last.exit_status, 0) << last.err;
  // An IN with a CR LF line gets CR LF line ends in the lines added.
  std::string crlf_line;
  // A CR goes in before each LF, so "a\nb\n" becomes "a\r\nb\r\n". Only the 64 KiB case uses this
  // form, because its IN is the only one with a CR LF line.
  for (const char c : line.out) {
    if (c == '\n') crlf_line.push_back('\r');
    crlf_line.push_back(c);
  }
  // The "!" and 65535 times "x" make exactly 65536 bytes, the longest line that may be read. The
  // CR LF comes on top, so the case fails if the line end is counted in the length.
  const std::string long_comment = "!" + std::string(kMaxLineBytesForTest - 1, 'x') + "\r\n";
  // The block is a pointer to one of the three strings above, which stay in scope as long as the
  // table does.
  const struct {
    const char* name;
    std::string in;
    // The new block's comment must follow this text directly. In the first case the "! NOISE
    // PARAMETERS" line between the last network row and the old block therefore has to go too, and
    // in the byte-order mark case OUT has to start without the mark that IN had.
    std::string kept;  // the start of OUT
    std::vector<std::string> args;
    const std::string* block;
  } cases[] = {
      {"a manufacturer's noise block",
       std::string(kTwoPort) + "! NOISE PARAMETERS\n1.0 0.7 0.5 40 0.2\n2.0 0.8 0.45 60 0.12\n"
                               "! end\n",
       kTwoPort,
       {"--freq", "2", "--replace-noise"},
       &line.out},
      {"a noise block at the last network frequency, replaced by one there too",
       std::string(kTwoPort) + "3.0 0.8 0.45 60 0.12\n",
       kTwoPort,
       {"--freq", "3", "--replace-noise"},
       &last.out},
      {"a noise block written at the last network frequency",
       kTwoPort,
       kTwoPort,
       {"--freq", "3"},
       &last.out},
      {"a byte-order mark before the first line",
       std::string("\xEF\xBB\xBF") + kTwoPort,
       kTwoPort,
       {"--freq", "2"},
       &line.out},
      {"a comment line of 64 KiB ended by CR LF",
       long_comment + kTwoPort,
       long_comment + kTwoPort,
       {"--freq", "2"},
       &crlf_line},
  };
  // The cases share one directory, and from the second on out.s2p already exists. Without --force
  // in the common arguments they would be refused for that reason.
  for (const auto& c : cases) {
    dir.write_file("in.s2p", c.in);
    std::vector<std::string> args = {"meas.txt", "--merge-s2p", "in.s2p",
                                     "--output", "out.s2p",     "--force"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildResult r = run_report(dir, args);
    ASSERT_EQ(r.exit_status, 0) << c.name << ": " << r.err;
    const std::string merged = read_file(dir.path() + "/out.s2p");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // merged begins with the kept text. The same form is used for the other "begins with" checks
    // in these tests.
    EXPECT_EQ(merged.rfind(c.kept, 0), 0u) << c.name << ":\n" << merged.substr(0, 300);
    const std::string tail = merged.substr(c.kept.size());
    EXPECT_EQ(tail.rfind("! noise parameters fitted by noisefit-report ", 0), 0u) << c.name;
    // The end of OUT is compared and not the whole tail, because the tail opens with a comment
    // line that is checked by its first words only.
    EXPECT_EQ(merged.substr(merged.size() - c.block->size()), *c.block) << c.name;
    // Both old blocks hold a row with this text, and "! end" follows the first of them. A merge
    // that added the new block but left part of the old one would pass the checks of start and end
    // and fail here.
    EXPECT_EQ(tail.find("0.45 60 0.12"), std::string::npos) << c.name;
    EXPECT_EQ(tail.find("! end"), std::string::npos) << c.name;
    EXPECT_EQ(read_file(dir.path() + "/in.s2p"), c.in) << c.name;
  }
}

TEST(MergeS2p, WritesNetworkDataAndNoiseBlockAndNeverOverwritesUnasked) {
  TempDir dir;
  write_measurements(dir, 7);
  dir.write_file("in.s2p", kTwoPort);
  // The list has no --force, so it can serve twice: it succeeds while out.s2p is absent and must
  // be refused once the file is there.
  const std::vector<std::string> args = {"meas.txt", "--merge-s2p", "in.s2p", "--freq",
                                         "2",        "--output",    "out.s2p"};
  const ChildResult first = run_report(dir, args);
  ASSERT_EQ(first.exit_status, 0) << first.err;
  const std::string merged = read_file(dir.path() + "/out.s2p");
  EXPECT_EQ(merged.rfind(kTwoPort, 0), 0u);  // IN's option line and data, unchanged
  const ChildResult line = run_report(dir, {"meas.txt", "--touchstone", "--freq", "2"});
  EXPECT_EQ(merged.substr(merged.size() - line.out.size()), line.out);
  EXPECT_EQ(read_file(dir.path() + "/in.s2p"), kTwoPort);

  // OUT gets a text the program would never write. Had the first merge been left in place, a
  // refused run that wrote the same bytes again could not be told from one that wrote nothing.
  dir.write_file("out.s2p", "keep me\n");
  const ChildResult refused = run_report(dir, args);
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_EQ(refused.err,
            "noisefit-report: out.s2p: the file exists; give --force to replace it (--output)\n");
  EXPECT_EQ(read_file(dir.path() + "/out.s2p"), "keep me\n");
  EXPECT_EQ(refused.out, "");

  std::vector<std::string> forced = args;
  forced.push_back("--force");
  EXPECT_EQ(run_report(dir, forced).exit_status, 0);
  // The forced run must give the bytes of the first one. That shows the marker text was replaced
  // as a whole and that a merge of the same inputs is repeatable.
  EXPECT_EQ(read_file(dir.path() + "/out.s2p"), merged);

  // Not even --force lets the output replace the input.
  const ChildResult onto_input = run_report(
      dir, {"meas.txt", "--merge-s2p", "in.s2p", "--freq", "2", "--output", "in.s2p", "--force"});
  EXPECT_EQ(onto_input.exit_status, 2);
  EXPECT_EQ(onto_input.err,
            "noisefit-report: in.s2p: --output names the input file in.s2p, which is never "
            "changed\n");
  // The message alone would not prove much: the input has to be compared as well, since a program
  // that opened the output before checking its name would already have emptied it.
  EXPECT_EQ(read_file(dir.path() + "/in.s2p"), kTwoPort);
}

// A check script's result is what it marks, whatever a library prints on
// standard output by itself: here scikit-rf imported as on a machine without
// matplotlib (its import refused), and a line of the script's own that is no
// result.
TEST(PythonChecks, OnlyTheMarkedLinesAreTheResult) {
  NF_NEEDS_TOOL(skrf_available(), "python3 cannot import skrf (python3-scikit-rf)");
  TempDir dir;
  // The finder goes to the front of sys.meta_path before skrf is imported, so Python asks it
  // first. For a name such as matplotlib.pyplot the part before the dot matches and the import is
  // refused; for other names find_spec returns None and the search goes on to the usual finders.
  dir.write_file("check.py",
                 "import sys\n"
                 "class NoMatplotlib:\n"
                 "    def find_spec(self, name, path=None, target=None):\n"
                 "        if name.split('.')[0] == 'matplotlib':\n"
                 "            raise ImportError('no matplotlib on this machine')\n"
                 "sys.meta_path.insert(0, NoMatplotlib())\n"
                 "import skrf\n"
                 "print('not a result')\n"
                 "print('result: ok', len(skrf.__version__) > 0)\n"
                 "print('result: 2')\n");
  const ChildResult check = nf::testing::run_python({"check.py"}, dir.path());
  EXPECT_EQ(check.exit_status, 0) << check.err;
  // The script prints "result: ok True" and "result: 2". Only these two lines come through, with
  // the "result: " taken off; the line "not a result" and whatever the import printed are left
  // out.
  EXPECT_EQ(check.out, "ok True\n2\n") << check.err;
}

TEST(MergeS2p, ScikitRfReadsTheNoiseParametersBack) {
  NF_NEEDS_TOOL(skrf_available(), "python3 cannot import skrf (python3-scikit-rf)");
  // The checks run once for each line end, because IN's line ends decide those of the lines the
  // merge adds, and another reader has to accept both forms.
  for (const bool crlf : {false, true}) {
    TempDir dir;
    write_measurements(dir, 12);
    // The file with LF and with CR LF line ends. scikit-rf's own Gopt
    // property needs the noise on every network frequency, so Gopt is taken
    // from its Zopt.
    std::string in;
    for (const char c : std::string(kTwoPort)) {
      if (c == '\n' && crlf) in.push_back('\r');
      in.push_back(c);
    }
    dir.write_file("in.s2p", in);
    // With --json the report goes to standard output while the merge writes its file, so a single
    // run gives both sides of the comparison: report.json says what was fitted and out.s2p says
    // what was written.
    const ChildResult merged = run_report(
        dir, {"meas.txt", "--json", "--merge-s2p", "in.s2p", "--freq", "2", "--output", "out.s2p"});
    ASSERT_EQ(merged.exit_status, 0) << merged.err;
    dir.write_file("report.json", merged.out);
    // The script turns skrf's optimum impedance into a reflection coefficient by (z - 50) / (z +
    // 50), so 50 ohm gives 0, and multiplies the report's r by 50 to compare it with rn in ohm. It
    // then lets skrf compute the noise figure at each measured source, and measured minus computed
    // must match the report's residual to 1e-4 dB, which ties the signs and angle conventions of
    // the two programs together.
    dir.write_file(
        "check.py",
        std::string(nf::testing::kMergedCheckHead) +
            "assert list(n.noise_freq.f) == [2e9], n.noise_freq.f\n"
            "fit = d['fit']\n"
            "gopt = complex(fit['gamma_opt']['re'], fit['gamma_opt']['im'])\n"
            "nfmin = float(n.nfmin_db[0]); rn = float(n.rn[0])\n"
            "z = complex(n.z_opt[0])\n"
            "g = (z - 50.0) / (z + 50.0)\n"
            "errs = []\n"
            "assert abs(nfmin - fit['nfmin_db']) < 1e-5, (nfmin, fit['nfmin_db'])\n"
            "assert abs(rn - fit['r'] * 50.0) < 1e-4, (rn, fit['r'])\n"
            "assert abs(g - gopt) < 1e-5, (g, gopt)\n"
            "for m, res in zip(d['input']['measurements'], d['residuals']['db']):\n"
            "    gs = m['mag'] * numpy.exp(1j * numpy.deg2rad(m['ang']))\n"
            "    nf = float(numpy.ravel(n.nfdb_gs(numpy.array([gs])))[0])\n"
            "    errs.append(m['nf_db'] - nf)\n"
            "    assert abs((m['nf_db'] - nf) - res) < 1e-4, (m, nf, res)\n"
            "print('result: max |measured - skrf| %.4f dB' % max(abs(e) for e in errs))\n");
    const ChildResult check = nf::testing::run_python({"check.py"}, dir.path(), 60.0);
    EXPECT_EQ(check.exit_status, 0) << check.err << check.out;
    // The largest deviation is printed for the reader of the log and is not tested, since it
    // depends on the noise put into the measurements.
    std::printf("  scikit-rf (%s): %s", crlf ? "CR LF" : "LF", check.out.c_str());
  }
}

TEST(SmithChart, WrittenOnlyWhereAskedAndNeverOverwrittenUnasked) {
  TempDir dir;
  write_measurements(dir, 7);
  const ChildResult first = run_report(dir, {"meas.txt", "--svg", "chart.svg", "--circle", "1.2"});
  ASSERT_EQ(first.exit_status, 0) << first.err;
  // The whole directory is compared, so a temporary file left behind by the writing of the chart
  // would fail the test too.
  const std::vector<std::string> expected_entries = {"chart.svg", "meas.txt"};
  EXPECT_EQ(dir.entries(), expected_entries);
  const std::string svg = read_file(dir.path() + "/chart.svg");
  EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\""), std::string::npos);
  // Seven labelled points, one requested circle with its label, GAopt.
  int points = 0;
  // The search result is stored inside the condition, and ++at steps past the match so that the
  // next search does not find the same one again.
  for (std::size_t at = 0; (at = svg.find("class=\"point\"", at)) != std::string::npos; ++at)
    ++points;
  EXPECT_EQ(points, 7);
  EXPECT_NE(svg.find("class=\"circle\""), std::string::npos);
  // The option was given as 1.2 and the label shows two decimals.
  EXPECT_NE(svg.find(">1.20 dB</text>"), std::string::npos);
  EXPECT_NE(svg.find("GAopt, NFmin"), std::string::npos);

  // This run asks for no circle, so its chart would differ from the first one. That is what makes
  // the comparison of the file's content below able to notice an overwrite.
  const ChildResult again = run_report(dir, {"meas.txt", "--svg", "chart.svg"});
  EXPECT_EQ(again.exit_status, 2);
  EXPECT_EQ(again.err,
            "noisefit-report: chart.svg: the file exists; give --force to replace it (--svg)\n");
  EXPECT_EQ(read_file(dir.path() + "/chart.svg"), svg);
  EXPECT_EQ(run_report(dir, {"meas.txt", "--svg", "chart.svg", "--force"}).exit_status, 0);
  const ChildResult onto_input = run_report(dir, {"meas.txt", "--svg", "meas.txt", "--force"});
  EXPECT_EQ(onto_input.exit_status, 2);
  EXPECT_EQ(onto_input.err,
            "noisefit-report: meas.txt: --svg names the input file meas.txt, which is never "
            "changed\n");
}

// The title drawn on the chart is read in three situations: no frequency, where the colon follows
// the file name at once; a frequency with its unit, where 1950MHz is shown as 1.95 GHz; and a bare
// number, which is taken as GHz because there is no IN to give a unit.
TEST(SmithChart, TheTitleNamesTheFrequencyWhenKnown) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> args;
    std::string title;  // the start of the title text
  };
  const std::string long_name = "a-long-name-of-a-measurement-file-of-the-bench-in-the-lab.txt";
  const std::vector<Case> cases = {
      {"no frequency", "meas.txt", {}, ">meas.txt: NFopt "},
      {"--freq with a unit",
       "meas.txt",
       {"--touchstone", "--freq", "1950MHz"},
       ">meas.txt at 1.95 GHz: NFopt "},
      {"a bare --freq",
       "meas.txt",
       {"--touchstone", "--freq", "10"},
       ">meas.txt at 10 GHz: NFopt "},
      {"a long name", long_name, {"--touchstone", "--freq", "2GHz"}, ">a-long-name-of-a-"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    nf::testing::Noise noise(11);
    dir.write_file(c.file, nf::testing::measurement_file(kDevice, 7, &noise, 0.02));
    std::vector<std::string> args = {c.file, "--svg", "chart.svg"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildResult r = run_report(dir, args);
    ASSERT_EQ(r.exit_status, 0) << c.name << ": " << r.err;
    const std::string svg = read_file(dir.path() + "/chart.svg");
    const std::size_t start = svg.find("class=\"title\">");
    ASSERT_NE(start, std::string::npos) << c.name;
    // The searched text class="title"> is 14 characters long, so the title starts 14 after its
    // position. The ">" is put back before the comparison because the expected starts contain it,
    // which pins them to the beginning of the text.
    const std::string title = svg.substr(start + 14, svg.find("</text>", start) - start - 14);
    EXPECT_EQ((">" + title).substr(0, c.title.size()), c.title) << c.name << ": " << title;
    // The angle comes after the file name, the frequency and NFopt, so finding it shows that a
    // long name did not push the rest of the title out.
    EXPECT_NE(title.find(" deg"), std::string::npos) << c.name << ": " << title;
  }
  // The long name is shortened and the frequency stays.
  TempDir dir;
  nf::testing::Noise noise(11);
  dir.write_file(long_name, nf::testing::measurement_file(kDevice, 7, &noise, 0.02));
  ASSERT_EQ(run_report(dir, {long_name, "--svg", "chart.svg", "--touchstone", "--freq", "2GHz"})
                .exit_status,
            0);
  const std::string svg = read_file(dir.path() + "/chart.svg");
  // There are two titles in the SVG. The <title> element keeps the long name in full, and the
  // drawn text with class "title" is cut to "..." before the frequency.
  EXPECT_NE(svg.find("<title>Smith chart: noise parameters of " + long_name + " at 2 GHz</title>"),
            std::string::npos);
  EXPECT_NE(svg.find("... at 2 GHz: NFopt "), std::string::npos) << svg.substr(0, 2000);
}

// The charts of the bundled examples and of a busy 12-point file, rendered
// by Chromium: no text covers another (the grid's labels included), and no
// placed label lies on a mark (a point, an --nf point, GAopt, a legend
// symbol).
TEST(SmithChart, NoLabelCoversAnotherOrAMarkInChromium) {
  // The marks are written as sums in the order of the comment on the field. The worked example has
  // 4 points, 2 --nf points, GAopt and 4 legend symbols, 11 in all; the charts without --nf have
  // only 3 legend symbols. A new kind of mark or legend entry changes these numbers.
  struct Case {
    const char* name;
    std::string example;  // under examples/, copied in as meas.txt; empty: 12 model points
    std::vector<std::string> args;
    int marks;  // points, --nf points, GAopt, legend symbols
  };
  const std::vector<Case> cases = {
      {"GaAs FET", "gaas-fet-10ghz.dat", {"--circle", "1.0", "--circle", "1.5"}, 4 + 1 + 3},
      {"worked example",
       "worked-example.dat",
       {"--circle", "2.0", "--circle", "2.5", "--nf", "0.3@45", "--nf", "0.5@-90"},
       4 + 2 + 1 + 4},
      {"bench", "bench/bench-2.2ghz.dat", {"--circle", "3.0", "--circle", "3.5"}, 12 + 1 + 3},
      {"12 points",
       "",
       {"--circle", "1.0", "--circle", "1.5", "--nf", "0.3@45", "--nf", "0.5@-90"},
       12 + 2 + 1 + 4},
  };
  NF_NEEDS_TOOL(nf::testing::chromium_available(), "chromium is not installed");
  for (const Case& c : cases) {
    TempDir dir;
    if (c.example.empty()) {
      write_measurements(dir, 12);
    } else {
      dir.write_file("meas.txt",
                     read_file(std::string(NOISEFIT_SOURCE_DIR) + "/examples/" + c.example));
    }
    std::vector<std::string> args = {"meas.txt", "--svg", "chart.svg"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildResult r = run_report(dir, args);
    ASSERT_EQ(r.exit_status, 0) << c.name << ": " << r.err;
    // The chart must be well-formed XML before the browser measures it, so that a markup error is
    // reported as such and not as missing or misplaced boxes.
    ASSERT_EQ(nf::testing::expat_error(dir, "chart.svg"), "") << c.name;
    const std::string svg = read_file(dir.path() + "/chart.svg");
    const std::vector<nf::testing::RenderedText> texts = nf::testing::chromium_text_boxes(dir, svg);
    const std::vector<nf::testing::RenderedText> marks =
        nf::testing::chromium_boxes(dir, svg, nf::testing::kSmithMarks);
    // An empty list would let the loops below pass without comparing anything. This bound and the
    // exact count of marks make sure that the browser really found the texts and marks.
    ASSERT_GT(texts.size(), 15u) << c.name;
    EXPECT_EQ(marks.size(), static_cast<std::size_t>(c.marks)) << c.name;
    // Starting j at i + 1 compares each pair once and no text with itself; 16 texts give 120
    // pairs.
    for (std::size_t i = 0; i < texts.size(); ++i) {
      for (std::size_t j = i + 1; j < texts.size(); ++j) {
        EXPECT_FALSE(boxes_overlap(texts[i].box, texts[j].box))
            << c.name << ": \"" << texts[i].text << "\" and \"" << texts[j].text << "\"";
      }
      // Grid labels are skipped only after they have been compared with the other texts. They
      // stand at places given by the grid, so a measured point may fall on one, while the other
      // labels are expected to keep clear of the marks.
      if (texts[i].css_class == "gridlabel") continue;
      for (const nf::testing::RenderedText& mark : marks) {
        EXPECT_FALSE(boxes_overlap(texts[i].box, mark.box))
            << c.name << ": \"" << texts[i].text << "\" lies on a mark at " << mark.box.left << ","
            << mark.box.top;
      }
    }
  }
}

TEST(SmithChart, HeadlessChromiumRendersTheChart) {
  NF_NEEDS_TOOL(nf::testing::chromium_available(), "chromium is not installed");
  TempDir dir;
  write_measurements(dir, 12);
  ASSERT_EQ(
      run_report(dir, {"meas.txt", "--svg", "chart.svg", "--circle", "1.0", "--circle", "1.5"})
          .exit_status,
      0);
  const ChildResult shot =
      nf::testing::chromium_screenshot(dir, "chart.svg", "chart.png", 640, 640);
  ASSERT_EQ(shot.exit_status, 0) << shot.err;
  ASSERT_TRUE(std::filesystem::exists(dir.path() + "/chart.png")) << shot.err;
  // The PNG decoded by Python's zlib: the share of pixels inside the unit
  // circle (centre 320,320, radius 270) that are not the white background,
  // and the pixels outside the chart's area that are not white.
  dir.write_file(
      "pixels.py",
      "import struct, zlib\n"
      "data = open('chart.png', 'rb').read()\n"
      "assert data[:8] == b'\\x89PNG\\r\\n\\x1a\\n'\n"
      "pos, idat = 8, b''\n"
      "while pos < len(data):\n"
      "    n, kind = struct.unpack('>I4s', data[pos:pos + 8])\n"
      "    body = data[pos + 8:pos + 8 + n]\n"
      "    if kind == b'IHDR': w, h, depth, ctype = struct.unpack('>IIBB', body[:10])\n"
      "    if kind == b'IDAT': idat += body\n"
      "    pos += 12 + n\n"
      "assert depth == 8 and ctype in (2, 6), (depth, ctype)\n"
      "bpp = 3 if ctype == 2 else 4\n"
      "raw = zlib.decompress(idat)\n"
      "stride = w * bpp\n"
      "rows, prev, at = [], bytearray(stride), 0\n"
      "for y in range(h):\n"
      "    f = raw[at]; line = bytearray(raw[at + 1:at + 1 + stride]); at += 1 + stride\n"
      "    for i in range(stride):\n"
      "        a = line[i - bpp] if i >= bpp else 0\n"
      "        b = prev[i]; c = prev[i - bpp] if i >= bpp else 0\n"
      "        if f == 1: line[i] = (line[i] + a) & 255\n"
      "        elif f == 2: line[i] = (line[i] + b) & 255\n"
      "        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255\n"
      "        elif f == 4:\n"
      "            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)\n"
      "            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & "
      "255\n"
      "    rows.append(line); prev = line\n"
      "inside = marked = 0\n"
      "for y in range(0, min(h, 640), 2):\n"
      "    for x in range(0, min(w, 640), 2):\n"
      "        if (x - 320) ** 2 + (y - 320) ** 2 < 260 ** 2:\n"
      "            inside += 1\n"
      "            r, g, b = rows[y][x * bpp:x * bpp + 3]\n"
      "            if r + g + b < 3 * 235: marked += 1\n"
      "print('result:', w, h, inside, marked)\n");
  // The script walks the PNG chunk by chunk, 12 bytes plus the body each, joins the IDAT bodies
  // into one zlib stream and undoes the row filters from the bytes to the left, above and upper
  // left. It then samples every second pixel in both directions within 260 of the centre, about
  // 53000 in all, and counts one as marked when r + g + b is below 705.
  const ChildResult pixels = nf::testing::run_python({"pixels.py"}, dir.path(), 60.0);
  ASSERT_EQ(pixels.exit_status, 0) << pixels.err;
  int w = 0, h = 0, inside = 0, marked = 0;
  // Four converted numbers prove that the script reached its last line. With fewer, the zeros set
  // above would go into the comparisons below and give misleading failures.
  ASSERT_EQ(std::sscanf(pixels.out.c_str(), "%d %d %d %d", &w, &h, &inside, &marked), 4);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 640);
  // Grid circles, points, labels and noise circles darken a few per cent of
  // the disc; a blank page darkens none.
  EXPECT_GT(marked, inside / 50) << marked << " of " << inside;
  // The upper bound catches the opposite of a blank page: a disc that is filled dark, as a shape
  // drawn with a fill instead of an outline would make it.
  EXPECT_LT(marked, inside / 2) << marked << " of " << inside;
  std::printf("  chromium screenshot %dx%d: %d of %d sampled pixels inside the unit circle drawn\n",
              w, h, marked, inside);
}

// Every option that reads a Touchstone file reads it with the one reader: a
// bad file gets the same refusal (wording and status 2) whichever option
// names it, and nothing is written.
TEST(TouchstoneFiles, EveryOptionThatReadsOneRefusesABadFileAlike) {
  const std::string option = "# GHz S MA R 50\n";
  const std::string row1 = "1.0 0.60 -40 4.5 150 0.05 60 0.50 -30\n";
  const std::string row3 = "3.0 0.50 -100 3.5 95 0.07 40 0.40 -70\n";
  const std::string v2 = "[Version] 2.0\n" + option + "[Number of Ports] 2\n";
  const std::string v2_data = "[Network Data]\n" + row1 + row3;
  const struct {
    const char* name;
    std::string text;
    std::string message;  // after "noisefit-report: bad.s2p"
  } cases[] = {
      {"a one-port file", option + "1.0 0.5 -30\n2.0 0.4 -60\n",
       ", line 2: a two-port record holds 9 numbers (frequency, S11, S21, S12, S22); this one "
       "ends after 3, where line 3 starts another with its frequency (3 numbers a line is a "
       "one-port file's layout)"},
      {"no option line", row1, ", line 1: data before the option line (\"# ...\")"},
      {"Z-parameters", "# GHz Z MA R 50\n" + row1,
       ", line 1: the file holds Z-parameters; only S-parameters are read"},
      {"a 75 ohm reference", "# GHz S MA R 75\n" + row1,
       ", line 1: the reference resistance is 75 ohm; only 50 ohm files are read (they are not "
       "renormalised)"},
      {"the reference given twice", "# GHz S MA R 50 R 50\n" + row1,
       ", line 1: the option line gives more than one reference resistance (R)"},
      {"two units", "# GHz MHz S MA\n" + row1,
       ", line 1: the option line gives more than one frequency unit (MHz)"},
      {"a word not understood", "# GHz S MA XYZ\n" + row1,
       ", line 1: option line word \"XYZ\" not understood"},
      {"a number that underflows", option + "1.0 0.60 -40 4.5 150 0.05 60 1e-400 -30\n",
       ", line 2: \"1e-400\" underflows: it is nearer 0 than the smallest double (4.9e-324); "
       "write 0 for zero"},
      {"no network data", option + "! nothing\n", ": no network data"},
      {"a form feed in a comment", option + "! page\f2\n" + row1 + row3,
       ", line 2: control byte 0x0C"},
      {"an escape in a data line", option + "1.0\x1b" + row1, ", line 2: control byte 0x1B"},
      {"a line longer than 64 KiB", option + "! " + std::string(70000, 'x') + "\n",
       ": line 2: longer than 65536 bytes"},
      {"a noise record of 4 numbers", option + row1 + row3 + "2.0 0.8 0.45 60\n",
       ", line 4: a noise record is one line of 5 numbers (frequency, NFmin, |Gopt|, angle, "
       "Rn/50); this line holds 4 (a frequency not above the last network frequency starts the "
       "noise block)"},
      {"noise frequencies that do not increase",
       option + row1 + row3 + "2.0 0.8 0.45 60 0.12\n! c\n2.0 0.8 0.45 60 0.12\n",
       ", line 6: noise block frequency 2 GHz not above the one before"},
      {"a 2.0 keyword in a 1.x file", option + "[Number of Ports] 2\n" + row1,
       ", line 2: keyword [Number of Ports] of Touchstone 2.0 in a file that does not start "
       "with [Version] 2.0"},
      {"2.0: version 2.1", "[Version] 2.1\n" + option,
       ", line 1: [Version] 2.1: only version 2.0 (and 1.x files without [Version]) is read"},
      {"2.0: no [Two-Port Data Order]", v2 + "[Number of Frequencies] 2\n" + v2_data + "[End]\n",
       ", line 5: [Network Data] without [Two-Port Data Order] before it"},
      {"2.0: a 75 ohm [Reference]",
       v2 + "[Two-Port Data Order] 21_12\n[Reference] 50 75\n[Number of Frequencies] 2\n" +
           v2_data + "[End]\n",
       ", line 5: [Reference] 75 ohm; only 50 ohm files are read (they are not renormalised)"},
      {"2.0: [Number of Frequencies] not the count",
       v2 + "[Two-Port Data Order] 21_12\n[Number of Frequencies] 3\n" + v2_data + "[End]\n",
       ", line 9: [Number of Frequencies] is 3 and [Network Data] holds 2"},
      {"2.0: no [End]", v2 + "[Two-Port Data Order] 21_12\n[Number of Frequencies] 2\n" + v2_data,
       ": no [End] after the data"},
      {"2.0: [Matrix Format]",
       v2 + "[Two-Port Data Order] 21_12\n[Matrix Format] Full\n[Number of Frequencies] 2\n" +
           v2_data + "[End]\n",
       ", line 5: keyword [Matrix Format] is not read (a two-port file of S-parameters on 50 ohm "
       "needs none)"},
      {"2.0: [Noise Data] without its count",
       v2 + "[Two-Port Data Order] 21_12\n[Number of Frequencies] 2\n" + v2_data +
           "[Noise Data]\n2.0 0.8 0.45 60 0.12\n[End]\n",
       ", line 9: [Noise Data] without [Number of Noise Frequencies]"},
      {"2.0: data after [End]",
       v2 + "[Two-Port Data Order] 21_12\n[Number of Frequencies] 2\n" + v2_data + "[End]\n" + row1,
       ", line 10: a line after [End]"},
  };
  // In RI form these rows say S11 = 0, S21 = 1, S12 = 1 and S22 = 0, an ideal through connection.
  // Its rows at 1 and 3 GHz enclose the --freq 2 that all the runs use.
  const std::string thru = "# GHz S RI R 50\n1 0 0 1 0 1 0 0 0\n3 0 0 1 0 1 0 0 0\n";
  // The bad file takes each role in turn while its partners are good files. A refusal that names
  // bad.s2p can then only come from the reading of that role.
  const std::vector<std::vector<std::string>> options = {
      {"--input-network", "bad.s2p"},
      {"--dut", "bad.s2p", "--receiver", "rx.s2p"},
      {"--dut", "dut.s2p", "--output-network", "bad.s2p"},
      {"--dut", "dut.s2p", "--receiver", "bad.s2p"},
      {"--merge-s2p", "bad.s2p", "--output", "out.s2p"},
  };
  TempDir dir;
  write_measurements(dir, 7);
  dir.write_file("dut.s2p", kTwoPort);
  // The row at 1 GHz is not above the through's last frequency of 3 GHz, so it starts a noise
  // block, giving the receiver noise data on both sides of 2 GHz.
  dir.write_file("rx.s2p", thru + "1 2 0.2 30 0.8\n3 2 0.2 30 0.8\n");
  dir.write_file("good.s2p", thru);
  // Good files pass through each option.
  const std::vector<std::vector<std::string>> good = {
      {"--input-network", "good.s2p"},
      {"--dut", "dut.s2p", "--receiver", "rx.s2p"},
      {"--dut", "dut.s2p", "--output-network", "good.s2p"},
      {"--merge-s2p", "good.s2p", "--output", "good_out.s2p"},
  };
  // The good runs come first because they show that the option sets and partner files are
  // accepted. Without them a refusal below might be due to the command line. The loop copies args,
  // so the additions do not reach the table.
  for (std::vector<std::string> args : good) {
    args.insert(args.begin(), "meas.txt");
    args.insert(args.end(), {"--freq", "2"});
    const ChildResult r = run_report(dir, args);
    EXPECT_EQ(r.exit_status, 0) << args[1] << ": " << r.err;
  }
  for (const auto& c : cases) {
    dir.write_file("bad.s2p", c.text);
    for (std::vector<std::string> args : options) {
      // The name is taken before meas.txt is put in front, which moves every position by one. The
      // lists that begin with --dut are labelled by their second option.
      const std::string named = args[0] == "--dut" ? args[2] : args[0];
      args.insert(args.begin(), "meas.txt");
      args.insert(args.end(), {"--freq", "2"});
      const ChildResult r = run_report(dir, args);
      EXPECT_EQ(r.exit_status, 2) << c.name << " through " << named;
      EXPECT_EQ(r.err, "noisefit-report: bad.s2p" + c.message + "\n")
          << c.name << " through " << named;
      EXPECT_EQ(r.out, "") << c.name << " through " << named;
      EXPECT_FALSE(exists(dir, "out.s2p")) << c.name;
    }
  }
}

// A Touchstone 2.0 IN gives a 2.0 OUT: IN's lines through its last network
// record as they were, [Number of Noise Frequencies] before [Network Data],
// the block after [Noise Data], then [End]. Keywords are read in any letter
// case, [Reference] may give its values on the next line. OUT is read back
// by every option; merged again with --replace-noise it comes out the same,
// and without it its noise block is refused.
TEST(MergeS2p, ATouchstone2InGivesATouchstone2Out) {
  TempDir dir;
  write_measurements(dir, 7);
  // The head is eight lines long and mixes the letter cases on purpose. It has to come out exactly
  // so, which means the program may not write the keywords anew in a spelling of its own.
  const std::string head =
      "! a test amplifier\n"
      "[Version] 2.0\n"
      "# GHz S MA R 50\n"
      "[number of ports] 2\n"
      "[Two-Port Data Order] 21_12\n"
      "[NUMBER OF FREQUENCIES] 3\n"
      "[Reference]\n"
      "50 50\n";
  const std::string network =
      "[Network Data] ! S11 S21 S12 S22\n"
      "1.0 0.60 -40 4.5 150 0.05 60 0.50 -30\n"
      "2.0 0.55 -70 4.0 120 0.06 50 0.45 -50\n"
      "3.0 0.50 -100 3.5 95 0.07 40 0.40 -70\n";
  dir.write_file("in.s2p", head + network + "! the end\n[End]\n");
  const ChildResult line = run_report(dir, {"meas.txt", "--touchstone", "--freq", "2"});
  ASSERT_EQ(line.exit_status, 0) << line.err;
  const ChildResult r =
      run_report(dir, {"meas.txt", "--merge-s2p", "in.s2p", "--freq", "2", "--output", "out.s2p"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string out = read_file(dir.path() + "/out.s2p");
  // The count of noise frequencies is expected between head and network, and [Noise Data] right
  // after the last network row. IN's "! the end" comment therefore cannot remain between the two.
  const std::string start = head + "[Number of Noise Frequencies] 1\n" + network + "[Noise Data]\n";
  EXPECT_EQ(out.rfind(start, 0), 0u) << out;
  // This must hold before the next line subtracts both lengths from the size of OUT: with a
  // shorter file the unsigned difference would wrap and substr would throw. The 6 there is the
  // length of "[End]\n".
  ASSERT_GT(out.size(), start.size() + line.out.size());
  EXPECT_EQ(out.substr(out.size() - line.out.size() - 6), line.out + "[End]\n") << out;
  EXPECT_EQ(out.substr(start.size()).rfind("! noise parameters fitted by noisefit-report ", 0), 0u);

  // Read back: its noise block by --receiver, its network by the others.
  dir.write_file("rx.s2p", out);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--dut", "in.s2p", "--receiver", "rx.s2p"}, {"--input-network", "thru.s2p"}}) {
    // The through is symmetrical, so its 12_21 order does not affect the result; what is tested is
    // that the keyword is accepted. Its option line gives no R, which in a Touchstone file means
    // 50 ohm.
    dir.write_file("thru.s2p",
                   "[Version] 2.0\n# GHz S RI\n[Number of Ports] 2\n[Two-Port Data Order] "
                   "12_21\n[Number of Frequencies] 2\n[Network Data]\n1 0 0 1 0 1 0 0 0\n3 0 0 1 "
                   "0 1 0 0 0\n[End]\n");
    std::vector<std::string> all = {"meas.txt", "--freq", "2"};
    all.insert(all.end(), args.begin(), args.end());
    const ChildResult read = run_report(dir, all);
    EXPECT_EQ(read.exit_status, 0) << args[0] << ": " << read.err;
  }
  // OUT serves as IN for the same frequency and measurements, so the result must be the same
  // bytes. A second count line, a doubled comment or a doubled [End] would show up as a
  // difference.
  const ChildResult again = run_report(dir, {"meas.txt", "--merge-s2p", "rx.s2p", "--freq", "2",
                                             "--output", "again.s2p", "--replace-noise"});
  ASSERT_EQ(again.exit_status, 0) << again.err;
  EXPECT_EQ(read_file(dir.path() + "/again.s2p"), out);
  const ChildResult refused =
      run_report(dir, {"meas.txt", "--merge-s2p", "rx.s2p", "--freq", "2", "--output", "no.s2p"});
  EXPECT_EQ(refused.exit_status, 2);
  // The expected start ends with the [Noise Data] line, so its number of newlines is that line's
  // number: 8 for the head, 1 for the count, 4 for the network and 1 for [Noise Data] make 14.
  const std::size_t noise_line =
      static_cast<std::size_t>(std::count(start.begin(), start.end(), '\n'));
  EXPECT_EQ(refused.err, "noisefit-report: rx.s2p, line " + std::to_string(noise_line) +
                             ": IN already holds a noise block ([Noise Data]); --replace-noise "
                             "replaces it\n");
  EXPECT_FALSE(exists(dir, "no.s2p"));
}

// [Two-Port Data Order] 12_21 gives S12 before S21; 21_12 (and every 1.x
// file) S21 before S12: the same network written either way corrects the
// measurements alike, and the columns read in the wrong order do not.
TEST(TouchstoneFiles, TheTwoPortDataOrderSaysWhereS21Is) {
  TempDir dir;
  write_measurements(dir, 7);
  // A passive, non-reciprocal input network: S21 0.9, S12 0.5.
  const std::string s11 = " 0.1 10";
  // The two transmissions differ in size and angle. With equal values both column orders would
  // describe the same network and the test could not tell them apart.
  const std::string s21 = " 0.9 -30";
  const std::string s12 = " 0.5 -20";
  const std::string s22 = " 0.1 40\n";
  const std::string v2 = "[Version] 2.0\n# GHz S MA R 50\n[Number of Ports] 2\n";
  // The parameters are called second and third because they are columns as written; which of them
  // is S21 depends on the order given with them. The last fragment, s22, carries the newline that
  // ends each row.
  const auto v2_file = [&](const std::string& order, const std::string& second,
                           const std::string& third) {
    return v2 + "[Two-Port Data Order] " + order + "\n[Number of Frequencies] 2\n[Network Data]\n" +
           "1" + s11 + second + third + s22 + "3" + s11 + second + third + s22 + "[End]\n";
  };
  // Every variant is written under the same name and run with the same arguments, so two reports
  // can differ only through what was read from the file.
  const auto json = [&](const std::string& text) {
    dir.write_file("fix.s2p", text);
    const ChildResult r =
        run_report(dir, {"meas.txt", "--input-network", "fix.s2p", "--freq", "2", "--json"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return r.out;
  };
  const std::string v1 =
      json("# GHz S MA R 50\n1" + s11 + s21 + s12 + s22 + "3" + s11 + s21 + s12 + s22);
  EXPECT_EQ(json(v2_file("21_12", s21, s12)), v1);
  // The columns are swapped together with the keyword, so the network is the same and the report
  // must be too. A reader that ignored the keyword would take 0.5 for S21 and fail here.
  EXPECT_EQ(json(v2_file("12_21", s12, s21)), v1);
  // The columns are those of the 21_12 file under the other keyword, so S21 is read as 0.5. The
  // report has to change, which shows that the equalities above are not met merely because the
  // order has no effect on the result.
  EXPECT_NE(json(v2_file("12_21", s21, s12)), v1);
}

}  // namespace
}  // namespace nf::report
