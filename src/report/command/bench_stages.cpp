// The stages before the fit and the bench's corrections (bench_stages.h).
#include "report/command/bench_stages.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "report/reading/input_files.h"
#include "report/vocabulary/names.h"
#include "report/vocabulary/printed.h"

namespace nf::report {
namespace {

// --- The bench's corrections, in the order they are read and applied ------

// One correction of the bench: the options that ask for it (BenchPaths),
// its files read once, its part of the bench at a frequency, its step on
// each measurement and what the report says of it.
struct BenchCorrection {
  bool (*asked)(const BenchPaths& paths);
  InputError (*load)(LoadedBench& bench);  // its files read and checked
  InputError (*at)(const BenchFiles& files, double freq_hz, Bench& bench);
  // The files it read between two of their frequencies at this frequency.
  void (*interpolated)(const BenchFiles& files, const Bench& bench,
                       std::vector<InterpolatedFile>& notes);
  CorrectionStep correct;                         // nullptr: no step of its own on a measurement
  const char* (*name)(const LoadedBench& bench);  // in the JSON; nullptr: none
  std::string (*describe)(const LoadedBench& bench);  // the table's phrase
  // Where the table and the JSON list it, first 0: the bench's parts from
  // the tuner, the receiver (the chain's end) last.
  int listed;
};

InputError read_part(const std::string& path, TwoPortFile& file, const TwoPortFile*& slot,
                     std::vector<std::string>& files_read) {
  if (path.empty()) return InputError{};
  if (InputError error = read_two_port(path, file)) return error;
  slot = &file;
  files_read.push_back(path);
  return InputError{};
}

void note(const char* role, const TwoPortFile* file, const Interpolation& how,
          std::vector<InterpolatedFile>& notes) {
  if (file != nullptr && how.between) notes.push_back({role, file->path, how});
}

// The networks' temperature in the phrases: 290 K unless --t-ambient gives
// another.
std::string kelvin(const LoadedBench& bench) {
  return printed("%g", bench.paths.t_ambient) + " K";
}

// --input-network: a passive two-port between the tuner and the device
// (checked passive with the whole bench, check_bench).
InputError input_network_load(LoadedBench& bench) {
  return read_part(bench.paths.input_network, bench.input_network, bench.files.input_network,
                   bench.files_read);
}

std::string input_network_phrase(const LoadedBench& bench) {
  return "input network   " + shown_in_message(bench.paths.input_network) + " (passive, " +
         kelvin(bench) + "): Gamma' = its output reflection, F = Ga F" +
         (bench.paths.t_ambient == kT0Kelvin ? "" : " - (1 - Ga)(Ta/290 K - 1)");
}

// --output-network: a passive two-port between the device and the receiver.
// It has no step of its own: the receiver's step sees the receiver through
// it (receiver_noise_factor).
InputError output_network_load(LoadedBench& bench) {
  return read_part(bench.paths.output_network, bench.output_network, bench.files.output_network,
                   bench.files_read);
}

std::string output_network_phrase(const LoadedBench& bench) {
  return "output network  " + shown_in_message(bench.paths.output_network) + " (passive, " +
         kelvin(bench) + "), between device and receiver";
}

// --dut with --receiver (or with --output-network alone: a noiseless
// receiver): the receiver's noise taken off through the device's gain.
// The receiver is taken as parameters when its text reads as
// NFMIN_DB,RN_OHM,MAG@ANG, otherwise as a file; a text with a comma or "@"
// that is no file is refused with the parameters' message.
InputError receiver_load(LoadedBench& bench) {
  const BenchPaths& paths = bench.paths;
  if (InputError e = read_part(paths.dut, bench.dut, bench.files.dut, bench.files_read)) return e;
  if (paths.receiver.empty()) return InputError{};
  const InputError as_parameters = parse_receiver_parameters(paths.receiver, bench.receiver_fixed);
  if (!as_parameters) {
    bench.files.receiver_fixed = &bench.receiver_fixed;
    return InputError{};
  }
  const bool looks_like_parameters = paths.receiver.find_first_of(",@") != std::string::npos;
  if (looks_like_parameters && check_input_file(paths.receiver).error == ENOENT) {
    return as_parameters;
  }
  bench.receiver_is_file = true;
  return read_part(paths.receiver, bench.receiver_file, bench.files.receiver_file,
                   bench.files_read);
}

std::string receiver_phrase(const LoadedBench& bench) {
  const BenchPaths& p = bench.paths;
  std::string rx = "receiver        ";
  if (p.receiver.empty()) {
    rx += "noiseless (none given)";
  } else if (bench.receiver_is_file) {
    rx += shown_in_message(p.receiver) + " (noise block)";
  } else {
    rx += shown_in_message(p.receiver) + " (NFmin dB, Rn ohm, Gopt)";
  }
  return rx + ", through the device " + shown_in_message(p.dut) +
         ": F = F - (F_rx(Gamma_out) - 1) / Ga_device";
}

constexpr BenchCorrection kBenchCorrections[] = {
    {.asked = [](const BenchPaths& p) { return !p.input_network.empty(); },
     .load = input_network_load,
     .at = input_network_at,
     .interpolated =
         [](const BenchFiles& f, const Bench& b, std::vector<InterpolatedFile>& notes) {
           note("input network", f.input_network, b.input_network_at, notes);
         },
     .correct = correct_input_network,
     .name = [](const LoadedBench&) { return "input network"; },
     .describe = input_network_phrase,
     .listed = 0},
    {.asked = [](const BenchPaths& p) { return !p.dut.empty(); },
     .load = receiver_load,
     .at = device_and_receiver_at,
     .interpolated =
         [](const BenchFiles& f, const Bench& b, std::vector<InterpolatedFile>& notes) {
           note("device", f.dut, b.dut_at, notes);
           note("receiver", f.receiver_file, b.receiver_at, notes);
         },
     .correct = correct_through_device,
     // A noiseless receiver is no correction of the JSON's list.
     .name = [](const LoadedBench& b) { return b.paths.receiver.empty() ? nullptr : "receiver"; },
     .describe = receiver_phrase,
     .listed = 2},
    {.asked = [](const BenchPaths& p) { return !p.output_network.empty(); },
     .load = output_network_load,
     .at = output_network_at,
     .interpolated =
         [](const BenchFiles& f, const Bench& b, std::vector<InterpolatedFile>& notes) {
           note("output network", f.output_network, b.output_network_at, notes);
         },
     .correct = nullptr,
     .name = [](const LoadedBench&) { return "output network"; },
     .describe = output_network_phrase,
     .listed = 1},
};

// --- The stages before the fit, in their order ------------------------------

// Raw bench data (a Y or HOTCOLD layout) to noise figures at the tuner
// plane, in place (raw_stage.h). The raw stage also refuses --tuner and
// --enr for a file of noise figures, so a file either way asks for it.
bool raw_asked(const Run& run) {
  return run.options.raw.any() || run.file.layout.raw != RawKind::none;
}

InputError raw_load(Run& run) {
  if (InputError e = load_raw_bench(run.options.raw, run.file, run.shown, run.raw)) return e;
  run.files_read.insert(run.files_read.end(), run.raw.files_read.begin(), run.raw.files_read.end());
  run.raw_reports.resize(run.file.frequencies.size());
  return InputError{};
}

InputError raw_apply(Run& run, std::size_t i) {
  return raw_to_noise_figures(run.raw, run.shown, run.file.frequencies[i], run.raw_reports[i]);
}

// The bench's corrections (kBenchCorrections): the measurements taken to
// the device. Their files read, then the bench checked as a whole
// (check_bench: the parts it needs, the receiver's noise, passivity).
bool corrections_asked(const Run& run) {
  return run.options.bench.any();
}

InputError corrections_load(Run& run) {
  LoadedBench& bench = run.bench;
  bench.paths = run.options.bench;
  bench.files.t_ambient = bench.paths.t_ambient;
  for (const BenchCorrection& c : kBenchCorrections) {
    if (!c.asked(bench.paths)) continue;
    if (InputError e = c.load(bench)) return e;
  }
  if (InputError e = check_bench(bench.files)) return e;
  for (int listed = 0; listed < static_cast<int>(std::size(kBenchCorrections)); ++listed) {
    for (const BenchCorrection& c : kBenchCorrections) {
      if (c.listed != listed || !c.asked(bench.paths)) continue;
      const char* name = c.name(bench);
      bench.applied.push_back({name == nullptr ? "" : name, c.describe(bench)});
    }
  }
  run.files_read.insert(run.files_read.end(), bench.files_read.begin(), bench.files_read.end());
  run.device.resize(run.file.frequencies.size());
  run.bench_reports.resize(run.file.frequencies.size());
  return InputError{};
}

// One frequency: every correction's part of the bench there (a frequency
// outside a bench file's range refuses the whole run), then each
// measurement through the steps.
InputError corrections_apply(Run& run, std::size_t i) {
  const MeasurementSet& measured = run.file.frequencies[i];
  const BenchFiles& files = run.bench.files;
  BenchReport& r = run.bench_reports[i];
  r.bench = &run.bench;
  r.freq_hz = measured.freq_hz;
  r.measured = &measured;
  Bench bench;
  bench.t_ambient = files.t_ambient;
  std::vector<CorrectionStep> steps;
  for (const BenchCorrection& c : kBenchCorrections) {
    if (!c.asked(run.bench.paths)) continue;
    if (InputError e = c.at(files, measured.freq_hz, bench)) return e;
    c.interpolated(files, bench, r.interpolated);
    if (c.correct != nullptr) steps.push_back(c.correct);
  }
  MeasurementSet& device = run.device[i];
  if (InputError e = correct_to_device(bench, steps, measured, run.shown, device, r.rows)) return e;
  device.freq_hz = measured.freq_hz;
  return InputError{};
}

constexpr BenchStage kBenchStages[] = {
    {"raw bench data to noise figures at the tuner plane", raw_asked, raw_load, raw_apply},
    {"bench corrections to the device", corrections_asked, corrections_load, corrections_apply},
};

}  // namespace

bool receiver_uncertain(const Run& run) {
  const TwoPortFile* rx = run.bench.files.receiver_file;
  if (rx == nullptr || rx->noise.empty()) return false;
  return std::all_of(rx->noise.begin(), rx->noise.end(),
                     [](const NoisePoint& p) { return p.has_u; });
}

InputError correct_at(const Run& run, const MeasurementSet& measured, double t_ambient,
                      MeasurementSet& device, const double* receiver_shift) {
  BenchFiles files = run.bench.files;
  TwoPortFile moved;
  if (receiver_shift != nullptr && files.receiver_file != nullptr) {
    moved = *files.receiver_file;
    for (NoisePoint& p : moved.noise) {
      const double nfmin_db = p.noise.nfmin_db() + receiver_shift[0] * p.u.nfmin_db;
      const double mag = std::abs(p.noise.gamma_opt()) + receiver_shift[1] * p.u.gopt_mag;
      const double ang = std::arg(p.noise.gamma_opt()) +
                         receiver_shift[2] * p.u.gopt_deg * std::numbers::pi / 180.0;
      const double rn = p.noise.rn + receiver_shift[3] * p.u.rn_over_50;
      p.noise =
          noise_parameters_of_reflection(std::pow(10.0, nfmin_db / 10.0), rn, std::polar(mag, ang));
    }
    files.receiver_file = &moved;
  }
  Bench bench;
  bench.t_ambient = t_ambient;
  std::vector<CorrectionStep> steps;
  std::vector<InterpolatedFile> interpolated;
  for (const BenchCorrection& c : kBenchCorrections) {
    if (!c.asked(run.bench.paths)) continue;
    if (InputError e = c.at(files, measured.freq_hz, bench)) return e;
    if (c.correct != nullptr) steps.push_back(c.correct);
  }
  std::vector<CorrectedRow> rows;
  if (InputError e = correct_to_device(bench, steps, measured, run.shown, device, rows)) return e;
  device.freq_hz = measured.freq_hz;
  return InputError{};
}

bool corrections_applied(const Run& run) {
  return !run.bench_reports.empty();
}

InputError apply_bench_stages(Run& run) {
  for (const BenchStage& stage : kBenchStages) {
    if (!stage.asked(run)) continue;
    if (InputError e = stage.load(run)) return e;
    for (std::size_t i = 0; i < run.file.frequencies.size(); ++i) {
      if (InputError e = stage.apply(run, i)) return e;
    }
  }
  return InputError{};
}

}  // namespace nf::report
