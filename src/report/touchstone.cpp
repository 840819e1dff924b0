// Merging the noise parameters into a Touchstone 1.1 two-port file.
//
// Touchstone 1.1 keeps noise parameters in the same file as the network
// data: the noise block starts at the first data line whose frequency is
// less than or equal to the last (highest) network-data frequency, each of
// its lines holding frequency, NFmin (dB), |Gopt|, angle of Gopt (degrees)
// and Rn/50. The block written follows that rule exactly: its frequencies
// lie within the network data, so the first is at most the last network
// frequency.
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "noisefit_version.h"
#include "report/files.h"
#include "report/frequency.h"
#include "report/names.h"
#include "report/network.h"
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
  TwoPortReader(const std::string& in_path, bool replace_noise)
      : in_path_(in_path), replace_noise_(replace_noise) {}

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
    double previous = 0.0;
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
      if (value < first_freq_ || value > last_freq_) {
        const std::string where =
            value < first_freq_
                ? "is below IN's first network-data frequency " + in_unit(first_freq_) + " " + unit
                : "is above IN's last network-data frequency " + in_unit(last_freq_) + " " + unit;
        return refused(in_path_, 0,
                       named + " " + where + "; the noise data must lie within the network data" +
                           (row.bare ? " (a unit says which: --freq 2GHz)" : ""));
      }
      if (i > 0 && !(value > previous)) {
        return refused(in_path_, 0,
                       named + " is not above the noise frequency before it in IN's unit (" +
                           texts.back() + " " + unit + ")");
      }
      previous = value;
      texts.push_back(text);
    }
    return InputError{};
  }

  // IN's bytes for the merged file: with --replace-noise, without its noise
  // block (from the line after its last network-data line to its end).
  std::string& merged() {
    if (noise_line_ > 0) merged_.resize(network_end_);
    return merged_;
  }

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
      const std::string word = option[i];  // the word a repeat names (R, not its number)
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
        if (read_finite_decimal(option[i + 1], reference) != DecimalReading::number ||
            reference != kReferenceOhm) {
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
                           option_word_name(kind) + " (" + word + ")");
      }
      was_seen = true;
    }
    return InputError{};
  }

  InputError data_line(const std::vector<std::string>& w, long number) {
    if (!have_option_) {
      return refused(in_path_, number, std::string(kNotTwoPort) + "no option line (\"# ...\")");
    }
    for (const std::string& word : w) {
      double value = 0.0;
      const DecimalReading reading = read_finite_decimal(word, value);
      if (reading != DecimalReading::number) {
        return refused(in_path_, number, decimal_refusal(word, reading));
      }
    }
    double hz = 0.0;
    decimal_hz(w[0], unit_, hz);
    if (noise_line_ == 0 && data_lines_ > 0 && hz <= last_freq_) {
      if (!replace_noise_) {
        return refused(in_path_, number,
                       "IN already holds a noise block (this line's frequency is not above the "
                       "last network-data frequency); --replace-noise replaces it");
      }
      noise_line_ = number;
    }
    if (noise_line_ > 0) return old_noise_line(w, hz, number);
    if (w.size() != 9) {
      return refused(in_path_, number,
                     std::string(kNotTwoPort) + std::to_string(w.size()) +
                         " numbers on a network-data line; a two-port line holds 9");
    }
    if (data_lines_ == 0) first_freq_ = hz;
    last_freq_ = hz;
    ++data_lines_;
    network_end_ = merged_.size();
    return InputError{};
  }

  // A line of the noise block --replace-noise replaces: still one of a
  // two-port file's noise block, 5 numbers at increasing frequencies.
  InputError old_noise_line(const std::vector<std::string>& w, double freq, long number) {
    if (w.size() != 5) {
      return refused(in_path_, number,
                     std::string(kNotTwoPort) + std::to_string(w.size()) +
                         " numbers on a line of the noise block (from line " +
                         std::to_string(noise_line_) + "); a noise line holds 5");
    }
    if (number != noise_line_ && !(freq > last_noise_freq_)) {
      return refused(
          in_path_, number,
          std::string(kNotTwoPort) + "a noise-block frequency not above the one before it");
    }
    last_noise_freq_ = freq;
    return InputError{};
  }

  const std::string& in_path_;
  const bool replace_noise_;
  std::string merged_;
  std::size_t network_end_ = 0;  // merged_'s size after the last network-data line
  long noise_line_ = 0;          // the first line of IN's own noise block, 0 for none
  double last_noise_freq_ = 0.0;
  bool crlf_ = false;
  bool have_option_ = false;
  int data_lines_ = 0;
  double first_freq_ = 0.0;  // in Hz
  double last_freq_ = 0.0;
  FrequencyUnit unit_ = FrequencyUnit::ghz;  // Touchstone's default
};

}  // namespace

InputError merge_s2p(const std::string& in_path, const std::string& source, bool replace_noise,
                     std::vector<NoiseRow>& rows, std::string& merged) {
  InputError error = two_port_name(in_path);
  if (error.status != 0) return error;
  TwoPortReader reader(in_path, replace_noise);
  error = read_lines(in_path, in_path, [&reader](std::string_view line, long number, bool ended) {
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
