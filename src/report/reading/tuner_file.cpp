// Reading a tuner calibration.
#include "report/reading/tuner_file.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "report/reading/input_files.h"
#include "report/reading/table_lines.h"
#include "report/vocabulary/frequency.h"
#include "report/vocabulary/numbers.h"
#include "report/vocabulary/text_words.h"

namespace nf::report {
namespace {

// Reads a tuner calibration into one table of two-port points per state, and looks up a state's
// S-parameters at a frequency. The line callback converts each data line by the option line's unit
// and format, or by the defaults when there is none, and gathers the points by state number. After
// the last line each state is sorted by frequency, checked by check_passive and moved into the
// file in ascending state number. tuner_state_at searches by halves and depends on that order.
constexpr int kTunerValues = 10;

std::string state_path(const std::string& path, long state) {
  return path + ", state " + std::to_string(state);
}

// A positive whole number of at most kMaxTunerState, written as digits.
bool state_number(std::string_view word, long& state) {
  // At most 7 digits keeps std::stol within the range of long, so it cannot throw. Signs and
  // blanks are refused, but leading zeros pass: "007" is state 7.
  if (word.empty() || word.size() > 7 || word.find_first_not_of("0123456789") != word.npos) {
    return false;
  }
  state = std::stol(std::string(word));
  return state >= 1 && state <= kMaxTunerState;
}

}  // namespace

InputError read_tuner_file(const std::string& path, TunerFile& file) {
  file = TunerFile{};
  file.path = path;
  TouchstoneOptions options;
  bool have_options = false;
  bool have_data = false;
  // The map lets the lines of different states come in any order and still yields the states in
  // ascending number.
  std::map<long, TwoPortFile> states;
  std::vector<std::string_view> w;
  const InputError read =
      read_lines(path, path, [&](std::string_view line, long number, bool) -> InputError {
        InputError error = table_line_words(path, number, line, kBlanksTabs, w);
        if (error) return error;
        if (w.empty()) return InputError{};
        if (w[0][0] == '#') {
          if (have_options) return refused(path, number, "a second option line");
          // Earlier data lines were already converted with the default unit and format, so a later
          // option line would leave the points in mixed units.
          if (have_data) return refused(path, number, "the option line comes after the data");
          have_options = true;
          // table_line_words got its own copy of the view, so line still has its comment and CR
          // here, and both are cut again from the text after the "#".
          const std::size_t hash = line.find('#');
          std::string_view text = line.substr(hash + 1);
          const std::size_t bang = text.find('!');
          if (bang != text.npos) text = text.substr(0, bang);
          if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
          return read_touchstone_options(path, number, text, options);
        }
        have_data = true;
        if (w.size() != static_cast<std::size_t>(kTunerValues)) {
          return refused(path, number,
                         std::to_string(w.size()) + (w.size() == 1 ? " number" : " numbers") +
                             "; a tuner line is STATE FREQ S11 S21 S12 S22 (10 numbers)");
        }
        long state = 0;
        if (!state_number(w[0], state)) {
          return refused(path, number,
                         "the state \"" + std::string(w[0]) +
                             "\" is not a whole number from 1 to " +
                             std::to_string(kMaxTunerState));
        }
        double values[kTunerValues] = {};
        static const char* const kNames[kTunerValues] = {
            "", "the frequency", "S11", "S11", "S21", "S21", "S12", "S12", "S22", "S22"};
        // Starts at 2 because the state is already read and the frequency goes through decimal_hz,
        // which needs the unit.
        for (int k = 2; k < kTunerValues; ++k) {
          error = table_number(path, number, w[static_cast<std::size_t>(k)],
                               "state " + std::to_string(state) + ", " + kNames[k], values[k]);
          if (error) return error;
        }
        double hz = 0.0;
        if (!decimal_hz(w[1], options.unit, hz) || !std::isfinite(hz) || !(hz > 0.0)) {
          return refused(path, number,
                         "state " + std::to_string(state) + ": the frequency \"" +
                             std::string(w[1]) + "\" is not a finite number above zero");
        }
        NetworkPoint p;
        p.freq_hz = hz;
        p.line = number;
        p.s.s11 = pair_value(options.format, values[2], values[3]);
        // S21 comes before S12 in the columns, so values 4 and 5 belong to S21; exchanging the two
        // would reverse the direction of transmission.
        p.s.s21 = pair_value(options.format, values[4], values[5]);
        p.s.s12 = pair_value(options.format, values[6], values[7]);
        p.s.s22 = pair_value(options.format, values[8], values[9]);
        TwoPortFile& calibration = states[state];
        // The points are still in file order here, so the new frequency is compared with each
        // earlier one of the same state. The same frequency in another state is no duplicate.
        for (const NetworkPoint& q : calibration.network) {
          if (same_frequency(q.freq_hz, hz)) {
            return refused(path, number,
                           "state " + std::to_string(state) + " is given twice at " +
                               frequency_text(hz) + " (first on line " + std::to_string(q.line) +
                               ")");
          }
        }
        calibration.network.push_back(p);
        return InputError{};
      });
  if (read) return read;
  // A file of comments or a lone option line ends here, so a successful read leaves at least one
  // state.
  if (states.empty()) return refused(path, 0, "no tuner states");
  for (auto& [number, calibration] : states) {
    std::sort(calibration.network.begin(), calibration.network.end(),
              [](const NetworkPoint& a, const NetworkPoint& b) { return a.freq_hz < b.freq_hz; });
    calibration.path = state_path(path, number);
    calibration.unit = options.unit;
    // A refusal at this point leaves the states before this one already in file, so the caller
    // must go by the returned error and not by what file holds.
    const InputError passive = check_passive(calibration);
    if (passive) return passive;
    file.states.push_back({number, std::move(calibration)});
  }
  return InputError{};
}

InputError tuner_state_at(const TunerFile& file, long state, double freq_hz, SMatrix& s,
                          Interpolation& how) {
  // Finds the first state not below the one asked for, which need not be equal: with states 1, 3
  // and 7, asking for 4 lands on 7 and asking for 9 lands on the end. Both are refused below, in a
  // message that needs at least one state in the file.
  const auto found = std::lower_bound(file.states.begin(), file.states.end(), state,
                                      [](const TunerState& t, long n) { return t.number < n; });
  if (found == file.states.end() || found->number != state) {
    return refused(file.path, 0,
                   "no state " + std::to_string(state) + " (the file has " +
                       std::to_string(file.states.size()) + " states, " +
                       std::to_string(file.states.front().number) + " to " +
                       std::to_string(file.states.back().number) + ")");
  }
  const InputError error = s_at(found->calibration, freq_hz, s, how);
  if (error) return error;
  // Without interpolation the result rests on points that check_passive accepted when the file was
  // read; a value formed between points gets a check of its own.
  if (!how.between) return InputError{};
  return check_passive_between(found->calibration, freq_hz, s, how);
}

}  // namespace nf::report
