// The outputs of noisefit-report: the table, JSON, the Touchstone noise
// line, the merged two-port file and the Smith chart.
#pragma once

#include <string>
#include <vector>

#include "report/computing/bench_correction.h"
#include "report/computing/expanded_uncertainty.h"
#include "report/computing/raw_stage.h"
#include "report/computing/report.h"
#include "report/computing/sweep_report.h"
#include "report/reading/measurement_layout.h"
#include "report/reading/measurements.h"
#include "report/reading/network.h"

namespace nf::report {

struct ReportInput {
  const char* file_shown;     // the file as named in the output
  const MeasurementSet* set;  // the measurements fitted (at the device when corrected)
  const Report* report;
  const BenchReport* bench = nullptr;  // the bench corrections, when applied
  double freq_hz = 0.0;                // the frequency when known (a sweep's, or --freq), else 0
  bool in_sweep = false;               // a section of a sweep's table
  const RawReport* raw = nullptr;      // the raw stage, for raw bench data
  // The coverage factors found for the sections of one output (a sweep's).
  CoverageFactors* coverage = nullptr;
};

std::string render_table(const ReportInput& input);

// The number of the JSON reports' names, their top-level "schema": 2 since
// the noise parameters are spelt as in the glossary of docs/architecture.md
// (nfmin_db, gamma_opt); the reports before had no "schema" (schema 1:
// nfopt_db, gaopt).
inline constexpr int kJsonSchema = 2;

std::string render_json(const ReportInput& input);

// A sweep's outputs: one section per frequency, then the summary (table); the
// frequencies as an array (JSON); the whole noise block (Touchstone, in the
// file's unit).
struct SweepInput {
  const char* file_shown;
  const MeasurementLayout* layout;
  const SweepReport* sweep;
  // One per frequency when the bench corrections were applied, else empty.
  const std::vector<BenchReport>* bench = nullptr;
  // One per frequency for raw bench data (raw_stage.h), else null.
  const std::vector<RawReport>* raw = nullptr;
};

// The raw stage's report of a sweep's frequency i, or nullptr.
inline const RawReport* raw_of(const SweepInput& input, std::size_t i) {
  if (input.raw == nullptr || i >= input.raw->size()) return nullptr;
  return &(*input.raw)[i];
}

// The bench report of a sweep's frequency i, or nullptr.
inline const BenchReport* bench_of(const SweepInput& input, std::size_t i) {
  if (input.bench == nullptr || i >= input.bench->size()) return nullptr;
  return &(*input.bench)[i];
}
std::string render_sweep_table(const SweepInput& input);
std::string render_sweep_json(const SweepInput& input);
std::string render_sweep_touchstone(const SweepInput& input);

// The Touchstone 1.1 noise-parameter line: frequency, NFmin (dB), |GAopt|,
// angle of GAopt (degrees), Rn normalised to 50 ohm (the gradient r), with a
// line end; freq is the frequency's text.
std::string touchstone_noise_line(const Report& report, const std::string& freq);
// The same line's values after its frequency, each after one blank, without
// a line end.
std::string touchstone_noise_values(const Report& report);

// IN's text up to its network data's end with the noise block after it, in
// IN's Touchstone version (a 2.0 IN: [Number of Noise Frequencies] before
// [Network Data], the block after [Noise Data], then [End]). IN is read by
// the one Touchstone reader (read_two_port with kept, network.h), once per
// run, by the command. Refused (status 2): an IN that already holds a noise
// block unless replace_noise is set: then IN's lines from the one after its
// last network record to its end (its noise block and the comments among
// and after it) are left out and the new block takes their place.
//
// The rows go in the order given (increasing frequency), each at its
// frequency in Hz (a bare --freq settled in IN's unit by the command),
// written in IN's unit, and must lie within IN's network frequencies (status
// 2 naming the frequency otherwise), so the block's first frequency is at
// most IN's last network frequency, as Touchstone 1.1 marks a noise block's
// start. source completes the comment line "! noise parameters fitted by
// noisefit-report V from ...".
struct NoiseRow {
  bool bare = false;     // from a bare --freq (in IN's unit): the refusals say so
  double freq_hz = 0.0;  // in Hz
  const Report* report = nullptr;
};
InputError merge_s2p(const TwoPortFile& in, const TwoPortText& kept, const std::string& source,
                     bool replace_noise, const std::vector<NoiseRow>& rows, std::string& merged);

std::string render_svg(const ReportInput& input);

// A sweep's Smith chart: Gopt across frequency; at (an index of the sweep's
// frequencies, or -1) the frequency whose measurements, circles and --nf
// points are drawn too.
std::string render_sweep_svg(const SweepInput& input, int at);
// A sweep's noise parameters against frequency (--plot).
std::string render_sweep_plot(const SweepInput& input);

}  // namespace nf::report
