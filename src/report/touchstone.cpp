// Merging the noise parameters into a Touchstone 1.1 two-port file.
//
// Touchstone 1.1 keeps noise parameters in the same file as the network
// data: the noise block starts at the first data line whose frequency is
// below the last network-data frequency (the format allows equal too, but
// scikit-rf, for one, takes an equal frequency for more network data), each
// of its lines holding
// frequency, NFmin (dB), |Gopt|, angle of Gopt (degrees) and Rn/50.
#include <cctype>
#include <cstdlib>
#include <vector>

#include "noisefit_version.h"
#include "report/numbers.h"
#include "report/render.h"

namespace nf::report {
namespace {

InputError refused(const std::string& in_path, int line, const std::string& what) {
  InputError error;
  error.status = 2;
  error.message =
      in_path + (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " + what;
  return error;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    const std::size_t start = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at > start) out.push_back(text.substr(start, at - start));
  }
  return out;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool to_number(const std::string& word, double& value) {
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  return end != word.c_str() && *end == '\0';
}

}  // namespace

InputError merge_s2p(const std::string& in_path, const std::string& in_text, double freq,
                     const ReportInput& input, std::string& merged) {
  const char* kNotTwoPort = "not a Touchstone 1.1 two-port file: ";
  bool have_option = false;
  int data_lines = 0;
  double last_freq = 0.0;
  int line_number = 0;
  std::size_t at = 0;
  const bool crlf = in_text.find("\r\n") != std::string::npos;
  while (at < in_text.size()) {
    std::size_t end = in_text.find('\n', at);
    if (end == std::string::npos) end = in_text.size();
    std::string line = in_text.substr(at, end - at);
    at = end + 1;
    ++line_number;
    const std::size_t bang = line.find('!');
    if (bang != std::string::npos) line.erase(bang);
    const std::vector<std::string> w = words(line);
    if (w.empty()) continue;
    if (w[0][0] == '[') {
      return refused(
          in_path, line_number,
          std::string(kNotTwoPort) + "keyword " + w[0] + " of a later Touchstone version");
    }
    if (w[0][0] == '#') {
      if (have_option) return refused(in_path, line_number, "a second option line");
      if (data_lines > 0) return refused(in_path, line_number, "option line after the data");
      have_option = true;
      std::vector<std::string> option = words(line.substr(line.find('#') + 1));
      for (std::size_t i = 0; i < option.size(); ++i) {
        const std::string o = upper(option[i]);
        if (o == "HZ" || o == "KHZ" || o == "MHZ" || o == "GHZ" || o == "MA" || o == "DB" ||
            o == "RI") {
          continue;
        }
        if (o == "Y" || o == "Z" || o == "H" || o == "G") {
          return refused(in_path, line_number,
                         std::string(kNotTwoPort) + "it holds " + o + " parameters, not S");
        }
        if (o == "S") continue;
        if (o == "R" && i + 1 < option.size()) {
          double reference = 0.0;
          if (!to_number(option[i + 1], reference) || reference != 50.0) {
            return refused(in_path, line_number,
                           "the reference resistance is " + option[i + 1] +
                               " ohm; the noise line is normalised to 50 ohm");
          }
          ++i;
          continue;
        }
        return refused(in_path, line_number, "option line word " + option[i] + " not understood");
      }
      continue;
    }
    if (!have_option) {
      return refused(in_path, line_number, std::string(kNotTwoPort) + "no option line (\"# ...\")");
    }
    double values[9];
    for (std::size_t i = 0; i < w.size() && i < 9; ++i) {
      if (!to_number(w[i], values[i])) {
        return refused(in_path, line_number, "\"" + w[i] + "\" is not a number");
      }
    }
    if (data_lines > 0 && values[0] <= last_freq) {
      return refused(in_path, line_number,
                     "the file already holds noise data (a frequency not above the one before)");
    }
    if (w.size() != 9) {
      return refused(in_path, line_number,
                     std::string(kNotTwoPort) + std::to_string(w.size()) +
                         " numbers on a network-data line; a two-port line holds 9");
    }
    last_freq = values[0];
    ++data_lines;
  }
  if (!have_option) return refused(in_path, 0, std::string(kNotTwoPort) + "no option line");
  if (data_lines == 0) return refused(in_path, 0, std::string(kNotTwoPort) + "no network data");
  if (!(freq < last_freq)) {
    return refused(in_path, 0,
                   "--freq " + shortest(freq) + " is not below the last network-data frequency " +
                       shortest(last_freq) +
                       "; readers take the noise block to start at the first frequency below "
                       "the last network-data frequency");
  }
  const char* eol = crlf ? "\r\n" : "\n";
  merged = in_text;
  if (!merged.empty() && merged.back() != '\n') merged += eol;
  merged += std::string("! noise parameters fitted by noisefit-report " NOISEFIT_VERSION " from ") +
            std::to_string(input.set->count) + " measurements of " + input.file_shown + eol;
  merged += std::string("! freq  NFmin(dB)  |Gopt|  ang(Gopt)  Rn/50") + eol;
  std::string line = touchstone_noise_line(*input.report, freq);
  line.pop_back();
  merged += line + eol;
  return InputError{};
}

}  // namespace nf::report
