// Reading a noise source's ENR table.
#include "report/reading/enr_table.h"

#include <algorithm>
#include <cmath>

#include "report/reading/input_files.h"
#include "report/reading/network.h"
#include "report/reading/option_words.h"
#include "report/reading/table_lines.h"
#include "report/vocabulary/numbers.h"

namespace nf::report {
namespace {

constexpr std::string_view kEnrSeparators = " \t,";

// The caller passes a word list that is not empty and whose first word begins with "#". The unit
// is written as soon as a word names one, so a refusal for a second unit leaves the first one set.
InputError read_unit(const std::string& path, long number,
                     const std::vector<std::string_view>& words, FrequencyUnit& unit) {
  bool have_unit = false;
  // A copy of the views, since the marker is stripped below and the caller's list is const.
  std::vector<std::string_view> rest(words.begin(), words.end());
  // The "#" may stand alone or start the first word.
  if (!rest.empty() && rest.front() == "#") {
    rest.erase(rest.begin());
  } else if (!rest.empty()) {
    // "#GHz" becomes "GHz" here, while "# GHz" took the branch above and lost its whole first
    // word.
    rest.front().remove_prefix(1);
  }
  for (const std::string_view word : rest) {
    const OptionWord* found = find_option_word(word);
    // The word lookup also knows option words that are not units; those are refused just like
    // unknown ones.
    if (found == nullptr || found->kind != OptionWordKind::unit) {
      return refused(path, number,
                     "the option line word \"" + std::string(word) +
                         "\" is not a frequency unit (Hz, kHz, MHz or GHz)");
    }
    // Naming the same unit twice, as in "# GHz GHz", is refused too.
    if (have_unit) return refused(path, number, "the option line names two frequency units");
    have_unit = true;
    unit = found->unit;
  }
  if (!have_unit) {
    return refused(path, number, "the option line names no frequency unit (Hz, kHz, MHz or GHz)");
  }
  return InputError{};
}

}  // namespace

// The visitor below handles one line per call and appends to the table as it goes; its first
// refusal ends the reading. After a refusal the table may therefore hold the points read so far,
// and the caller must not use it.
InputError read_enr_table(const std::string& path, EnrTable& table) {
  table = EnrTable{};
  table.path = path;
  bool have_options = false;
  std::vector<std::string_view> w;
  const InputError read =
      read_lines(path, path, [&](std::string_view line, long number, bool) -> InputError {
        InputError error = table_line_words(path, number, line, kEnrSeparators, w);
        if (error) return error;
        // Lines without words are skipped, which also guarantees that w[0] exists below.
        if (w.empty()) return InputError{};
        if (w[0][0] == '#') {
          if (have_options) return refused(path, number, "a second option line");
          if (!table.points.empty()) {
            return refused(path, number, "the option line comes after the data");
          }
          have_options = true;
          return read_unit(path, number, w, table.unit);
        }
        // The unit has to be known first because each frequency is converted to Hz as its line is
        // read, not afterwards.
        if (!have_options) {
          return refused(path, number, "data before the option line (\"# <unit>\")");
        }
        if (w.size() != 2 && w.size() != 3) {
          return refused(path, number,
                         std::to_string(w.size()) + (w.size() == 1 ? " number" : " numbers") +
                             "; an ENR line is FREQ ENR_DB [U_DB]");
        }
        EnrPoint p;
        p.line = number;
        // With the unit GHz, "2.4" is stored as 2.4e9. The finiteness test comes after the
        // conversion, so it applies to the value in Hz.
        if (!decimal_hz(w[0], table.unit, p.freq_hz) || !std::isfinite(p.freq_hz) ||
            !(p.freq_hz > 0.0)) {
          return refused(
              path, number,
              "the frequency \"" + std::string(w[0]) + "\" is not a finite number above zero");
        }
        error = table_number(path, number, w[1], "the ENR", p.enr_db);
        if (error) return error;
        // On a line of two numbers u_db keeps its default of 0, which enr_at then passes on as the
        // uncertainty.
        p.has_u = w.size() == 3;
        if (p.has_u) {
          error = table_number(path, number, w[2], "the ENR's uncertainty", p.u_db);
          if (error) return error;
          if (p.u_db < 0.0) {
            return refused(path, number,
                           "the ENR's uncertainty " + shortest(p.u_db) + " dB is negative");
          }
        }
        if (!table.points.empty()) {
          const EnrPoint& before = table.points.back();
          // Equal frequencies are refused as well. The strict order is what the binary search in
          // enr_at relies on, and it keeps the divisor of its interpolation above zero.
          if (!(p.freq_hz > before.freq_hz)) {
            return refused(path, number,
                           "the frequency " + frequency_text(p.freq_hz) +
                               " is not above the one before (" + frequency_text(before.freq_hz) +
                               ")");
          }
          // Comparing with the previous line is enough: when each line agrees with the one before,
          // all agree with the first, so has_u can be taken from the front point at the end.
          if (p.has_u != before.has_u) {
            return refused(path, number,
                           "an uncertainty on some lines and not on others (line " +
                               std::to_string(before.line) +
                               (before.has_u ? " has one)" : " has none)"));
          }
        }
        table.points.push_back(p);
        return InputError{};
      });
  if (read) return read;
  if (table.points.empty()) return refused(path, 0, "no ENR values");
  table.has_u = table.points.front().has_u;
  return InputError{};
}

// Needs a table of at least one point, in increasing frequency, as a successful read_enr_table
// leaves it. The search finds the first point not below freq_hz. On a refusal neither output is
// written.
InputError enr_at(const EnrTable& table, double freq_hz, double& enr_db, double& u_db) {
  const std::vector<EnrPoint>& points = table.points;
  const auto above = std::lower_bound(points.begin(), points.end(), freq_hz,
                                      [](const EnrPoint& p, double f) { return p.freq_hz < f; });
  // This test must come before the range test: a match on the first point has above ==
  // points.begin(), which would otherwise be refused as outside the table.
  if (above != points.end() && same_frequency(above->freq_hz, freq_hz)) {
    enr_db = above->enr_db;
    u_db = above->u_db;
    return InputError{};
  }
  if (above == points.begin() || above == points.end()) {
    const std::string range = points.size() == 1 ? "only " + frequency_text(points.front().freq_hz)
                                                 : frequency_text(points.front().freq_hz) + " to " +
                                                       frequency_text(points.back().freq_hz);
    return refused(
        table.path, 0,
        "the frequency " + frequency_text(freq_hz) + " is outside the ENR table (" + range + ")");
  }
  // Here above is neither the first point nor the end, so a point precedes it. With 15.0 dB at 2
  // GHz and 15.4 dB at 4 GHz, 2.5 GHz gives t = 0.25 and 15.1 dB.
  const EnrPoint& low = *(above - 1);
  const double t = (freq_hz - low.freq_hz) / (above->freq_hz - low.freq_hz);
  enr_db = low.enr_db + t * (above->enr_db - low.enr_db);
  u_db = low.u_db + t * (above->u_db - low.u_db);
  return InputError{};
}

}  // namespace nf::report
