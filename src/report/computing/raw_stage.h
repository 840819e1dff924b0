// The stage before the bench corrections when the measurement file holds
// what the bench measured (a Y or HOTCOLD layout): each measurement's tuner
// state and Y factor, with the tuner calibration (--tuner), the noise
// source's ENR table (--enr), the ambient temperature (--t-ambient) and the
// noise source's reflection (--source-gamma), become a source reflection
// Gamma_s and a noise figure at the tuner's plane (raw_noise_figure.h). The
// corrections of bench_correction.h and the fit then take them as they take
// noise figures read from a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/computing/monte_carlo.h"
#include "report/computing/raw_noise_figure.h"
#include "report/computing/uncertainty.h"
#include "report/reading/enr_table.h"
#include "report/reading/measurement_file.h"
#include "report/reading/measurements.h"
#include "report/reading/network.h"
#include "report/reading/tuner_file.h"

namespace nf::report {

// The raw stage's options as given; empty paths: not given.
struct RawOptions {
  std::string tuner;
  std::string enr;
  double t_ambient = kT0Kelvin;
  std::string source_gamma;  // MAG@ANG as given, empty for the default 0
  Cplx gamma_ns;
  double sigma_y_db = 0.01;        // --sigma-y: a Y factor's standard uncertainty
  double sigma_enr_db = -1.0;      // --sigma-enr; below 0: the ENR table's U column (or 0)
  double sigma_t_ambient_k = 0.0;  // --sigma-t-ambient: the ambient temperature's
  bool any() const { return !tuner.empty() || !enr.empty(); }
};

// The files read.
struct RawBench {
  RawOptions options;
  TunerFile tuner;
  EnrTable enr;
  std::vector<std::string> files_read;  // for the files never written
};

// One measurement's steps.
struct RawRow {
  RawReading reading;
  double enr_db = 0.0;
  double enr_u_db = 0.0;
  Interpolation tuner_at;  // how the state's S-parameters were taken
  RawSteps steps;
  // The noise figure's standard uncertainty (dB) from the Y factor's
  // (--sigma-y) and the ENR's (raw_sensitivity), and the two parts.
  double u_db = 0.0;
  double u_y_db = 0.0;
  double u_enr_db = 0.0;
};

// A source of the parameters' uncertainty and what it gives each (raw_budget.h).
struct BudgetPart {
  std::string source;
  ParameterUncertainty u;
};

struct RawBudget {
  bool computed = false;  // raw_budget was run
  bool defined = false;   // the fits of the chain succeeded at this frequency
  bool too_many = false;  // not computed: more measurements than kMaxBudgetMeasurements
  std::vector<BudgetPart> parts;
  ParameterUncertainty combined;
  // --monte-carlo N: the spread of N refits of the chain with every source
  // of the budget drawn at once (raw_monte_carlo.h).
  bool has_monte_carlo = false;
  std::uint64_t seed = 0;
  MonteCarloSpread monte_carlo;
};

// What the outputs show of one frequency's raw stage.
struct RawReport {
  const RawBench* bench = nullptr;
  double freq_hz = 0.0;
  std::vector<RawRow> rows;
  std::vector<long> low_gain_lines;  // the measurements whose state's Ga is below -20 dB
  RawBudget budget;                  // the fitted parameters' budget (raw_budget.h)
};

// Checks the file's layout against the options (raw data need --tuner and
// --enr; --tuner and --enr need raw data) and reads the tuner file and the
// ENR table. Status 2 on refusal, naming the file.
InputError load_raw_bench(const RawOptions& options, const MeasurementFile& file,
                          const std::string& file_shown, RawBench& bench);

// Turns one frequency's raw measurements into noise figures at the tuner
// plane: set.items and set.exact are filled, one per raw reading (Gamma_s
// and the noise figure in dB, rounded to single for items, exactly for
// exact). A refusal names file_shown and the measurement's line, and for the
// tuner and ENR files the file, state and frequency. Status 2.
InputError raw_to_noise_figures(const RawBench& bench, const std::string& file_shown,
                                MeasurementSet& set, RawReport& report);

// The whole stage over a file: load_raw_bench, then raw_to_noise_figures at
// each of its frequencies (reports gets one per frequency). A file of noise
// figures without --tuner and --enr passes as it is (reports empty).
InputError apply_raw_stage(const RawOptions& options, const std::string& file_shown,
                           MeasurementFile& file, RawBench& bench, std::vector<RawReport>& reports);

// Empty, or the warning of the states whose available gain is below -20 dB.
std::string low_gain_warning(const RawReport& report, const std::string& file_shown);

}  // namespace nf::report
