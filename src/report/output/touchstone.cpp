// Writing the noise parameters into a Touchstone two-port file: the merge
// reads IN with the one reader (network.h), keeping the bytes of its
// network part, and writes them followed by the noise block, in the
// version IN has.
//
// Touchstone 1.x keeps the noise block after the network data: it starts
// at the first data line whose frequency is less than or equal to the last
// (highest) network-data frequency, each of its lines holding frequency,
// NFmin (dB), |Gopt|, angle of Gopt (degrees) and Rn/50. The block written
// follows that rule exactly: its frequencies lie within the network data, so
// the first is at most the last network frequency. A 2.0 IN gives a 2.0
// file: [Number of Noise Frequencies] before [Network Data], the block after
// [Noise Data], and [End].
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "noisefit_version.h"
#include "report/output/render.h"
#include "report/output/render_uncertainty.h"
#include "report/reading/input_files.h"
#include "report/reading/network.h"
#include "report/vocabulary/frequency.h"
#include "report/vocabulary/names.h"
#include "report/vocabulary/numbers.h"

namespace nf::report {
namespace {

// The rows' frequencies in IN's unit, checked against its network data:
// each within it, the first strictly below its last frequency.
InputError noise_frequencies(const TwoPortFile& in, const std::vector<NoiseRow>& rows,
                             std::vector<std::string>& texts) {
  const char* unit = unit_name(in.unit);
  const double first_freq = in.network.front().freq_hz;
  const double last_freq = in.network.back().freq_hz;
  double previous = 0.0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const NoiseRow& row = rows[i];
    std::string named;  // the frequency as the refusal names it
    const std::string text = touchstone_frequency(row.freq_hz, in.unit);
    if (row.bare) {
      named = "--freq " + text + " (a bare number: " + text + " " + unit + ", IN's unit)";
    } else {
      named = (rows.size() == 1 ? "--freq " : "the noise frequency ") +
              format_frequency(row.freq_hz) + " (" + text + " " + unit + ")";
    }
    // Compared in Hz, each frequency read exactly from its decimal.
    const double value = row.freq_hz;
    if (value < first_freq || value > last_freq) {
      const std::string where = value < first_freq
                                    ? "is below IN's first network-data frequency " +
                                          touchstone_frequency(first_freq, in.unit) + " " + unit
                                    : "is above IN's last network-data frequency " +
                                          touchstone_frequency(last_freq, in.unit) + " " + unit;
      return refused(in.path, 0,
                     named + " " + where + "; the noise data must lie within the network data" +
                         (row.bare ? " (a unit says which: --freq 2GHz)" : ""));
    }
    if (i > 0 && !(value > previous)) {
      return refused(in.path, 0,
                     named + " is not above the noise frequency before it in IN's unit (" +
                         texts.back() + " " + unit + ")");
    }
    previous = value;
    texts.push_back(text);
  }
  return InputError{};
}

}  // namespace

InputError merge_s2p(const TwoPortFile& in, const TwoPortText& kept, const std::string& source,
                     bool replace_noise, const std::vector<NoiseRow>& rows, std::string& merged) {
  if (!in.noise.empty() && !replace_noise) {
    return refused(in.path, in.noise_line,
                   in.version == 2
                       ? "IN already holds a noise block ([Noise Data]); --replace-noise "
                         "replaces it"
                       : "IN already holds a noise block (this line's frequency is not above "
                         "the last network-data frequency); --replace-noise replaces it");
  }
  std::vector<std::string> texts;
  if (InputError error = noise_frequencies(in, rows, texts)) return error;
  const char* eol = kept.crlf ? "\r\n" : "\n";
  merged = kept.bytes;
  if (in.version == 2) {
    merged.insert(kept.network_keyword_at,
                  "[Number of Noise Frequencies] " + std::to_string(rows.size()) + eol);
  }
  if (!merged.empty() && merged.back() != '\n') merged += eol;
  if (in.version == 2) merged += std::string("[Noise Data]") + eol;
  merged += std::string("! noise parameters fitted by noisefit-report " NOISEFIT_VERSION " from ") +
            shown_in_message(source) + eol;
  merged += std::string("! freq  NFmin(dB)  |Gopt|  ang(Gopt)  Rn/50") + eol;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    merged += texts[i] + touchstone_noise_values(*rows[i].report) + eol;
    std::string comment = uncertainty_touchstone_comment(*rows[i].report);
    comment.pop_back();
    merged += comment + eol;
  }
  if (in.version == 2) merged += std::string("[End]") + eol;
  return InputError{};
}

}  // namespace nf::report
