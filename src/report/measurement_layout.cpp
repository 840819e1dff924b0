// The layout of a measurement file: comments, the option line, grouping by
// frequency.
#include "report/measurement_layout.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "report/numbers.h"
#include "report/text_words.h"

namespace nf::report {
namespace {

// Handles the parts of a measurement file that the number reader cannot, in two passes with that
// reader in between. The first pass walks the raw text once, fills the layout from the option line
// and copies the remaining numbers, line ends included, into a second text. The second pass takes
// the records read from that text, checks each one against the unit and form in the same layout,
// and gathers them by frequency. Both passes stop at the first problem and hand it back as a
// refusal, so their results count only when the status is 0.
constexpr const char* kOptionWords = "a unit Hz, kHz, MHz or GHz and MA or RI";

// A value of a measurement as the file wrote it: the reader keeps the
// program's single-precision number, whose shortest decimal is the one
// written (0.9, not the double 0.8999999761581421 the single is).
std::string as_read(double value) {
  Real single;
  return nearest_real(value, single) ? shortest(single) : shortest(value);
}

InputError read_option_line(const std::string& shown, long line, std::string_view body,
                            MeasurementLayout& layout) {
  // The defaults in layout look just like words that were given, so two flags record what the line
  // really named. "# GHz GHz" is refused although the unit would not change, and "# MHz" alone
  // keeps the form at magnitude and angle.
  bool have_unit = false;
  bool have_form = false;
  for (const std::string_view word : words(body, kBlanksTabsCr)) {
    std::string quoted = "\"";
    quoted.append(word).append("\"");
    FrequencyUnit unit{};
    if (parse_frequency_unit(word, unit)) {
      // Checked before the new unit is stored, so layout.unit still holds the first one and the
      // message can name both.
      if (have_unit) {
        return refused(shown, line,
                       "the option line names two frequency units (" +
                           std::string(unit_name(layout.unit)) + " and " + quoted + ")");
      }
      have_unit = true;
      layout.unit = unit;
      continue;
    }
    const bool ma = same_ignoring_case(word, "MA");
    const bool ri = same_ignoring_case(word, "RI");
    if (ma || ri) {
      if (have_form) {
        return refused(shown, line, "the option line names two forms of Gamma_s (MA or RI)");
      }
      have_form = true;
      layout.form = ma ? GammaForm::magnitude_angle : GammaForm::real_imaginary;
      continue;
    }
    if (same_ignoring_case(word, "DB")) {
      return refused(shown, line,
                     "the option line word \"" + std::string(word) +
                         "\": Gamma_s in dB is not read; give MA (magnitude, angle) or RI (real, "
                         "imaginary)");
    }
    return refused(shown, line,
                   "the option line word " + quoted + " is not understood (" + kOptionWords + ")");
  }
  if (!have_unit) {
    return refused(shown, line,
                   "the option line names no frequency unit (" + std::string(kOptionWords) + ")");
  }
  return InputError{};
}

}  // namespace

InputError scan_measurement_layout(const std::string& shown, std::string_view text,
                                   MeasurementLayout& layout, std::string& numbers) {
  layout = MeasurementLayout{};
  numbers.clear();
  numbers.reserve(text.size());
  bool seen_number = false;
  long line = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    ++line;
    std::size_t end = text.find('\n', at);
    const bool has_lf = end != std::string_view::npos;
    if (!has_lf) end = text.size();
    std::string_view content = text.substr(at, end - at);
    const bool crlf = !content.empty() && content.back() == '\r';
    if (crlf) content.remove_suffix(1);
    // The mark is cut from content alone; the line end below is located by offsets in text and is
    // not shifted by it.
    if (line == 1) content = without_byte_order_mark(content);
    at = has_lf ? end + 1 : text.size();

    // The reader stops at a byte 26: from there on the text is passed on
    // untouched.
    const std::size_t stop = content.find('\x1A');
    const std::size_t eol_length = (crlf ? 1u : 0u) + (has_lf ? 1u : 0u);
    // The line end is taken from the text itself. For "1 2\r\n" end is 4 and eol_length 2, so it
    // starts at 4 + 1 - 2 = 3, the CR. A last line without LF gives an empty end, or its lone CR.
    std::string_view eol = text.substr(end + (has_lf ? 1u : 0u) - eol_length, eol_length);
    if (stop != std::string_view::npos) {
      // The offset comes from the data pointer because content may have lost a byte-order mark.
      // The whole tail travels as this line's end, so it is passed on even when the line is the
      // option line.
      eol = text.substr(static_cast<std::size_t>(content.data() - text.data()) + stop);
      content = content.substr(0, stop);
      at = text.size();
    }

    const std::size_t bang = content.find('!');
    if (bang != std::string_view::npos) content = content.substr(0, bang);
    const std::size_t first = content.find_first_not_of(" \t");
    if (first != std::string_view::npos && content[first] == '#') {
      if (layout.has_option_line) {
        return refused(
            shown, line,
            "a second option line (the first is line " + std::to_string(layout.option_line) + ")");
      }
      if (seen_number) {
        return refused(shown, line, "the option line comes after the first measurement");
      }
      const InputError error = read_option_line(shown, line, content.substr(first + 1), layout);
      if (error.status != 0) return error;
      layout.has_option_line = true;
      // The line number is stored after the words were accepted; a second option line is reported
      // with it.
      layout.option_line = line;
      numbers.append(eol);
      continue;
    }
    // Anything but blanks counts as a measurement here, number or not, since the words are read
    // later.
    if (first != std::string_view::npos) seen_number = true;
    numbers.append(content);
    numbers.append(eol);
  }
  return InputError{};
}

InputError group_by_frequency(const std::string& shown, const MeasurementLayout& layout,
                              const std::vector<SweepRecord>& records,
                              std::vector<FrequencyGroup>& groups) {
  groups.clear();
  if (records.empty()) return refused(shown, 0, "no measurements found");
  const char* unit = unit_name(layout.unit);
  std::map<double, std::vector<int>> by_freq;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const SweepRecord& r = records[i];
    const std::string number = "measurement " + std::to_string(i + 1);
    // The value in Hz is checked too: 1e300 GHz is finite as written but overflows when scaled.
    // Dropping NaN here also matters for the map below, whose ordering NaN would break.
    if (!std::isfinite(r.freq) || !std::isfinite(r.freq * hz_per_unit(layout.unit))) {
      return refused(shown, r.line, "the frequency of " + number + " is not finite");
    }
    if (!(r.freq > 0.0)) {
      return refused(shown, r.line,
                     "the frequency " + shortest(r.freq) + " " + unit + " of " + number +
                         " is not above zero");
    }
    if (layout.form == GammaForm::magnitude_angle) {
      // Written as a negated range so that NaN, which fails each comparison, is refused as well.
      if (!(r.gamma_1 >= 0.0 && r.gamma_1 < 1.0)) {
        return refused(shown, r.line,
                       "the magnitude " + as_read(r.gamma_1) + " of " + number +
                           " is not a reflection coefficient of a passive source (0 <= mag < 1)");
      }
    } else if (!(std::hypot(r.gamma_1, r.gamma_2) < 1.0)) {
      // The sign is printed apart from the size: 0.9 and -0.8 give "0.9 - j0.8", refused because
      // the magnitude is about 1.2.
      return refused(shown, r.line,
                     "Gamma_s " + as_read(r.gamma_1) + (r.gamma_2 < 0 ? " - j" : " + j") +
                         as_read(std::fabs(r.gamma_2)) + " of " + number +
                         " is not a reflection coefficient of a passive source (|Gamma_s| < 1)");
    }
    by_freq[r.freq].push_back(static_cast<int>(i));
  }
  for (const auto& [freq, members] : by_freq) {
    const int count = static_cast<int>(members.size());
    if (count < kMinMeasurementsPerFrequency || count > kMaxMeasurements) {
      std::string lines;
      // Line numbers are listed just for a group that is too small, so the list has at most three
      // entries.
      if (count < kMinMeasurementsPerFrequency) {
        for (std::size_t k = 0; k < members.size(); ++k) {
          lines += (k == 0 ? "" : ", ") +
                   std::to_string(records[static_cast<std::size_t>(members[k])].line);
        }
      }
      const std::string what =
          count < kMinMeasurementsPerFrequency
              ? std::to_string(count) + " measurement" + (count == 1 ? "" : "s") + " (line" +
                    (count == 1 ? " " : "s ") + lines + "); each frequency needs at least " +
                    std::to_string(kMinMeasurementsPerFrequency)
              : std::to_string(count) + " measurements; at most " +
                    std::to_string(kMaxMeasurements) + " per frequency";
      // Groups of lower frequencies may already be stored; clearing them leaves the caller an
      // empty list on every refusal.
      groups.clear();
      return refused(shown, 0, "frequency " + shortest(freq) + " " + unit + ": " + what);
    }
    FrequencyGroup group;
    group.freq = freq;
    group.freq_hz = freq * hz_per_unit(layout.unit);
    group.records = members;
    groups.push_back(std::move(group));
  }
  return InputError{};
}

}  // namespace nf::report
