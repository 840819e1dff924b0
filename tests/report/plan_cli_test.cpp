// noisefit-report --plan through the real program: the claim against its
// own table, the best usual pattern as shown, the Monte Carlo of the plan
// and of that pattern, and a template for a tuner that reaches nearly 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "report_exe.h"
#include "support/child_process.h"
#include "synthetic.h"

namespace {

using nf::testing::ChildResult;
using nf::testing::TempDir;

constexpr double kPi = 3.14159265358979323846;
const char* const kRows[4] = {"    NFmin dB", "    Rn ohm", "    |GAopt|", "    ang GAopt deg"};

ChildResult report(const TempDir& dir, const std::vector<std::string>& args) {
  return nf::testing::run_report(dir, args, "", 60);
}

// The "+-" values of the line of out that starts with prefix, from `from`.
std::vector<double> plus_minus_values(const std::string& out, const std::string& prefix,
                                      std::size_t from = 0) {
  std::vector<double> values;
  const std::size_t at = out.find(prefix, from);
  if (at == std::string::npos) return values;
  const std::size_t end = out.find('\n', at);
  for (std::size_t pm = out.find("+-", at); pm < end; pm = out.find("+-", pm + 2)) {
    values.push_back(std::strtod(out.c_str() + pm + 2, nullptr));
  }
  return values;
}

// The standard deviations of the Monte Carlo block of out.
std::vector<double> monte_carlo_spreads(const std::string& out) {
  std::vector<double> spreads;
  const std::size_t mc = out.find("  Monte Carlo: ");
  if (mc == std::string::npos) return spreads;
  for (const char* row : kRows) {
    const std::size_t at = out.find(row, mc);
    if (at == std::string::npos) return {};
    spreads.push_back(std::strtod(out.c_str() + at + 19, nullptr));
  }
  return spreads;
}

struct Claim {
  double planned = NAN;
  double usual = NAN;
  std::string shape;
};

Claim claim_of(const std::string& out) {
  Claim c;
  const std::size_t at = out.find("  criterion of this plan ");
  if (at == std::string::npos) return c;
  if (std::sscanf(out.c_str() + at, "  criterion of this plan %lf, of the best usual pattern %lf",
                  &c.planned, &c.usual) != 2) {
    return Claim{};
  }
  const std::size_t colon = out.find(": ", at);
  c.shape = out.substr(colon + 2, out.find('\n', colon) - colon - 2);
  return c;
}

// A line "MAG ANG" of a point as the planner writes it.
std::string point_line(double mag, double deg) {
  const double a = deg * kPi / 180.0;
  const double written = mag == 0.0 ? 0.0 : std::atan2(std::sin(a), std::cos(a)) * 180.0 / kPi;
  char line[64];
  std::snprintf(line, sizeof line, "%.3f %.2f\n", mag, written);
  return line;
}

// The points of "the centre and N points at R from A deg" or "the centre,
// N points at R from A deg and M at R2 from A2 deg", one line each.
std::string shape_points(const std::string& shape) {
  std::string lines = point_line(0.0, 0.0);
  int n = 0;
  int m = 0;
  double r = 0, a = 0, r2 = 0, a2 = 0;
  if (std::sscanf(shape.c_str(), "the centre and %d points at %lf from %lf deg", &n, &r, &a) == 3) {
    for (int i = 0; i < n; ++i) lines += point_line(r, a + 360.0 * i / n);
  } else if (std::sscanf(shape.c_str(),
                         "the centre, %d points at %lf from %lf deg and %d at %lf from %lf deg", &n,
                         &r, &a, &m, &r2, &a2) == 6) {
    for (int i = 0; i < n; ++i) lines += point_line(r, a + 360.0 * i / n);
    for (int i = 0; i < m; ++i) lines += point_line(r2, a2 + 360.0 * i / m);
  } else {
    ADD_FAILURE() << "not a usual shape: " << shape;
  }
  return lines;
}

// Through the program, on a SiGe bipolar transistor at 1 GHz (Gopt near the
// centre) and pHEMTs at 5.8 and 10 GHz: the criterion the plan prints is
// the one its own table gives (the largest ratio of its column to the
// smallest usual one), so is the best usual pattern's, the plan's is no
// higher, and the best usual pattern judged with --plan FILE predicts what
// the table shows beside the plan. Monte Carlo refits (2,000 sets, standard
// error 1.6 %) confirm the plan's predictions to 10 % and its criterion
// against the best usual pattern's to 7 %.
TEST(PlanExecutable, TheClaimIsWhatTheAssessmentsShow) {
  const struct {
    const char* device;
    int k;
  } cases[] = {{"0.95,4.57,0.099@163", 12},
               {"0.45,4,0.45@115", 7},
               {"0.7,2.5,0.35@175", 12},
               {"0.5,10,0.5@60", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.device) + ", " + std::to_string(c.k) + " points");
    TempDir dir;
    const ChildResult plan =
        report(dir, {"--plan", "--device", c.device, "--points", std::to_string(c.k),
                     "--monte-carlo", "2000", "--seed", "3"});
    ASSERT_EQ(plan.exit_status, 0) << plan.err;
    const Claim claim = claim_of(plan.out);
    ASSERT_FALSE(std::isnan(claim.planned)) << plan.out;
    EXPECT_LE(claim.planned, claim.usual);
    const std::size_t table = plan.out.find("this plan   best usual  smallest usual");
    ASSERT_NE(table, std::string::npos) << plan.out;
    double planned = 0.0;
    double usual = 0.0;
    std::vector<double> planned_column;
    std::vector<double> smallest;
    const std::string judged_lines = shape_points(claim.shape);
    dir.write_file("usual.txt", judged_lines);
    const ChildResult judged = report(
        dir, {"--plan", "usual.txt", "--device", c.device, "--monte-carlo", "2000", "--seed", "3"});
    ASSERT_EQ(judged.exit_status, 0) << judged.err;
    const bool none_smaller =
        plan.out.find("no usual pattern predicts a smaller uncertainty of any parameter") !=
        std::string::npos;
    for (const char* row : kRows) {
      const std::vector<double> v = plus_minus_values(plan.out, row, table);
      ASSERT_EQ(v.size(), 3u) << row << plan.out;
      planned = std::fmax(planned, v[0] / v[2]);
      usual = std::fmax(usual, v[1] / v[2]);
      planned_column.push_back(v[0]);
      smallest.push_back(v[2]);
      EXPECT_LE(v[2], v[1]) << row;
      if (none_smaller) {
        EXPECT_LE(v[0], v[2]) << row;
      }
      const std::vector<double> j = plus_minus_values(judged.out, row);
      ASSERT_EQ(j.size(), 1u) << judged.out;
      EXPECT_EQ(j[0], v[1]) << row << judged_lines;
    }
    // The printed columns carry 2 to 4 digits.
    EXPECT_NEAR(claim.planned, planned, 0.015 * planned) << plan.out;
    EXPECT_NEAR(claim.usual, usual, 0.015 * usual) << plan.out;

    const std::vector<double> planned_mc = monte_carlo_spreads(plan.out);
    const std::vector<double> usual_mc = monte_carlo_spreads(judged.out);
    ASSERT_EQ(planned_mc.size(), 4u) << plan.out;
    ASSERT_EQ(usual_mc.size(), 4u) << judged.out;
    double planned_worst = 0.0;
    double usual_worst = 0.0;
    for (std::size_t q = 0; q < 4; ++q) {
      EXPECT_NEAR(planned_mc[q] / planned_column[q], 1.0, 0.1) << kRows[q];
      planned_worst = std::fmax(planned_worst, planned_mc[q] / smallest[q]);
      usual_worst = std::fmax(usual_worst, usual_mc[q] / smallest[q]);
    }
    EXPECT_LE(planned_worst, 1.07 * usual_worst);
  }
}

// The SiGe transistor, 12 points: the plan put 10 of 12 points on the 0.8
// rim and predicted 0.048 dB for NFmin against 0.023 dB for the centre, 5
// points at 0.36 and 6 at 0.8, and 400 simulated sets confirmed 0.049
// against 0.023 dB. The plan now predicts no more than that pattern for
// NFmin and Rn, and the simulation agrees (to 7 %).
TEST(PlanExecutable, TheSiGeTransistorIsPlannedNoWorseThanTwoRings) {
  TempDir dir;
  const std::vector<std::string> device = {
      "--device", "0.95,4.57,0.099@163", "--monte-carlo", "400", "--seed", "11"};
  std::vector<std::string> args = {"--plan", "--points", "12"};
  args.insert(args.end(), device.begin(), device.end());
  const ChildResult plan = report(dir, args);
  ASSERT_EQ(plan.exit_status, 0) << plan.err;
  std::string rings = point_line(0.0, 0.0);
  for (int i = 0; i < 5; ++i) rings += point_line(0.36, 72.0 * i);
  for (int i = 0; i < 6; ++i) rings += point_line(0.8, 30.0 + 60.0 * i);
  dir.write_file("rings.txt", rings);
  args = {"--plan", "rings.txt"};
  args.insert(args.end(), device.begin(), device.end());
  const ChildResult judged = report(dir, args);
  ASSERT_EQ(judged.exit_status, 0) << judged.err;
  const std::size_t table = plan.out.find("predicted uncertainties");
  for (int q : {0, 1}) {
    const std::vector<double> planned = plus_minus_values(plan.out, kRows[q], table);
    const std::vector<double> two_rings = plus_minus_values(judged.out, kRows[q]);
    ASSERT_FALSE(planned.empty()) << plan.out;
    ASSERT_FALSE(two_rings.empty()) << judged.out;
    EXPECT_LE(planned[0], two_rings[0]) << kRows[q] << plan.out;
    EXPECT_LE(monte_carlo_spreads(plan.out)[static_cast<std::size_t>(q)],
              1.07 * monte_carlo_spreads(judged.out)[static_cast<std::size_t>(q)])
        << kRows[q];
  }
  EXPECT_NEAR(plus_minus_values(judged.out, kRows[0])[0], 0.023, 0.0005);
}

// A tuner that reaches nearly 1: the template printed magnitudes 1.000
// (five of seven), "condition number inf" and no predictions, and its own
// reader refused it. The magnitudes now read back below 1 (also in single
// precision, as the measurement reader judges them) and within the reach,
// the plan is judged as printed (--plan FILE on the template predicts the
// same), and the filled-in template is fitted. A reach that is 1 in single
// precision is refused.
TEST(PlanExecutable, TheTemplateOfAReachNearOneReadsBackBelowOne) {
  const nf::testing::Device device{0.5, 0.2, 0.5, 60.0};  // the default device
  for (const char* reach : {"0.9999", "0.99999996", "0.7777"}) {
    SCOPED_TRACE(reach);
    TempDir dir;
    const ChildResult plan = report(dir, {"--plan", "--max-gamma", reach});
    ASSERT_EQ(plan.exit_status, 0) << plan.err;
    EXPECT_EQ(plan.out.find("condition number inf"), std::string::npos) << plan.out;
    std::string filled;
    int lines = 0;
    std::istringstream in(plan.out);
    for (std::string line; std::getline(in, line);) {
      const std::size_t blank = line.find("____");
      if (line.empty() || line[0] == ' ' || blank == std::string::npos) continue;
      ++lines;
      char mag_text[32] = {};
      double deg = 0.0;
      ASSERT_EQ(std::sscanf(line.c_str(), "%31s %lf", mag_text, &deg), 2) << line;
      const double mag = std::strtod(mag_text, nullptr);
      EXPECT_LT(mag, 1.0) << line;
      EXPECT_LT(static_cast<float>(mag), 1.0f) << line;
      EXPECT_LE(mag, std::strtod(reach, nullptr)) << line;
      char nf[32];
      std::snprintf(nf, sizeof nf, "%.4f", nf::testing::noise_figure_db(device, mag, deg));
      filled += line.substr(0, blank) + nf + "\n";
    }
    EXPECT_EQ(lines, 7) << plan.out;
    dir.write_file("meas.txt", filled);
    const ChildResult judged = report(dir, {"--plan", "meas.txt"});
    ASSERT_EQ(judged.exit_status, 0) << judged.err << filled;
    const std::size_t table = plan.out.find("predicted uncertainties");
    ASSERT_NE(table, std::string::npos) << plan.out;
    for (const char* row : kRows) {
      const std::vector<double> planned = plus_minus_values(plan.out, row, table);
      const std::vector<double> again = plus_minus_values(judged.out, row);
      ASSERT_FALSE(planned.empty());
      ASSERT_FALSE(again.empty()) << judged.out;
      EXPECT_EQ(planned[0], again[0]) << row;
    }
    const ChildResult fit = report(dir, {"meas.txt"});
    EXPECT_EQ(fit.exit_status, 0) << fit.err << filled;
  }
  TempDir dir;
  const ChildResult one = report(dir, {"--plan", "--max-gamma", "0.99999999"});
  EXPECT_EQ(one.exit_status, 2);
  EXPECT_EQ(one.err,
            "noisefit-report: --max-gamma 0.99999999: the tuner's reach must be at least 0.05 and "
            "below 1 (see --help)\n");
}

// A value each option accepts, by the name of its value in --help.
std::string value_for(const std::string& value_name) {
  const struct {
    const char* name;
    const char* value;
  } values[] = {{"NF", "1.5"},
                {"MAG@ANG", "0.3@45"},
                {"F", "2GHz"},
                {"FREQ", "2"},
                {"DB", "0.1"},
                {"G", "0.01"},
                {"N", "50"},
                {"S", "5"},
                {"M", "0.7"},
                {"K", "6"},
                {"NFMIN_DB,RN_OHM,MAG@ANG", "0.9,20,0.3@120"}};
  for (const auto& v : values) {
    if (value_name == v.name) return v.value;
  }
  return "cand.txt";  // a file name (of the candidates, for --candidates)
}

struct OptionSignature {
  std::string name;
  std::string value_name;  // empty for a flag
};

// The options --help lists ("  --name [VALUE]  help").
std::vector<OptionSignature> help_options(const std::string& help) {
  std::vector<OptionSignature> options;
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("  --", 0) != 0) continue;
    std::istringstream words(line.substr(0, line.find("   ", 2)));
    OptionSignature o;
    words >> o.name >> o.value_name;
    options.push_back(o);
  }
  return options;
}

// The option names of a list "--a, --b, --c" up to `end`.
std::vector<std::string> names_in(const std::string& text, const std::string& start,
                                  const std::string& end) {
  std::vector<std::string> names;
  const std::size_t from = text.find(start);
  if (from == std::string::npos) return names;
  std::string list = text.substr(from + start.size());
  list = list.substr(0, list.find(end));
  for (char& c : list) {
    if (c == ',' || c == '\n') c = ' ';
  }
  std::istringstream words(list);
  for (std::string w; words >> w;) names.push_back(w);
  return names;
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Every option --help lists is used or refused in each of the three modes
// (a fit, --plan, --plan FILE), as --help says: used where it is named for
// --plan (the output or the status changes with it), otherwise refused with
// the one message of the option table. --plan --plot, --monte-carlo and
// --input-network gave the plain plan; options added to the table later
// are covered too.
TEST(PlanExecutable, EveryOptionIsUsedOrRefusedInEachMode) {
  TempDir dir;
  dir.write_file("meas.txt", "0 0 1\n0.3 0 1\n0.3 90 1\n0.5 180 1\n");
  std::string candidates;
  for (int i = 0; i < 40; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%.3f %.1f\n", 0.1 + 0.02 * (i % 35), 37.0 * i - 180.0);
    candidates += line;
  }
  dir.write_file("cand.txt", candidates);
  const ChildResult help = report(dir, {"--help"});
  ASSERT_EQ(help.exit_status, 0);
  std::string paragraph = help.out.substr(help.out.find("With --plan these options"));
  const std::vector<std::string> with_plan =
      names_in(paragraph, "With --plan these options are used:", ";");
  const std::vector<std::string> without_file = names_in(paragraph, "without FILE also", ".");
  const std::vector<std::string> planning_only =
      names_in(paragraph, "refused with --plan, and", " without it.");
  ASSERT_TRUE(listed(with_plan, "--monte-carlo")) << paragraph;
  ASSERT_TRUE(listed(without_file, "--points")) << paragraph;
  ASSERT_TRUE(listed(planning_only, "--device")) << paragraph;
  const std::vector<OptionSignature> options = help_options(help.out);
  ASSERT_GT(options.size(), 25u);
  const std::string refusal = "noisefit-report: ";
  int used = 0;
  for (const OptionSignature& o : options) {
    if (o.name == "--plan" || o.name == "--help" || o.name == "--version") continue;
    std::vector<std::string> option{o.name};
    if (!o.value_name.empty()) option.push_back(value_for(o.value_name));
    // The modes: --plan, --plan FILE, a fit. Each with what shows the
    // option at work: --strict on a warned pattern, --seed beside
    // --monte-carlo.
    const struct {
      std::vector<std::string> base;
      bool uses;
      const char* where;
    } modes[] = {
        {{"--plan"}, listed(with_plan, o.name) || listed(without_file, o.name), "with --plan"},
        {{"--plan", "meas.txt"}, listed(with_plan, o.name), "with --plan FILE"},
        {{"meas.txt"}, !listed(planning_only, o.name), "in a fit"}};
    for (const auto& mode : modes) {
      SCOPED_TRACE(o.name + " " + mode.where);
      std::vector<std::string> base = mode.base;
      if (o.name == "--strict" && mode.base.front() == "--plan") {
        base.insert(base.end(), {"--sigma-nf", "1"});
      }
      if (o.name == "--seed") base.insert(base.end(), {"--monte-carlo", "50"});
      std::vector<std::string> args = base;
      args.insert(args.end(), option.begin(), option.end());
      const ChildResult with = report(dir, args);
      const bool refused_by_mode =
          with.err ==
              refusal + o.name + " is used only in a fit (FILE without --plan) (see --help)\n" ||
          with.err.rfind(refusal + o.name + " is used only with --plan", 0) == 0;
      if (!mode.uses) {
        EXPECT_EQ(with.exit_status, 2) << with.err;
        EXPECT_TRUE(refused_by_mode) << with.err;
        EXPECT_EQ(with.out, "");
        continue;
      }
      EXPECT_FALSE(refused_by_mode) << with.err;
      if (mode.base.front() != "--plan") continue;  // a fit's options: their own tests
      const ChildResult without = report(dir, base);
      EXPECT_TRUE(with.out != without.out || with.exit_status != without.exit_status) << with.out;
      ++used;
    }
  }
  EXPECT_EQ(used, static_cast<int>(with_plan.size() * 2 + without_file.size()));
}

}  // namespace
