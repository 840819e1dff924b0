// Merging the noise parameters into a Touchstone 1.1 two-port file.
//
// Touchstone 1.1 keeps noise parameters in the same file as the network
// data: the noise block starts at the first data line whose frequency is
// below the last network-data frequency (the format allows equal too, but
// scikit-rf, for one, takes an equal frequency for more network data), each
// of its lines holding
// frequency, NFmin (dB), |Gopt|, angle of Gopt (degrees) and Rn/50.
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "noisefit_version.h"
#include "report/files.h"
#include "report/frequency.h"
#include "report/names.h"
#include "report/numbers.h"
#include "report/render.h"
#include "report/render_uncertainty.h"
#include "report/text_words.h"

namespace nf::report {
namespace {

// The words of text as strings, for the refusals that quote them.
std::vector<std::string> word_strings(std::string_view text) {
  const std::vector<std::string_view> views = words(text, kWhiteSpace);
  return std::vector<std::string>(views.begin(), views.end());
}

// A number of network data: a finite decimal number (no nan, inf, hex or
// value beyond the double range).
bool to_number(const std::string& word, double& value) {
  if (!decimal_syntax(word)) return false;
  value = std::strtod(word.c_str(), nullptr);
  return std::isfinite(value);
}

// A byte below 0x20 (or 0x7F) other than the blanks a line may hold.
bool has_control_byte(const std::string& text) {
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\v' && c != '\f') || c == 0x7F) return true;
  }
  return false;
}

// The option line's words, by kind: at most one of each.
enum class OptionWord { unit, parameter, format, reference };

const char* option_word_name(OptionWord kind) {
  switch (kind) {
    case OptionWord::unit:
      return "frequency unit";
    case OptionWord::parameter:
      return "parameter type";
    case OptionWord::format:
      return "format";
    case OptionWord::reference:
      break;
  }
  return "reference resistance";
}

class TwoPortReader {
 public:
  explicit TwoPortReader(const std::string& in_path) : in_path_(in_path) {}

  InputError line(std::string_view bytes, long number, bool ended) {
    merged_.append(bytes);
    if (ended) merged_ += '\n';
    if (!bytes.empty() && bytes.back() == '\r' && ended) crlf_ = true;
    std::string text(bytes);
    const std::size_t bang = text.find('!');
    if (bang != std::string::npos) text.erase(bang);
    if (has_control_byte(text)) {
      return refused(in_path_, number, "a control character outside a comment");
    }
    const std::vector<std::string> w = word_strings(text);
    if (w.empty()) return InputError{};
    if (w[0][0] == '[') {
      return refused(
          in_path_, number,
          std::string(kNotTwoPort) + "keyword " + w[0] + " of a later Touchstone version");
    }
    if (w[0][0] == '#') return option_line(text, number);
    return data_line(w, number);
  }

  // The rows' frequencies in IN's unit, checked against its network data:
  // each within it, the first strictly below its last frequency.
  InputError finish(std::vector<NoiseRow>& rows, std::vector<std::string>& texts) const {
    if (!have_option_) return refused(in_path_, 0, std::string(kNotTwoPort) + "no option line");
    if (data_lines_ == 0) {
      return refused(in_path_, 0, std::string(kNotTwoPort) + "no network data");
    }
    const char* unit = unit_name(unit_);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      NoiseRow& row = rows[i];
      std::string text;
      std::string named;  // the frequency as the refusal names it
      if (row.bare) decimal_hz(row.decimal, unit_, row.freq_hz);
      text = touchstone_frequency(row.freq_hz, unit_);
      if (row.bare) {
        named = "--freq " + text + " (a bare number: " + text + " " + unit + ", IN's unit)";
      } else {
        named = (rows.size() == 1 ? "--freq " : "the noise frequency ") +
                format_frequency(row.freq_hz) + " (" + text + " " + unit + ")";
      }
      // Compared in Hz, each frequency read exactly from its decimal.
      const double value = row.freq_hz;
      if (i == 0 && row.bare && !(value < last_freq_)) {
        return refused(in_path_, 0,
                       "--freq " + text + " is not below the last network-data frequency " +
                           in_unit(last_freq_) +
                           "; readers take the noise block to start at the first frequency "
                           "below the last network-data frequency");
      }
      if (value < first_freq_ || value > last_freq_ || (i == 0 && !(value < last_freq_))) {
        const std::string where =
            value < first_freq_
                ? "is below IN's first network-data frequency " + in_unit(first_freq_) + " " + unit
            : value > last_freq_
                ? "is above IN's last network-data frequency " + in_unit(last_freq_) + " " + unit
                : "is not below IN's last network-data frequency " + in_unit(last_freq_) + " " +
                      unit +
                      " (readers take the noise block to start at the first frequency "
                      "below it)";
        return refused(in_path_, 0,
                       named + " " + where + "; the noise data must lie within the network data" +
                           (row.bare ? " (a unit says which: --freq 2GHz)" : ""));
      }
      texts.push_back(text);
    }
    return InputError{};
  }

  std::string& merged() { return merged_; }

  // A frequency of IN (in Hz) as plain digits in its unit.
  std::string in_unit(double hz) const { return touchstone_frequency(hz, unit_); }
  bool crlf() const { return crlf_; }

 private:
  static constexpr const char* kNotTwoPort = "not a Touchstone 1.1 two-port file: ";

  InputError option_line(const std::string& text, long number) {
    if (have_option_) return refused(in_path_, number, "a second option line");
    if (data_lines_ > 0) return refused(in_path_, number, "option line after the data");
    have_option_ = true;
    bool seen[4] = {};
    const std::vector<std::string> option = word_strings(text.substr(text.find('#') + 1));
    for (std::size_t i = 0; i < option.size(); ++i) {
      const std::string o = upper(option[i]);
      OptionWord kind;
      if (o == "HZ" || o == "KHZ" || o == "MHZ" || o == "GHZ") {
        kind = OptionWord::unit;
        parse_frequency_unit(o, unit_);
      } else if (o == "MA" || o == "DB" || o == "RI") {
        kind = OptionWord::format;
      } else if (o == "Y" || o == "Z" || o == "H" || o == "G") {
        return refused(in_path_, number,
                       std::string(kNotTwoPort) + "it holds " + o + " parameters, not S");
      } else if (o == "S") {
        kind = OptionWord::parameter;
      } else if (o == "R" && i + 1 < option.size()) {
        double reference = 0.0;
        if (!to_number(option[i + 1], reference) || reference != kReferenceOhm) {
          return refused(in_path_, number,
                         "the reference resistance is " + option[i + 1] +
                             " ohm; the noise line is normalised to 50 ohm");
        }
        ++i;
        kind = OptionWord::reference;
      } else {
        return refused(in_path_, number, "option line word " + option[i] + " not understood");
      }
      bool& was_seen = seen[static_cast<int>(kind)];
      if (was_seen) {
        return refused(in_path_, number,
                       std::string("the option line gives more than one ") +
                           option_word_name(kind) + " (" + option[i] + ")");
      }
      was_seen = true;
    }
    return InputError{};
  }

  InputError data_line(const std::vector<std::string>& w, long number) {
    if (!have_option_) {
      return refused(in_path_, number, std::string(kNotTwoPort) + "no option line (\"# ...\")");
    }
    double values[9];
    for (std::size_t i = 0; i < w.size() && i < 9; ++i) {
      if (!to_number(w[i], values[i])) {
        return refused(in_path_, number, "\"" + w[i] + "\" is not a number");
      }
    }
    double hz = 0.0;
    decimal_hz(w[0], unit_, hz);
    if (data_lines_ > 0 && hz <= last_freq_) {
      return refused(in_path_, number,
                     "the file already holds noise data (a frequency not above the one before)");
    }
    if (w.size() != 9) {
      return refused(in_path_, number,
                     std::string(kNotTwoPort) + std::to_string(w.size()) +
                         " numbers on a network-data line; a two-port line holds 9");
    }
    if (data_lines_ == 0) first_freq_ = hz;
    last_freq_ = hz;
    ++data_lines_;
    return InputError{};
  }

  const std::string& in_path_;
  std::string merged_;
  bool crlf_ = false;
  bool have_option_ = false;
  int data_lines_ = 0;
  double first_freq_ = 0.0;  // in Hz
  double last_freq_ = 0.0;
  FrequencyUnit unit_ = FrequencyUnit::ghz;  // Touchstone's default
};

}  // namespace

InputError merge_s2p(const std::string& in_path, const std::string& source,
                     std::vector<NoiseRow>& rows, std::string& merged) {
  TwoPortReader reader(in_path);
  InputError error =
      read_lines(in_path, in_path, [&reader](std::string_view line, long number, bool ended) {
        return reader.line(line, number, ended);
      });
  if (error.status != 0) return error;
  std::vector<std::string> texts;
  error = reader.finish(rows, texts);
  if (error.status != 0) return error;
  const char* eol = reader.crlf() ? "\r\n" : "\n";
  merged = std::move(reader.merged());
  if (!merged.empty() && merged.back() != '\n') merged += eol;
  merged += std::string("! noise parameters fitted by noisefit-report " NOISEFIT_VERSION " from ") +
            shown_in_message(source) + eol;
  merged += std::string("! freq  NFmin(dB)  |Gopt|  ang(Gopt)  Rn/50") + eol;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    merged += texts[i] + touchstone_noise_values(*rows[i].report) + eol;
    std::string comment = uncertainty_touchstone_comment(*rows[i].report);
    comment.pop_back();
    merged += comment + eol;
  }
  return InputError{};
}

}  // namespace nf::report
