// The one meeting point of the Python module and the C++ core: plain structs
// in, plain structs out. Only bridge.cpp includes the core's headers; the
// bindings (module.cpp) and the Python package see nothing but this file, so
// a change of the core's interfaces is absorbed in bridge.cpp alone.
//
// Every function may be called from several threads at once: each call works
// on state of its own (a run of the core where the core needs one).
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace nf::python {

using Cplx = std::complex<double>;

// Why a fit or a read gave no result. bad_input is a refusal of the values
// before any computation; the others are outcomes of the computation.
enum class Failure {
  none,
  bad_input,        // lengths differ, too few or too many points, a value not finite,
                    // |gamma| >= 1; read_file: the file's contents are refused
  singular,         // the source points do not determine the four parameters
  no_real_optimum,  // the measurements give gopt^2 < 0 (four-point fit)
  no_convergence,   // the iteration did not settle
  arithmetic,       // a refused operation of the program's arithmetic
  out_of_range,     // least-squares parameters beyond the program's single precision
  unreadable,       // read_file: the file cannot be opened (error_number says why)
};

// The conditions every linear noisy two-port satisfies.
struct PhysicalCheck {
  double fmin = 0.0;
  double r = 0.0;
  double gamma_magnitude = 0.0;
  double invariant = 0.0;  // N = r (1 - |GAopt|^2) / |1 + GAopt|^2
  double ratio = 0.0;      // 4N / (Fmin - 1); NaN when Fmin <= 1
  bool fmin_ok = false;    // Fmin >= 1
  bool r_ok = false;       // r > 0
  bool gamma_ok = false;   // |GAopt| < 1
  bool bound_ok = false;   // Fmin - 1 <= 4N
  // The names of the violated conditions, in that order: for a fit, those
  // failed by more than three of their standard uncertainties; for given
  // parameters, every failed one.
  std::vector<std::string> violations;
  std::vector<std::string> not_significant;  // a fit's conditions failed within that
  // Each condition's margin in its standard uncertainties; NaN where not known.
  std::vector<double> margin_sigmas;
};

// One standard uncertainty of each shown parameter.
struct ParameterSigmas {
  double nfmin_db = 0.0;
  double rn_ohm = 0.0;
  double gamma_opt_mag = 0.0;
  double gamma_opt_ang = 0.0;  // degrees; NaN when |GAopt| is 0
};

// The uncertainties of fitted (or planned) parameters: linear propagation of
// the noise-figure uncertainty through the model at the parameters.
struct Uncertainty {
  bool ok = false;  // false: the model's derivatives are singular at the solution
  double sigma_nf_db = 0.0;
  double condition = 0.0;    // of the pattern's linear system, columns scaled (pattern.h)
  ParameterSigmas declared;  // from sigma_nf_db
  // More than four points: the same from the residuals' own scatter.
  bool has_residual_estimate = false;
  int degrees_of_freedom = 0;
  double residual_sigma_db = 0.0;
  ParameterSigmas from_residuals;
};

// The chi-square test of the residuals against the declared uncertainty
// (more than four points), as noisefit-report's "goodness_of_fit".
struct GoodnessOfFit {
  bool tested = false;
  int degrees_of_freedom = 0;
  double chi_square = 0.0;
  double p_value = 0.0;
  bool warned = false;  // p_value below warn_below
  double warn_below = 0.0;
};

// The uncertainty analysis's default noise-figure uncertainty (dB), that of
// noisefit-report's --sigma-nf.
double default_sigma_nf();

// What a pattern of source points tells before it is measured (or, of a
// fit, at the fitted parameters).
struct PatternAssessment {
  Failure failure = Failure::none;  // bad_input: the arguments are refused
  std::string reason;
  std::string kind;     // "spread", "too_few_points", "one_centred_circle", ...
  std::string message;  // what the points lie on and what to add; empty when spread
  double condition = 0.0;
  Uncertainty predicted;
  std::vector<std::string> warnings;
};

// What noisefit-report says of a fit beyond its parameters: the residuals,
// the leave-one-out, the physical check and the uncertainty analysis.
struct FitAnalysis {
  std::vector<double> residuals_db;  // measured minus modelled, per point
  // Least squares only: measured minus predicted by the fit without the
  // point; NaN where that fit failed.
  std::vector<double> leave_one_out_db;
  int leave_one_out_failed = 0;

  PhysicalCheck check;
  Uncertainty uncertainty;    // at the fitted parameters, from sigma_nf_db
  PatternAssessment pattern;  // the pattern's diagnosis and warnings there
  std::vector<int> outliers;  // indices of the points the leave-one-out test flags
  GoodnessOfFit goodness;
};

// The core's state of one fit, kept for its analysis (bridge.cpp).
struct FitState;

// A fit: its parameters as noisefit-report reports them (the program's single
// values of NFopt, r and GAopt, held exactly in doubles; fmin and rn_ohm as
// machine values) and its refusal; the rest (analysis()) is made when first
// asked for.
struct FitResult {
  Failure failure = Failure::none;
  std::string reason;  // for every failure but none

  bool four_point = true;  // false: least squares
  int iterations = 0;      // Gauss-Newton corrections (least squares)

  double nfmin_db = 0.0;  // NFopt
  double r = 0.0;         // the gradient, rn_ohm / 50
  Cplx gamma_opt;         // GAopt
  double fmin = 0.0;      // the minimum noise factor, linear
  double rn_ohm = 0.0;
  Cplx gamma_opt_value;  // GAopt as the machine value the residuals and check use
  double rn = 0.0;       // r as the machine value
  double rms_db = 0.0;   // of the residuals

  std::shared_ptr<FitState> state;  // of a fit that was made (failure none)
};

// Fits the noise parameters to the measurements (gamma_s[i], nf_db[i]) by
// noisefit-report's computation of one measurement set (compute_report):
// exactly four give the dialogue's four-point fit on the program's single
// values nearest to the inputs, more give the least-squares fit in double
// precision; the refusals and warnings are the report's. sigma_nf_db (positive) is the measured
// noise figures' standard uncertainty for the uncertainty analysis.
// The measurements are not looked at after the call.
FitResult fit(std::span<const Cplx> gamma_s, std::span<const double> nf_db, double sigma_nf_db);

// The analysis of a fit that was made (fit.state set), made by the rest of
// compute_report at the first call, so exactly the report's, and kept for
// the next: the calls may come from several threads at once.
const FitAnalysis& analysis(const FitResult& fit);

// Where fit_many puts its results: one element per set in each array.
struct ManyFitsOutput {
  Failure* failure = nullptr;
  std::string* reason = nullptr;  // set where the fit failed
  double* nfmin_db = nullptr;     // NaN where it failed, as the others
  double* rn_ohm = nullptr;
  double* r = nullptr;
  double* fmin = nullptr;
  Cplx* gamma_opt = nullptr;
  int* iterations = nullptr;
};

// Fits each of sets sets of points measurements (set k: gamma_s[k * points
// ...], nf_db the same) as fit() fits it, its parameters and refusal into
// out; threads 0: as many as pay (one per 64 sets, at most one per
// processor), otherwise that many.
void fit_many(const Cplx* gamma_s, const double* nf_db, std::size_t sets, std::size_t points,
              double sigma_nf_db, int threads, const ManyFitsOutput& out);

// A device as the planner takes it: the parameters as shown.
struct Device {
  double nfmin_db = 0.0;
  double rn_ohm = 0.0;
  Cplx gamma_opt;
};

// The planner's default device and tuner reach.
Device default_planning_device();
double default_max_gamma();

PatternAssessment assess_pattern(const Device& device, const std::vector<Cplx>& pattern,
                                 double sigma_nf_db);

// Asked now and then by a long computation (the planner) with no Python
// lock held: true stops it (plan's result then has stopped set).
struct StopCheck {
  bool (*asked)(void* context) = nullptr;
  void* context = nullptr;
};

// The smallest standard uncertainty of each shown parameter.
struct PlanResult {
  Failure failure = Failure::none;  // bad_input: arguments refused or no design found
  std::string reason;
  bool stopped = false;      // the stop check asked to stop; nothing else is set
  std::vector<Cplx> points;  // in the order chosen
  // Their indices into the candidates; for the planner's grid, indices from
  // `candidates` on are points of the best usual pattern added to it.
  std::vector<int> chosen;
  std::size_t candidates = 0;
  double log_det = 0.0;
  // The plan's criterion: its largest ratio, over the parameters, of a
  // predicted uncertainty to the smallest any usual pattern predicts
  // (reference); never above usual_ratio.
  double ratio_to_usual = 0.0;
  PatternAssessment assessment;  // of the chosen points
  int usual_count = 0;           // the usual patterns compared
  std::vector<Cplx> usual_points;
  std::string usual_shape;  // "the centre, 5 points at 0.350 from 0.00 deg and ..."
  double usual_ratio = 0.0;
  PatternAssessment usual_assessment;
  bool is_usual = false;  // the plan is the best usual pattern
  ParameterSigmas reference;
};

// The points to measure the device at (plan_points). candidates empty: the
// planner's grid within |Gamma| <= max_gamma.
PlanResult plan(const Device& device, double max_gamma, int points,
                const std::vector<Cplx>& candidates, double sigma_nf_db,
                const StopCheck* stop = nullptr);

// The parameters the program's single-precision formulas work with. Values
// are rounded to the nearest single; a fitted result's are singles already.
struct ProgramParameters {
  double nfmin_db = 0.0;
  double r = 0.0;
  Cplx gamma_opt;
};

struct Circle {
  Failure failure = Failure::none;  // bad_input: below the minimum or not a number
  std::string reason;
  Cplx centre;
  double radius = 0.0;
};

// The constant-noise circle of nf_db, as noisefit-report --circle computes it.
Circle noise_circle(const ProgramParameters& p, double nf_db);

// The noise figures (dB) at count source reflection coefficients, as
// noisefit-report --nf computes them; NaN where gamma is not a passive
// source (|gamma| >= 1, not finite) or the program's arithmetic refuses it.
void noise_figures(const ProgramParameters& p, const Cplx* gamma, double* nf_db, std::size_t count);

PhysicalCheck physical_check(double fmin, double r, Cplx gamma_opt);

// Reflection coefficients from magnitude and angle (degrees) as the program
// converts the values of a measurement file: both rounded to the nearest
// single, then the program's polar_to_complex. NaN where a value is not a
// finite single or the conversion is refused.
void gamma_from_polar(const double* mag, const double* ang_deg, Cplx* gamma, std::size_t count);

// An allocator whose elements are left as the memory holds them until they
// are written: for columns of plain numbers that are filled at once, each
// element written once (by the thread that converts it), so the pages are
// not first written with zeros by a single thread.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <typename U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>);
    if constexpr (sizeof...(Args) > 0) ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <typename T>
using Column = std::vector<T, UnsetAllocator<T>>;

// The measurements of a file, in every layout noisefit-report reads, one
// column per quantity (element i of each is measurement i).
struct ReadResult {
  Failure failure = Failure::none;  // unreadable or bad_input
  std::string reason;               // noisefit-report's message, naming the file and the line
  int error_number = 0;             // unreadable: the errno of the open
  bool has_frequencies = false;     // the file's layout gives a frequency per measurement
  Column<double> mag;               // as read: the program's single values
  Column<double> ang_deg;
  Column<double> nf_db;
  Column<Cplx> gamma_s;       // mag at ang_deg as the program converts it
  Column<double> freq_hz;     // empty when the file gives no frequency
  Column<std::int64_t> line;  // the line holding the measurement's last value
  // A file of raw bench data: "Y" or "HOTCOLD" (empty otherwise; then raw
  // is empty), "DBM" or "W" for HOTCOLD's powers, and its readings.
  std::string raw_layout;
  std::string power_unit;
  struct RawMeasurement {
    double freq_hz = 0.0;
    long state = 0;
    double y_db = 0.0;
    double p_hot = 0.0;  // HOTCOLD: as written; NaN for Y
    double p_cold = 0.0;
    long line = 0;
  };
  std::vector<RawMeasurement> raw;
};

// path: the file's name as given, any bytes (a NUL is refused); the
// messages name it so, as noisefit-report's messages show names.
ReadResult read_file(const std::string& path);

// The most measurements one fit or one file takes.
std::size_t max_measurements();

// An option of noisefit-report, as its option table gives it: the name as
// written ("--sigma-nf"), whether it takes no value, one or any number, and
// whether it is used in a fit of FILE's measurements.
struct ReportOption {
  enum class Arity { flag, single_value, repeated_value };
  std::string name;
  Arity arity = Arity::flag;
  bool in_fit = false;
};
std::vector<ReportOption> report_options();

// A whole run of noisefit-report in process (its run_report), on the
// arguments after the program's name, with standard output and the
// messages kept in memory: the same status, bytes and messages as the
// program's run. The caller names no output file and no FILE "-" (which
// would touch the process's descriptors and signal dispositions).
struct ReportRun {
  int status = 0;
  std::string out;
  std::string err;
};
ReportRun run_report(const std::vector<std::string>& args);

}  // namespace nf::python
