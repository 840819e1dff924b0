// The readable table and the Touchstone noise line.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "report/computing/physical_check_text.h"
#include "report/output/raw_bench_output.h"
#include "report/output/render.h"
#include "report/output/render_bench.h"
#include "report/output/render_uncertainty.h"
#include "report/vocabulary/frequency.h"
#include "report/vocabulary/names.h"
#include "report/vocabulary/numbers.h"
#include "report/vocabulary/parallel_blocks.h"
#include "report/vocabulary/printed.h"
#include "report/vocabulary/units.h"

namespace nf::report {
namespace {

// A difference in dB with four decimals, never "-0.0000", written at out.
char* put_difference(char* out, double value) {
  char* const end = put_printed_fixed(out, value, 10, 4);
  const std::string_view text(out, static_cast<std::size_t>(end - out));
  const std::size_t minus = text.find("-0.0000");
  if (minus != std::string_view::npos && text.find_first_of("123456789") == std::string::npos) {
    out[minus] = ' ';
  }
  return end;
}

char* put_text(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// The heading line: the file (or the sweep's frequency), the count and the
// method.
std::string table_heading(const ReportInput& input) {
  const Report& report = *input.report;
  std::string out;
  if (input.in_sweep) {
    out += "at " + format_frequency(input.freq_hz) + ": ";
  } else {
    out += "noisefit-report: ";
    out += shown_in_message(input.file_shown);
    out += ", ";
  }
  out += std::to_string(input.set->items.size()) + " measurements, ";
  if (report.method == Method::four_point) return out + "four-point fit\n";
  return out + "least-squares fit (" + std::to_string(report.iterations) +
         " Gauss-Newton corrections)\n";
}

// The rows of measurements [first, last): as fitted, the model, the
// residual and the leave-one-out error; appended to out, each row written in
// place.
void put_rows(const ReportInput& input, std::size_t first, std::size_t last, std::string& out) {
  const MeasurementSet& set = *input.set;
  const Report& report = *input.report;
  const bool left_out = report.leave_one_out.done;
  const bool at_device = input.bench != nullptr || input.raw != nullptr;
  // A row's fields: 4 + 5 + 2 + 7 blanks and digits, the noise figure (at
  // most kLongestPrinted + 1 characters), 10 + 10 + 10 and the line end.
  constexpr std::size_t kRowRoom = 4 + 5 + 2 + 7 + kLongestPrinted + 1 + 3 * kLongestPrinted + 1;
  constexpr std::size_t kUsualRow = 64;
  out.reserve(out.size() + (last - first) * kUsualRow + kRowRoom);
  char row[kRowRoom];
  for (std::size_t i = first; i < last; ++i) {
    const Measurement& m = set.items[i];
    const MeasurementResult& result = report.rows[i];
    char* at = put_text(row, "    ");
    at = put_fixed_field(at, m.mag, 5, 3);
    at = put_text(at, "  ");
    at = put_fixed_field(at, m.ang, 7, 2);
    // The noise figure as the fit took it: as read (the shortest decimal of
    // the value read), or at the device plane to the residual's 4 decimals;
    // right-aligned in 9 characters, at least one blank before it.
    char nf[kLongestPrinted];
    char* const nf_end =
        at_device ? put_printed_fixed(
                        nf, i < set.exact.size() ? set.exact[i].nf_db : to_double(m.Nfdb), 8, 4)
                  : put_shortest(nf, m.Nfdb);
    const std::size_t nf_size = static_cast<std::size_t>(nf_end - nf);
    const std::size_t blanks = nf_size < 9 ? 9 - nf_size : 1;
    std::memset(at, ' ', blanks);
    at = put_text(at + blanks, std::string_view(nf, nf_size));
    at = put_printed_fixed(at, result.modelled_db, 10, 4);
    at = put_difference(at, result.residual_db);
    if (left_out) {
      at = result.left_out.ok ? put_difference(at, result.left_out.error_db)
                              : put_text(at, "    failed");
    }
    *at++ = '\n';
    out.append(row, static_cast<std::size_t>(at - row));
  }
}

// The heading of the measurements and a row per measurement, appended to
// out; the rows of a large set written block by block side by side, a few
// blocks per thread at a time (so that the pieces stay small beside out).
void measurement_rows(const ReportInput& input, std::string& out) {
  const LeaveOneOutSummary& loo = input.report->leave_one_out;
  out += "\n     mag     ang       Nfdb     model  residual";
  if (loo.done) out += "  left out";
  out += "\n    -----  -------     ----     -----  --------";
  if (loo.done) out += "  --------";
  out += '\n';
  const std::size_t count = input.set->items.size();
  if (count <= kPointsPerBlock) {
    put_rows(input, 0, count, out);
    return;
  }
  constexpr std::size_t kBlocksPerThread = 4;
  const std::size_t round_blocks = kBlocksPerThread * static_cast<std::size_t>(available_workers());
  std::vector<std::string> pieces(round_blocks);
  for (std::size_t start = 0; start < count; start += round_blocks * kPointsPerBlock) {
    const std::size_t rows = std::min(count - start, round_blocks * kPointsPerBlock);
    for_each_block(rows, kPointsPerBlock, [&](std::size_t first, std::size_t last) {
      std::string& piece = pieces[first / kPointsPerBlock];
      piece.clear();
      put_rows(input, start + first, start + last, piece);
    });
    const std::size_t blocks = (rows + kPointsPerBlock - 1) / kPointsPerBlock;
    if (start == 0) {
      // Room for the rest at the first round's length of a row.
      std::size_t size = 0;
      for (std::size_t k = 0; k < blocks; ++k) size += pieces[k].size();
      out.reserve(out.size() + size / rows * count + size / rows * count / 64 + size);
    }
    for (std::size_t k = 0; k < blocks; ++k) out += pieces[k];
  }
}

// The parameters in the dialogue's fields, Rn, the rms residual and the
// leave-one-out summary.
std::string parameter_lines(const MeasurementSet& set, const Report& report) {
  const LeaveOneOutSummary& loo = report.leave_one_out;
  std::string out = "\n  gradient r=" + fixed_field(report.r, 9, 3) +
                    "  -  optimum NFopt=" + fixed_field(report.NFopt, 6, 2) + '\n';
  out += "     G=  " + fixed_field(report.optimum.magnitude, 8, 3) + "m   " +
         fixed_field(report.optimum.degrees, 8, 3) + "a\n";
  out += "  Rn = r * 50 ohm =" + printed("%10.3f", rn_ohm_from_normalised(report.rn)) + " ohm\n";
  out += "  rms residual" + printed("%10.4f", report.rms_db) + " dB\n";
  if (!loo.done) return out;
  if (loo.worst >= 0) {
    out += "  leave-one-out: largest prediction error" + printed("%8.4f", loo.max_db) +
           " dB (measurement " + std::to_string(loo.worst + 1) + ", line " +
           std::to_string(set.items[static_cast<std::size_t>(loo.worst)].line) + ")\n";
  }
  if (loo.failed > 0) {
    out += "  leave-one-out: " + std::to_string(loo.failed) +
           " fit(s) without one measurement failed\n";
  }
  return out;
}

// The physical check, one row per condition.
std::string physical_check_lines(const PhysicalCheck& c) {
  return "\n  physical check: " + check_summary(c) + '\n' + check_rows(c);
}

// The --circle and --nf requests.
std::string request_lines(const Report& report) {
  std::string out;
  if (!report.circles.empty()) {
    out += "\n  circles\n";
    for (const CircleResult& circle : report.circles) {
      out += "    NFcir(db)=" + fixed_field(circle.NFcir, 6, 2);
      if (circle.below_minimum) {
        out += "  below the minimum NFopt=" + fixed_field(report.NFopt, 6, 2) + '\n';
      } else if (circle.failed) {
        out += "  not computable: " + circle.failure + '\n';
      } else {
        out += "  Gcir=  " + fixed_field(circle.centre.magnitude, 8, 3) + "m   " +
               fixed_field(circle.centre.degrees, 8, 3) +
               "a  radius=" + fixed_field(circle.radius, 8, 4) + '\n';
      }
    }
  }
  if (!report.predictions.empty()) {
    out += "\n  noise figures\n";
    for (const Prediction& p : report.predictions) {
      out += "    Gamma=  " + fixed_field(p.mag, 8, 3) + "m   " + fixed_field(p.ang, 8, 3) + "a";
      out += p.failed ? "  not computable: " + p.failure + '\n'
                      : "  Nf(db)=" + fixed_field(p.Nf, 6, 2) + '\n';
    }
  }
  return out;
}

}  // namespace

std::string render_table(const ReportInput& input) {
  std::string out = table_heading(input);
  if (input.raw != nullptr) out += raw_text(*input.raw);
  if (input.bench != nullptr) out += bench_text(*input.bench);
  measurement_rows(input, out);
  out += parameter_lines(*input.set, *input.report);
  out += uncertainty_table(*input.report, input.coverage);
  out += physical_check_lines(input.report->check);
  out += request_lines(*input.report);
  return out;
}

std::string touchstone_noise_values(const Report& report) {
  std::string values;
  for (const Real value :
       {report.NFopt, report.optimum.magnitude, report.optimum.degrees, report.r}) {
    values += ' ';
    values += shortest(value);
  }
  return values;
}

std::string touchstone_noise_line(const Report& report, const std::string& freq) {
  return freq + touchstone_noise_values(report) + "\n";
}

}  // namespace nf::report
