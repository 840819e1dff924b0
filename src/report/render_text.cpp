// The readable table, the Touchstone noise line and the file helpers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "report/numbers.h"
#include "report/render.h"

namespace nf::report {
namespace {

// Formats one double through a fixed buffer. The format must take exactly one double, and snprintf
// cuts a result longer than 63 characters.
std::string printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string check_row(const char* condition, bool ok, const std::string& detail) {
  std::string row = "    ";
  row += condition;
  // Pads the condition to 18 columns. The subtraction is unsigned, so a condition must not be
  // longer than 18 characters: a longer one would wrap round to a huge count.
  row.append(18 - std::strlen(condition), ' ');
  // Both words fill ten columns, which keeps the details of all rows aligned.
  row += ok ? "ok        " : "VIOLATED  ";
  row += detail;
  row += '\n';
  return row;
}

}  // namespace

std::string render_table(const ReportInput& input) {
  const MeasurementSet& set = *input.set;
  const Report& report = *input.report;
  std::string out;
  out += "noisefit-report: ";
  out += input.file_shown;
  out += ", " + std::to_string(set.count) + " measurements, ";
  if (report.method == Method::four_point) {
    out += "four-point fit\n";
  } else {
    out +=
        "least-squares fit (" + std::to_string(report.iterations) + " Gauss-Newton corrections)\n";
  }
  out += "\n     mag     ang       Nfdb     model  residual";
  // The heading, the rule below it and the rows each test has_leave_one_out, so a change to this
  // column has to be made in all three places.
  if (report.has_leave_one_out) out += "  left out";
  out += "\n    -----  -------     ----     -----  --------";
  if (report.has_leave_one_out) out += "  --------";
  out += '\n';
  for (int i = 0; i < set.count; ++i) {
    const Measurement& m = set.items[i];
    out += "    " + fixed_field(m.mag, 5, 3) + "  " + fixed_field(m.ang, 7, 2) + "    " +
           fixed_field(m.Nfdb, 5, 2);
    out += printed("%10.4f", report.modelled_db[i]) + printed("%10.4f", report.residual_db[i]);
    if (report.has_leave_one_out) {
      // The word is padded to ten columns, the width of %10.4f, so a failed refit does not shift
      // the table.
      out += report.loo_ok[i] ? printed("%10.4f", report.loo_error_db[i]) : "    failed";
    }
    out += '\n';
  }

  out += "\n  gradient r=" + fixed_field(report.r, 9, 3) +
         "  -  optimum NFopt=" + fixed_field(report.NFopt, 6, 2) + '\n';
  out += "     G=  " + fixed_field(report.optimum.magnitude, 8, 3) + "m   " +
         fixed_field(report.optimum.degrees, 8, 3) + "a\n";
  // The gradient is normalised to 50 ohm: r = 0.2 is shown as 10.000 ohm.
  out += "  Rn = r * 50 ohm =" + printed("%10.3f", report.r_value * 50.0) + " ohm\n";
  out += "  rms residual" + printed("%10.4f", report.rms_db) + " dB\n";
  if (report.has_leave_one_out) {
    // A negative loo_worst means that no prediction can be named. Otherwise it is an index from
    // zero, so it is shown plus one, next to the measurement's line in the input.
    if (report.loo_worst >= 0) {
      out += "  leave-one-out: largest prediction error" + printed("%8.4f", report.loo_max_db) +
             " dB (measurement " + std::to_string(report.loo_worst + 1) + ", line " +
             std::to_string(set.items[report.loo_worst].line) + ")\n";
    }
    if (report.loo_failed > 0) {
      out += "  leave-one-out: " + std::to_string(report.loo_failed) +
             " fit(s) without one measurement failed\n";
    }
  }

  const PhysicalCheck& c = report.check;
  out += "\n  physical check: ";
  out += c.violations() == 0 ? "passed\n" : std::to_string(c.violations()) + " violated\n";
  out += check_row(kConditionFmin, c.fmin_ok, "Fmin = " + printed("%.4f", c.fmin));
  out += check_row(kConditionR, c.r_ok, "r = " + printed("%.4f", c.r));
  out += check_row(kConditionGamma, c.gamma_ok, "|GAopt| = " + printed("%.4f", c.gamma_magnitude));
  std::string bound = "4N = " + printed("%.4f", 4.0 * c.invariant);
  // check_physical leaves the ratio NaN when Fmin is not above 1, as the division would have a
  // zero or negative divisor; words replace the number then.
  bound += std::isnan(c.ratio) ? ", 4N/(Fmin-1) undefined (Fmin <= 1)"
                               : ", 4N/(Fmin-1) = " + printed("%.3f", c.ratio);
  out += check_row(kConditionBound, c.bound_ok, bound);

  if (report.circle_count > 0) {
    out += "\n  circles\n";
    for (int i = 0; i < report.circle_count; ++i) {
      const CircleResult& circle = report.circles[i];
      out += "    NFcir(db)=" + fixed_field(circle.NFcir, 6, 2);
      // The two cases without a result come first, because centre and radius are meaningful only
      // after noise_circle has succeeded.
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
  if (report.prediction_count > 0) {
    out += "\n  noise figures\n";
    for (int i = 0; i < report.prediction_count; ++i) {
      const Prediction& p = report.predictions[i];
      out += "    Gamma=  " + fixed_field(p.mag, 8, 3) + "m   " + fixed_field(p.ang, 8, 3) + "a";
      // The conditional binds more loosely than +, so each branch is a whole line end, and exactly
      // one of them is appended.
      out += p.failed ? "  not computable: " + p.failure + '\n'
                      : "  Nf(db)=" + fixed_field(p.Nf, 6, 2) + '\n';
    }
  }
  return out;
}

// Each number is the shortest text that reads back as the same value. The frequency is written as
// given, without conversion, so the caller must pass it in the unit of the file that will hold the
// line.
std::string touchstone_noise_line(const Report& report, double freq) {
  return shortest(freq) + " " + shortest(report.NFopt) + " " + shortest(report.optimum.magnitude) +
         " " + shortest(report.optimum.degrees) + " " + shortest(report.r) + "\n";
}

// Gives false for a file that cannot be opened, is not regular or fails while being read. The text
// is cleared only once the first two checks pass, and after a read failure it may hold the part
// already read, so use it only on true.
bool read_whole_file(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat info;
  // The check is made on the open descriptor, not on the path, so the file checked is the file
  // read even if the path is replaced in between.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  text.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal may interrupt a read before it delivers data; that is no failure, so the read is
    // repeated. A result of 0 is the end of the file.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return true;
}

// Status 2 is set at the start, so each refusal only has to fill in the message; success returns a
// fresh InputError instead. The comparison with the kept files must stay before the open, since
// O_TRUNC empties the target at once.
InputError write_new_file(const std::string& path, const std::string& bytes, bool force,
                          const char* what, const std::vector<std::string>& keep) {
  InputError error;
  error.status = 2;
  struct stat target;
  const bool exists = ::stat(path.c_str(), &target) == 0;
  for (const std::string& kept_path : keep) {
    struct stat kept;
    // Device and inode identify the file itself, so another spelling of the path, a symbolic link
    // or a hard link to a kept file is also recognised. A target that does not exist cannot be one
    // of them.
    if (exists && ::stat(kept_path.c_str(), &kept) == 0 && kept.st_dev == target.st_dev &&
        kept.st_ino == target.st_ino) {
      error.message =
          path + ": " + what + " names the input file " + kept_path + ", which is never changed";
      return error;
    }
  }
  // With O_EXCL the test for an existing file and its creation are one step, so a file that
  // appears after the stat above is not overwritten without force.
  const int flags = O_WRONLY | O_CREAT | (force ? O_TRUNC : O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    if (errno == EEXIST) {
      error.message = path + ": the file exists; give --force to replace it (" + what + ")";
    } else {
      error.message = path + ": cannot be written (" + std::strerror(errno) + ")";
    }
    return error;
  }
  std::size_t done = 0;
  // A write may take fewer bytes than offered, so the loop goes on from the first unwritten byte.
  // Empty bytes skip the loop and leave an empty file.
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // The message is built before the close, which could change errno.
      error.message = path + ": write failed (" + std::strerror(errno) + ")";
      ::close(fd);
      return error;
    }
    done += static_cast<std::size_t>(wrote);
  }
  // Some file systems report a failed write only at close, so its result decides success too.
  if (::close(fd) != 0) {
    error.message = path + ": write failed (" + std::strerror(errno) + ")";
    return error;
  }
  return InputError{};
}

}  // namespace nf::report
