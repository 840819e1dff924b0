// The Python module's calls into the core and the companion's computations.
// Everything the module knows of the C++ side passes through this file.
#include "bridge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>

#include "dialogue/driver.h"
#include "dialogue/formulas.h"
#include "noise/circle.h"
#include "noise/fit.h"
#include "report/least_squares.h"
#include "report/measurements.h"
#include "report/numbers.h"
#include "report/report.h"
#include "services/failure.h"
#include "textio/platform.h"
#include "textio/posix_platform.h"
#include "textio/units.h"

namespace nf::python {
namespace {

using report::to_double;

constexpr std::int32_t kFitIterations = 10;  // the dialogue's iteration limit
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The core keeps its I/O layer (units, the platform) and the failure
// location in process-wide state, so one caller at a time may use it. Every
// call into the core below holds this lock for its whole duration. It goes
// once the core takes its state as a run object passed by reference: then
// each call makes its own.
std::mutex g_core_mutex;

// The platform of a call into the core: whatever the core writes (the
// messages of the four-point fit's solver on the console unit) is dropped,
// and the one file it may open is a descriptor the bridge opened already, so
// the core never opens a file for writing and never blocks in an open while
// the lock is held.
class BridgePlatform final : public Platform {
 public:
  static constexpr Handle kFileHandle = PosixPlatform::kFirstFileHandle;
  static constexpr char kFileName[] = "./measurements";

  explicit BridgePlatform(int descriptor = -1) : descriptor_(descriptor) {}

  IoResult open_existing(const char* name, int name_length, Access access) override {
    const bool ours = descriptor_ >= 0 && !open_ &&
                      name_length == static_cast<int>(sizeof kFileName - 1) &&
                      std::memcmp(name, kFileName, sizeof kFileName - 1) == 0;
    if (!ours) return io_failed(2);
    // Only reading: the attempts to open for writing are refused, so the
    // unit takes the read-only one.
    if (access != Access::read_only) return io_failed(5);
    open_ = true;
    return io_succeeded(kFileHandle);
  }
  IoResult read(Handle handle, char* buffer, int count) override {
    if (handle != kFileHandle || !open_) return io_succeeded(0);  // console input: at its end
    if (count <= 0) return io_succeeded(0);
    for (;;) {
      const ssize_t n = ::read(descriptor_, buffer, static_cast<std::size_t>(count));
      if (n >= 0) return io_succeeded(static_cast<std::int32_t>(n));
      if (errno != EINTR) return io_failed(platform_error_from_errno(errno));
    }
  }
  IoResult write(Handle handle, const char* buffer, int count) override {
    (void)handle;
    (void)buffer;
    return io_succeeded(count);
  }
  int close(Handle handle) override {
    if (handle != kFileHandle || !open_) return 6;
    open_ = false;
    return 0;
  }
  IoResult seek_relative(Handle handle, std::int32_t offset) override {
    if (handle != kFileHandle || !open_) return io_failed(6);
    const off_t position = ::lseek(descriptor_, offset, SEEK_CUR);
    if (position < 0) return io_failed(platform_error_from_errno(errno));
    return io_succeeded(static_cast<std::int32_t>(position));
  }
  int command_tail(char* buffer, int capacity) override {
    (void)buffer;
    (void)capacity;
    return 0;
  }

 private:
  int descriptor_;
  bool open_ = false;
};

// One call into the core: the lock, the bridge's platform and a fresh I/O
// layer, all given back when the call ends.
class CoreSession {
 public:
  explicit CoreSession(BridgePlatform& platform)
      : lock_(g_core_mutex), previous_(&current_platform()) {
    use_platform(&platform);
    start_io();
  }
  ~CoreSession() {
    try {
      close_all_units();
    } catch (const RunFailure&) {
      // Releasing the units of a finished computation changes none of its results.
    }
    use_platform(previous_);
  }
  CoreSession(const CoreSession&) = delete;
  CoreSession& operator=(const CoreSession&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
  Platform* previous_;
};

std::string failure_text(const RunFailure& failure) {
  std::string text(failure.message, static_cast<std::size_t>(failure.message_length));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text + " (code " + std::to_string(failure.code) + ")";
}

std::string number_text(double value) {
  return report::shortest(value);
}

Cplx to_cplx(Complex z) {
  return Cplx(to_double(z.re), to_double(z.im));
}

bool to_complex(Cplx z, Complex& out) {
  return report::nearest_real(z.real(), out.re) && report::nearest_real(z.imag(), out.im);
}

// "[i]", as the message names a value. (Built by appending: GCC 12 warns
// falsely about a literal + std::string here.)
std::string index_text(std::size_t i) {
  std::string text(1, '[');
  text += std::to_string(i);
  text += ']';
  return text;
}

FitResult refused(Failure failure, std::string reason) {
  FitResult result;
  result.failure = failure;
  result.reason = std::move(reason);
  return result;
}

// The checks every fit input passes before any computation.
FitResult check_input(const std::vector<Cplx>& gamma_s, const std::vector<double>& nf_db) {
  if (gamma_s.size() != nf_db.size()) {
    return refused(Failure::bad_input, "gamma_s and nf_db differ in length (" +
                                           std::to_string(gamma_s.size()) + " and " +
                                           std::to_string(nf_db.size()) + ")");
  }
  if (gamma_s.size() < 4) {
    return refused(Failure::bad_input, std::to_string(gamma_s.size()) +
                                           " measurements given; the fit needs at least 4");
  }
  if (gamma_s.size() > report::kMaxMeasurements) {
    return refused(Failure::bad_input, std::to_string(gamma_s.size()) +
                                           " measurements given; the fit takes at most " +
                                           std::to_string(report::kMaxMeasurements));
  }
  for (std::size_t i = 0; i < gamma_s.size(); ++i) {
    const std::string at = index_text(i);
    if (!std::isfinite(gamma_s[i].real()) || !std::isfinite(gamma_s[i].imag())) {
      return refused(Failure::bad_input, "gamma_s" + at + " is not finite");
    }
    if (!std::isfinite(nf_db[i])) {
      return refused(Failure::bad_input, "nf_db" + at + " is not finite");
    }
    const double magnitude = std::abs(gamma_s[i]);
    if (!(magnitude < 1.0)) {
      return refused(Failure::bad_input, "gamma_s" + at +
                                             " has |gamma_s| = " + number_text(magnitude) +
                                             ": a passive source needs |gamma_s| < 1");
    }
  }
  return FitResult{};
}

// The admittance form of parameters given in the reflection form.
report::AdmittanceParameters admittance_form(double fmin, double r, Cplx gopt) {
  const Cplx yopt = (1.0 - gopt) / (1.0 + gopt);
  report::AdmittanceParameters p;
  p.fmin = fmin;
  p.r = r;
  p.gopt = yopt.real();
  p.bopt = yopt.imag();
  return p;
}

// The four-point fit of the dialogue, on the program's values nearest to
// the inputs.
FitResult four_point_fit(const std::vector<Cplx>& gamma_s, const std::vector<double>& nf_db) {
  Real Nfdb[4];
  Complex Gs[4];
  for (int i = 0; i < 4; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const std::string at = index_text(k);
    if (!report::nearest_real(nf_db[k], Nfdb[i])) {
      return refused(Failure::bad_input,
                     "nf_db" + at + " lies beyond the range of the program's numbers");
    }
    if (!to_complex(gamma_s[k], Gs[i]) || !(std::abs(to_cplx(Gs[i])) < 1.0)) {
      return refused(Failure::bad_input, "gamma_s" + at +
                                             " rounded to the program's single precision has "
                                             "|gamma_s| >= 1");
    }
  }
  FitResult result;
  Real NFopt = kZero;
  Real r = kZero;
  Complex GAopt{kZero, kZero};
  std::int32_t ix = 0;
  {
    BridgePlatform platform;
    CoreSession session(platform);
    try {
      fit_noise_parameters(Nfdb, Gs, kFitIterations, NFopt, r, GAopt, ix);
    } catch (const RunFailure& failure) {
      return refused(Failure::arithmetic, "the four-point fit failed: " + failure_text(failure));
    }
  }
  switch (ix) {
    case 0:
      break;
    case 1:
      return refused(Failure::singular,
                     "the four-point fit failed (ix=1): a main diagonal element of its linear "
                     "system is zero; the four source points do not determine the noise "
                     "parameters");
    case -3:
      return refused(Failure::no_real_optimum,
                     "the four-point fit failed (ix=-3): the measurements give no real optimum "
                     "source admittance (gopt^2 < 0)");
    default:
      return refused(Failure::no_convergence, "the four-point fit failed (ix=" +
                                                  std::to_string(ix) + "): no convergence within " +
                                                  std::to_string(kFitIterations) + " iterations");
  }
  result.four_point = true;
  result.nfmin_db = to_double(NFopt);
  result.r = to_double(r);
  result.gamma_opt = to_cplx(GAopt);
  result.fmin = std::pow(10.0, result.nfmin_db / 10.0);
  result.r_value = result.r;
  result.gopt_value = result.gamma_opt;
  return result;
}

FitResult least_squares_fit(const std::vector<report::SourcePoint>& points) {
  const report::LeastSquaresFit fit =
      report::fit_least_squares(points.data(), static_cast<int>(points.size()), nullptr);
  switch (fit.outcome) {
    case report::FitOutcome::converged:
      break;
    case report::FitOutcome::singular:
      return refused(Failure::singular,
                     "the least-squares fit failed: its system is singular; the source points "
                     "do not determine the four noise parameters");
    case report::FitOutcome::no_real_optimum:
      return refused(Failure::no_real_optimum,
                     "the least-squares fit failed: the measurements give no real optimum "
                     "source admittance (gopt^2 < 0)");
    case report::FitOutcome::no_convergence:
      return refused(Failure::no_convergence,
                     "the least-squares fit failed: Gauss-Newton did not converge");
  }
  const report::AdmittanceParameters& p = fit.parameters;
  FitResult result;
  result.four_point = false;
  result.iterations = fit.iterations;
  result.fmin = p.fmin;
  result.r_value = p.r;
  const Cplx yopt(p.gopt, p.bopt);
  result.gopt_value = (1.0 - yopt) / (1.0 + yopt);
  const double nfopt_db = p.fmin > 0.0 ? 10.0 * std::log10(p.fmin) : kNaN;
  Real NFopt;
  Real r;
  Complex GAopt;
  if (!report::nearest_real(nfopt_db, NFopt) || !report::nearest_real(p.r, r) ||
      !to_complex(result.gopt_value, GAopt)) {
    return refused(Failure::out_of_range,
                   "the least-squares fit failed: its parameters lie outside the range of the "
                   "program's numbers (Fmin " +
                       number_text(p.fmin) + ", r " + number_text(p.r) + ")");
  }
  result.nfmin_db = to_double(NFopt);
  result.r = to_double(r);
  result.gamma_opt = to_cplx(GAopt);
  return result;
}

void leave_one_out(const std::vector<report::SourcePoint>& points, FitResult& result) {
  const int count = static_cast<int>(points.size());
  bool use[report::kMaxMeasurements];
  for (int i = 0; i < count; ++i) use[i] = true;
  result.leave_one_out_db.assign(points.size(), kNaN);
  for (int i = 0; i < count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    use[i] = false;
    const report::LeastSquaresFit fit = report::fit_least_squares(points.data(), count, use);
    use[i] = true;
    const double predicted =
        report::model_noise_figure_db(fit.parameters, points[k].g, points[k].b);
    if (fit.outcome != report::FitOutcome::converged || !std::isfinite(predicted)) {
      ++result.leave_one_out_failed;
      continue;
    }
    result.leave_one_out_db[k] = points[k].nf_db - predicted;
  }
}

}  // namespace

std::size_t max_measurements() {
  return report::kMaxMeasurements;
}

PhysicalCheck physical_check(double fmin, double r, Cplx gamma_opt) {
  const report::PhysicalCheck c = report::check_physical(fmin, r, gamma_opt);
  PhysicalCheck check;
  check.fmin = c.fmin;
  check.r = c.r;
  check.gamma_magnitude = c.gamma_magnitude;
  check.invariant = c.invariant;
  check.ratio = c.ratio;
  check.fmin_ok = c.fmin_ok;
  check.r_ok = c.r_ok;
  check.gamma_ok = c.gamma_ok;
  check.bound_ok = c.bound_ok;
  if (!c.fmin_ok) check.violations.emplace_back(report::kConditionFmin);
  if (!c.r_ok) check.violations.emplace_back(report::kConditionR);
  if (!c.gamma_ok) check.violations.emplace_back(report::kConditionGamma);
  if (!c.bound_ok) check.violations.emplace_back(report::kConditionBound);
  return check;
}

FitResult fit(const std::vector<Cplx>& gamma_s, const std::vector<double>& nf_db) {
  FitResult input = check_input(gamma_s, nf_db);
  if (input.failure != Failure::none) return input;

  // The source admittances as noisefit-report forms them from the file's
  // reflection coefficients.
  std::vector<report::SourcePoint> points(gamma_s.size());
  for (std::size_t i = 0; i < gamma_s.size(); ++i) {
    const Cplx y = (1.0 - gamma_s[i]) / (1.0 + gamma_s[i]);
    points[i].g = y.real();
    points[i].b = y.imag();
    points[i].nf_db = nf_db[i];
  }
  FitResult result =
      gamma_s.size() == 4 ? four_point_fit(gamma_s, nf_db) : least_squares_fit(points);
  if (result.failure != Failure::none) return result;

  // The residuals of the parameters held as machine values, as the report's.
  const report::AdmittanceParameters p =
      admittance_form(result.fmin, result.r_value, result.gopt_value);
  double sum = 0.0;
  result.residuals_db.resize(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    result.residuals_db[i] =
        points[i].nf_db - report::model_noise_figure_db(p, points[i].g, points[i].b);
    sum += result.residuals_db[i] * result.residuals_db[i];
  }
  result.rms_db = std::sqrt(sum / static_cast<double>(points.size()));
  if (points.size() > 4) leave_one_out(points, result);
  result.rn_ohm = result.r_value * 50.0;
  result.check = physical_check(result.fmin, result.r_value, result.gopt_value);
  return result;
}

Circle noise_circle(const ProgramParameters& p, double nf_db) {
  Circle circle;
  Real NFopt;
  Real r;
  Complex GAopt;
  Real NFcir;
  if (!report::nearest_real(p.nfmin_db, NFopt) || !report::nearest_real(p.r, r) ||
      !to_complex(p.gamma_opt, GAopt)) {
    circle.failure = Failure::bad_input;
    circle.reason = "the noise parameters lie beyond the range of the program's numbers";
    return circle;
  }
  if (!report::nearest_real(nf_db, NFcir)) {
    circle.failure = Failure::bad_input;
    circle.reason = "the noise figure " + number_text(nf_db) + " dB is not a number of the program";
    return circle;
  }
  BridgePlatform platform;
  CoreSession session(platform);
  try {
    if (!(NFopt <= NFcir)) {
      circle.failure = Failure::bad_input;
      circle.reason = "the noise figure " + number_text(nf_db) +
                      " dB lies below the minimum noise figure " + number_text(p.nfmin_db) +
                      " dB: there is no such circle";
      return circle;
    }
    Complex Gcir;
    Real radius;
    nf::noise_circle(NFopt, r, GAopt, NFcir, Gcir, radius);
    circle.centre = to_cplx(Gcir);
    circle.radius = to_double(radius);
  } catch (const RunFailure& failure) {
    circle.failure = Failure::arithmetic;
    circle.reason = "the circle of " + number_text(nf_db) + " dB failed: " + failure_text(failure);
  }
  return circle;
}

void noise_figures(const ProgramParameters& p, const Cplx* gamma, double* nf_db,
                   std::size_t count) {
  Real NFopt;
  Real r;
  Complex GAopt;
  if (!report::nearest_real(p.nfmin_db, NFopt) || !report::nearest_real(p.r, r) ||
      !to_complex(p.gamma_opt, GAopt)) {
    for (std::size_t i = 0; i < count; ++i) nf_db[i] = kNaN;
    return;
  }
  BridgePlatform platform;
  CoreSession session(platform);
  for (std::size_t i = 0; i < count; ++i) {
    nf_db[i] = kNaN;
    Complex Gamma;
    // Defined for passive sources only, as noisefit-report --nf takes them.
    if (!to_complex(gamma[i], Gamma) || !(std::abs(to_cplx(Gamma)) < 1.0)) continue;
    try {
      nf_db[i] = to_double(noise_figure_at(Gamma, NFopt, GAopt, r));
    } catch (const RunFailure&) {
      // Not defined there: NaN.
    }
  }
}

void gamma_from_polar(const double* mag, const double* ang_deg, Cplx* gamma, std::size_t count) {
  BridgePlatform platform;
  CoreSession session(platform);
  const Real RAD = degrees_to_radians_factor();
  for (std::size_t i = 0; i < count; ++i) {
    gamma[i] = Cplx(kNaN, kNaN);
    Real m;
    Real a;
    if (!report::nearest_real(mag[i], m) || !report::nearest_real(ang_deg[i], a)) continue;
    try {
      gamma[i] = to_cplx(polar_to_complex(m, a, RAD));
    } catch (const RunFailure&) {
      // Refused by the program's arithmetic: NaN.
    }
  }
}

ReadResult read_file(const std::string& path) {
  ReadResult result;
  const auto refuse = [&](Failure failure, int error_number, const std::string& what) {
    result.failure = failure;
    result.error_number = error_number;
    result.reason = path + ": " + what;
    result.measurements.clear();
    return result;
  };
  if (path.empty()) return refuse(Failure::unreadable, ENOENT, "no file name given");
  if (path.find('\0') != std::string::npos) {
    return refuse(Failure::unreadable, ENOENT, "no such file");
  }

  // Opened here, outside the lock: an open may wait (a FIFO without writer).
  int descriptor = -1;
  do {
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    const int error = errno;
    if (error == ENOENT) return refuse(Failure::unreadable, error, "no such file");
    if (error == EACCES || error == EPERM) {
      return refuse(Failure::unreadable, error, "cannot be read (permission denied)");
    }
    return refuse(Failure::unreadable, error,
                  std::string("cannot be opened (") + std::strerror(error) + ")");
  }
  struct stat status;
  if (::fstat(descriptor, &status) != 0) {
    const int error = errno;
    ::close(descriptor);
    return refuse(Failure::unreadable, error,
                  std::string("cannot be opened (") + std::strerror(error) + ")");
  }
  if (S_ISDIR(status.st_mode)) {
    ::close(descriptor);
    return refuse(Failure::unreadable, EISDIR, "is a directory, not a measurement file");
  }

  static_assert(sizeof BridgePlatform::kFileName - 1 <= PosixPlatform::kMaxNameLength);
  report::MeasurementSet set;
  report::InputError error;
  {
    BridgePlatform platform(descriptor);
    CoreSession session(platform);
    error = report::read_measurements(BridgePlatform::kFileName, set);
    if (error.status == 0) {
      const Real RAD = degrees_to_radians_factor();
      result.measurements.resize(static_cast<std::size_t>(set.count));
      for (int i = 0; i < set.count; ++i) {
        const report::Measurement& m = set.items[i];
        Measurement& out = result.measurements[static_cast<std::size_t>(i)];
        out.mag = to_double(m.mag);
        out.ang_deg = to_double(m.ang);
        out.nf_db = to_double(m.Nfdb);
        out.freq_hz = kNaN;
        out.line = m.line;
        try {
          out.gamma_s = to_cplx(polar_to_complex(m.mag, m.ang, RAD));
        } catch (const RunFailure& failure) {
          error.status = 2;
          error.message = std::string(BridgePlatform::kFileName) + ": line " +
                          std::to_string(m.line) + ": the reflection coefficient of measurement " +
                          std::to_string(i + 1) + " cannot be formed: " + failure_text(failure);
          break;
        }
      }
    }
  }
  ::close(descriptor);
  if (error.status != 0) {
    // The reader names the file by the name the bridge gave it.
    std::string message = error.message;
    const std::string alias = BridgePlatform::kFileName;
    if (message.compare(0, alias.size(), alias) == 0) message = message.substr(alias.size() + 2);
    return refuse(Failure::bad_input, 0, message);
  }
  return result;
}

}  // namespace nf::python
