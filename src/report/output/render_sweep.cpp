// A sweep's table and its Touchstone noise block.
#include <algorithm>

#include "report/computing/compute_report.h"
#include "report/computing/physical_check_text.h"
#include "report/computing/uncertainty_report.h"
#include "report/output/render.h"
#include "report/output/render_uncertainty.h"
#include "report/output/sweep_sections.h"
#include "report/vocabulary/frequency.h"
#include "report/vocabulary/names.h"
#include "report/vocabulary/numbers.h"
#include "report/vocabulary/printed.h"
#include "report/vocabulary/units.h"

namespace nf::report {
namespace {

// text with blanks in front to fill width columns.
std::string right_aligned(std::string text, std::size_t width) {
  // Text already at or over width comes back uncut, so a long cell shifts its row instead of
  // losing digits; the test also keeps the unsigned subtraction from wrapping. "frequency" in 12
  // columns gets three blanks in front.
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// The sum does not look at failed, so the heading's total includes the measurements of frequencies
// whose fit failed.
std::size_t measurement_count(const SweepReport& sweep) {
  std::size_t count = 0;
  for (const FrequencyReport& f : sweep.frequencies) count += f.set.items.size();
  return count;
}

// The summary's word on a frequency's measurements: "none" flagged as
// outliers, "1 flagged", "2 dropped" (--reject-outliers), "2 dropped, 1
// flagged", or "-" when they were not tested (fewer than five).
std::string outlier_word(const Report& r) {
  const UncertaintyReport& u = r.uncertainty;
  std::string word;
  if (!u.dropped.empty()) word = std::to_string(u.dropped.size()) + " dropped";
  // The flagged count is used only when the test was made, and the comma goes in only after a
  // dropped count.
  if (u.outliers_tested && u.outliers.flagged > 0) {
    word += (word.empty() ? "" : ", ") + std::to_string(u.outliers.flagged) + " flagged";
  }
  if (!word.empty()) return word;
  // Reached with nothing dropped and nothing flagged: "none" is a test that found nothing, "-" no
  // test at all.
  return u.outliers_tested ? "none" : "-";
}

// text with blanks after it to fill width columns.
std::string left_aligned(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// "ok", "OFF (NFmin, Rn)" or "-" when the frequency was not checked.
std::string trend_word(const FrequencyReport& f) {
  if (!f.trend.checked) return "-";
  if (!f.trend.off) return "ok";
  return "OFF (" + trend_parameter_list(f.trend.parameters) + ")";
}

}  // namespace

// Failed frequencies keep a line both among the sections and in the summary, so the two lists
// match entry for entry.
std::string render_sweep_table(const SweepInput& input) {
  const SweepReport& sweep = *input.sweep;
  std::string out = "noisefit-report: ";
  out += shown_in_message(input.file_shown);
  out += ", " + frequency_count(sweep.frequencies.size());
  // front() and back() are undefined on an empty vector. The range is taken from the first and
  // last entries, so it is right only while the frequencies are in order.
  if (!sweep.frequencies.empty()) {
    out += " (" +
           frequency_range(sweep.frequencies.front().set.freq_hz,
                           sweep.frequencies.back().set.freq_hz) +
           ")";
  }
  out += ", " + std::to_string(measurement_count(sweep)) + " measurements\n";
  // The frequencies' sections, side by side; the coverage factors found are
  // shared by the frequencies of a block.
  const auto section_of = [&](std::size_t i, std::string& text, CoverageFactors& coverage) {
    const FrequencyReport& f = sweep.frequencies[i];
    text += '\n';
    // Returns before f.report and f.trend are read: a failed fit leaves one line with its reason
    // in place of a table.
    if (f.failed) {
      text += "at " + format_frequency(f.set.freq_hz) + ": " + std::to_string(f.set.items.size()) +
              " measurements: FAILED: " + f.failure + '\n';
      return;
    }
    // Positional initialisers, so their order must follow the members of ReportInput; the true
    // makes render_table head the section with the frequency instead of the file. The set and the
    // report must belong together, since the rows pair them by index.
    ReportInput section{input.file_shown, &shown_measurements(f.set, f.report),
                        &f.report,        bench_of(input, i),
                        f.set.freq_hz,    true,
                        raw_of(input, i)};
    section.coverage = &coverage;
    text += render_table(section);
    if (f.trend.off) {
      text += "\n  OFF THE TREND:";
      // Bit p of parameters marks parameter p as off: a mask of 5 (bits 0 and 2) writes the first
      // and third parameter and skips the others.
      for (int p = 0; p < kTrendParameters; ++p) {
        if ((f.trend.parameters & (1u << p)) == 0) continue;
        const std::size_t k = static_cast<std::size_t>(p);
        text += std::string(" ") + trend_parameter_name(p) +
                printed(" %+.4f", f.trend.deviation[k]) + " from the trend's" +
                printed(" %.4f", f.trend.expected[k]) + " (threshold" +
                printed(" %.4f", f.trend.threshold[k]) + ");";
      }
      // Every parameter written ends in ";", so the last one is overwritten by the line end.
      text.back() = '\n';
    }
  };
  for (const std::string& section : frequency_texts(sweep, section_of)) out += section;

  // The frequency column is as wide as the longest frequency written.
  std::size_t width = 12;
  for (const FrequencyReport& f : sweep.frequencies) {
    width = std::max(width, format_frequency(f.set.freq_hz).size());
  }
  out += "\nsummary\n";
  out += "    " + right_aligned("frequency", width) +
         "  NFmin dB   |Gopt|     angle    Rn ohm   rms dB  check     outliers              "
         "trend\n";
  out += "    " + std::string(width, '-') +
         "  --------  -------  --------  --------  -------  --------  --------------------  "
         "-----\n";
  for (const FrequencyReport& f : sweep.frequencies) {
    out += "    " + right_aligned(format_frequency(f.set.freq_hz), width);
    if (f.failed) {
      out += "  fit failed\n";
      continue;
    }
    const Report& r = f.report;
    // The printed widths include the gap between columns: %10.3f fills the two blanks and eight
    // dashes of the rule above. A width changed here must change in both heading lines too. "2
    // dropped, 1 flagged" just fills the 20 columns of the outliers.
    out += printed("%10.3f", to_double(r.NFopt)) +
           printed("%9.3f", to_double(r.optimum.magnitude)) +
           printed("%10.2f", to_double(r.optimum.degrees)) +
           printed("%10.3f", rn_ohm_from_normalised(r.rn)) + printed("%9.4f", r.rms_db) + "  " +
           left_aligned(check_word(r.check), 8) + "  " + left_aligned(outlier_word(r), 20) + "  " +
           trend_word(f) + '\n';
  }
  out += '\n';
  if (sweep.failed > 0) {
    out += std::to_string(sweep.failed) + " of " + frequency_count(sweep.frequencies.size()) +
           " failed\n";
  }
  const TrendResult& trend = sweep.trend;
  if (!trend.checked) {
    out += "trend check: not made (" + trend.not_checked + ")\n";
  } else {
    out += "trend check: " + std::to_string(trend.off_count) +
           (trend.off_count == 1 ? " frequency" : " frequencies") + " off the trend";
    std::string list;
    for (const FrequencyReport& f : sweep.frequencies) {
      if (f.trend.off) list += (list.empty() ? "" : ", ") + format_frequency(f.set.freq_hz);
    }
    // With no frequency off the trend the line ends right after the count, without empty brackets.
    out += list.empty() ? "\n" : " (" + list + ")\n";
  }
  return out;
}

// Data lines carry the values in the order of the heading comment. A failed frequency becomes a
// "!" comment, which Touchstone readers skip, so the gap is visible to a person but adds no noise
// data.
std::string render_sweep_touchstone(const SweepInput& input) {
  const FrequencyUnit unit = input.layout->unit;
  std::string out =
      std::string("! freq[") + unit_name(unit) + "]  NFmin(dB)  |Gopt|  ang(Gopt)  Rn/50\n";
  for (const FrequencyReport& f : input.sweep->frequencies) {
    if (f.failed) {
      out += "! " + touchstone_frequency(f.set.freq_hz, unit) + ": the fit failed\n";
      continue;
    }
    out += touchstone_frequency(f.set.freq_hz, unit) + touchstone_noise_values(f.report) + "\n";
    out += uncertainty_touchstone_comment(f.report);
  }
  return out;
}

}  // namespace nf::report
