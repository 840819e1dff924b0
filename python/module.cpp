// noisefit._core: the bridge's functions for Python. The arguments are
// taken out of Python objects first (arrays of the right type where they
// lie); the computations then run with the GIL released, so fits in several Python threads run side
// by side. The package noisefit (noisefit/*.py) builds the public API on these functions.
#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bridge.h"

namespace py = pybind11;

namespace {

using nf::python::Cplx;
using ComplexArray = py::array_t<Cplx, py::array::c_style | py::array::forcecast>;
using RealArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// Failure gains one. The strings are literals and outlive the call; a value outside the
// enumerators falls through to "unknown".
const char* failure_name(nf::python::Failure failure) {
  using nf::python::Failure;
  switch (failure) {
    case Failure::none:
      return "none";
    case Failure::bad_input:
      return "bad_input";
    case Failure::singular:
      return "singular";
    case Failure::no_real_optimum:
      return "no_real_optimum";
    case Failure::no_convergence:
      return "no_convergence";
    case Failure::arithmetic:
      return "arithmetic";
    case Failure::out_of_range:
      return "out_of_range";
    case Failure::unreadable:
      return "unreadable";
  }
  return "unknown";
}

// Copies the elements flat, in C order, so the shape is lost and the copy no longer depends on the
// Python object.
template <typename T>
std::vector<T> to_vector(const py::array_t<T, py::array::c_style | py::array::forcecast>& array) {
  // The c_style flag makes the elements contiguous, which is what lets data to data + size() cover
  // the whole array; with a strided array this range would be wrong.
  const T* data = array.data();
  return std::vector<T>(data, data + array.size());
}

// A new one-dimensional NumPy array holding values.
template <typename T>
py::array_t<T> numpy_array(const std::vector<T>& values) {
  py::array_t<T> out(static_cast<py::ssize_t>(values.size()));
  T* data = out.mutable_data();
  for (std::size_t i = 0; i < values.size(); ++i) data[i] = values[i];
  return out;
}

// A one-dimensional NumPy array of values, which it takes over (no copy).
template <typename T, typename Allocator>
py::array_t<T> numpy_taking(std::vector<T, Allocator>&& values) {
  using Values = std::vector<T, Allocator>;
  // The vector moves to the heap because its buffer must outlive this call; the move hands the
  // buffer over, so no element is copied.
  auto* owned = new Values(std::move(values));
  // The capsule deletes the vector when the last reference to it goes, which is when no array uses
  // the buffer any more.
  const py::capsule owner(owned, [](void* p) { delete static_cast<Values*>(p); });
  // Passing owner as the base makes NumPy refer to the buffer; without a base, pybind11 would copy
  // the elements.
  return py::array_t<T>(static_cast<py::ssize_t>(owned->size()), owned->data(), owner);
}

// A result's dictionary as far as every result has it: its failure's name and
// the reason.
py::dict failure_dict(nf::python::Failure failure, const std::string& reason) {
  py::dict d;
  d["failure"] = failure_name(failure);
  d["reason"] = reason;
  return d;
}

// Serves both FitHandle::check() and physical_check(), so the two give the same keys. Only
// invariant_n differs from its field's name.
py::dict check_dict(const nf::python::PhysicalCheck& c) {
  py::dict d;
  d["fmin"] = c.fmin;
  d["r"] = c.r;
  d["gamma_magnitude"] = c.gamma_magnitude;
  d["invariant_n"] = c.invariant;
  d["ratio"] = c.ratio;
  d["fmin_ok"] = c.fmin_ok;
  d["r_ok"] = c.r_ok;
  d["gamma_ok"] = c.gamma_ok;
  d["bound_ok"] = c.bound_ok;
  d["violations"] = c.violations;
  d["not_significant"] = c.not_significant;
  d["margin_sigmas"] = c.margin_sigmas;
  return d;
}

// The two sigmas of gamma_opt go into a dictionary of their own, under mag and ang.
py::dict sigmas_dict(const nf::python::ParameterSigmas& s) {
  py::dict d;
  d["nfmin_db"] = s.nfmin_db;
  d["rn_ohm"] = s.rn_ohm;
  py::dict gamma_opt;
  gamma_opt["mag"] = s.gamma_opt_mag;
  gamma_opt["ang"] = s.gamma_opt_ang;
  d["gamma_opt"] = gamma_opt;
  return d;
}

// None when the analysis gave nothing (derivatives singular at the solution).
py::object uncertainty_dict(const nf::python::Uncertainty& u) {
  if (!u.ok) return py::none();
  py::dict d;
  d["sigma_nf"] = u.sigma_nf_db;
  d["condition"] = u.condition;
  d["declared"] = sigmas_dict(u.declared);
  // Both branches set the same three keys, so a reader can index them without first asking whether
  // the residuals gave an estimate; None and 0 stand for no estimate.
  if (u.has_residual_estimate) {
    d["from_residuals"] = sigmas_dict(u.from_residuals);
    d["degrees_of_freedom"] = u.degrees_of_freedom;
    d["residual_sigma_db"] = u.residual_sigma_db;
  } else {
    d["from_residuals"] = py::none();
    d["degrees_of_freedom"] = 0;
    d["residual_sigma_db"] = py::none();
  }
  return d;
}

py::dict assessment_dict(const nf::python::PatternAssessment& a) {
  py::dict d = failure_dict(a.failure, a.reason);
  // A failed assessment has only the keys failure and reason, so failure must be looked at before
  // any other key is read.
  if (a.failure != nf::python::Failure::none) return d;
  d["kind"] = a.kind;
  d["message"] = a.message;
  d["condition"] = a.condition;
  // May be None even when the assessment itself succeeded, since uncertainty_dict() decides that
  // separately.
  d["predicted"] = uncertainty_dict(a.predicted);
  d["warnings"] = a.warnings;
  return d;
}

py::dict assess_pattern(double nfmin_db, double rn_ohm, Cplx gamma_opt, const ComplexArray& pattern,
                        double sigma_nf) {
  const nf::python::Device device{.nfmin_db = nfmin_db, .rn_ohm = rn_ohm, .gamma_opt = gamma_opt};
  // The copy is made while the GIL is still held; the core then works on memory that no Python
  // code can reach.
  const std::vector<Cplx> points = to_vector(pattern);
  // Declared outside the block so that the result survives it: the block's end takes the GIL back,
  // and only then may the dictionary be built.
  nf::python::PatternAssessment a;
  {
    py::gil_scoped_release release;
    a = nf::python::assess_pattern(device, points, sigma_nf);
  }
  return assessment_dict(a);
}

// Asked by the planner with the GIL released: every 20 ms at most it takes
// the GIL and runs Python's signal handlers, so Ctrl-C raises
// KeyboardInterrupt within a fraction of a second; true once one raised.
struct SignalCheck {
  // Starts at construction, so the first look at the signals comes no sooner than 20 ms into the
  // planning, and a shorter plan never takes the GIL for it.
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  // Stays true once set: the later calls answer from it without running the handlers again.
  bool raised = false;
};

// Takes its state as void* to fit the plain function pointer that StopCheck is given; context must
// be the SignalCheck set beside it in plan().
bool signal_raised(void* context) {
  SignalCheck& check = *static_cast<SignalCheck*>(context);
  const auto now = std::chrono::steady_clock::now();
  // The cheap way out, without the GIL. With last at 0 ms, calls at 5 ms and 19 ms return false
  // here, while one at 21 ms goes on to the handlers and sets last to 21 ms.
  if (check.raised || now - check.last < std::chrono::milliseconds(20)) return check.raised;
  check.last = now;
  py::gil_scoped_acquire gil;
  // A nonzero return means a handler raised; the exception stays pending in Python's error
  // indicator, where plan() finds it after the core has returned. Python runs its handlers in the
  // main thread only, so a plan in another thread is not stopped this way.
  check.raised = PyErr_CheckSignals() != 0;
  return check.raised;
}

py::dict plan(double nfmin_db, double rn_ohm, Cplx gamma_opt, double max_gamma, int points,
              const ComplexArray& candidates, double sigma_nf) {
  const nf::python::Device device{.nfmin_db = nfmin_db, .rn_ohm = rn_ohm, .gamma_opt = gamma_opt};
  const std::vector<Cplx> grid = to_vector(candidates);
  nf::python::PlanResult result;
  SignalCheck signals;
  // Holds only pointers, so signals must live until the core's plan() has returned; both are
  // locals of this function, declared outside the block.
  const nf::python::StopCheck stop{&signal_raised, &signals};
  {
    py::gil_scoped_release release;
    result = nf::python::plan(device, max_gamma, points, grid, sigma_nf, &stop);
  }
  // Comes before any Python object is built, since an exception may be pending and Python's
  // functions must not be called on top of one.
  if (result.stopped) {
    // error_already_set takes the pending exception over, and pybind11 raises it again in the
    // caller, so KeyboardInterrupt arrives there as itself.
    if (PyErr_Occurred() != nullptr) throw py::error_already_set();
    throw py::value_error("the planning was stopped");  // not reached: only a signal stops it
  }
  py::dict d = failure_dict(result.failure, result.reason);
  // As with an assessment, a failed plan has only failure and reason.
  if (result.failure != nf::python::Failure::none) return d;
  d["points"] = numpy_array(result.points);
  d["chosen"] = result.chosen;
  d["candidates"] = result.candidates;
  d["log_det"] = result.log_det;
  d["ratio_to_usual"] = result.ratio_to_usual;
  d["assessment"] = assessment_dict(result.assessment);
  d["usual_count"] = result.usual_count;
  // A count of zero means there is no usual pattern to compare with: usual and reference are then
  // None, but the keys are still there. Otherwise usual is a nested dictionary with its own points
  // and assessment.
  if (result.usual_count > 0) {
    py::dict usual;
    usual["points"] = numpy_array(result.usual_points);
    usual["shape"] = result.usual_shape;
    usual["ratio"] = result.usual_ratio;
    usual["assessment"] = assessment_dict(result.usual_assessment);
    d["usual"] = usual;
    d["reference"] = sigmas_dict(result.reference);
  } else {
    d["usual"] = py::none();
    d["reference"] = py::none();
  }
  d["is_usual"] = result.is_usual;
  return d;
}

// A fit's result as the core gave it: the package takes the few numbers
// every result shows at once (head); the analysis is made (with the GIL
// released) when the package first reads a part of it, and kept.
struct FitHandle {
  // Filled by fit() and held for the handle's lifetime; the methods below read from it, and
  // analysis() uses its state.
  nf::python::FitResult result;

  // Works for a failed fit too, as it does not touch the analysis. The package gets twelve values
  // by position, so adding or reordering one must be matched where the tuple is unpacked.
  py::tuple head() const {
    const nf::python::FitResult& r = result;
    return py::make_tuple(failure_name(r.failure), r.reason,
                          r.four_point ? "four-point" : "least-squares", r.iterations, r.nfmin_db,
                          r.r, r.gamma_opt, r.fmin, r.rn_ohm, r.gamma_opt_value, r.rn, r.rms_db);
  }
  // The one way to the analysis for the methods below. The GIL is back once it returns, so they
  // can build Python objects from the reference straight away.
  const nf::python::FitAnalysis& analysis() const {
    // Tested before the core is called, so reading a part of a failed fit raises ValueError in
    // Python.
    if (!result.state) throw py::value_error("the fit failed: it has no analysis");
    py::gil_scoped_release release;
    return nf::python::analysis(result);
  }
  // Each call copies into a new array, so a caller who changes it leaves the kept analysis as it
  // was.
  py::array_t<double> residuals() const { return numpy_array(analysis().residuals_db); }
  py::object leave_one_out() const {
    // Answered before analysis() is called, so this neither starts the computation nor needs it.
    // With one of four points left out, three measurements could not settle four parameters.
    if (result.four_point) return py::none();
    return numpy_array(analysis().leave_one_out_db);
  }
  py::dict check() const { return check_dict(analysis().check); }
  py::object uncertainty() const { return uncertainty_dict(analysis().uncertainty); }
  py::dict pattern() const { return assessment_dict(analysis().pattern); }
  py::tuple outliers() const {
    const std::vector<int>& flagged = analysis().outliers;
    // Sized first and then filled, which is allowed only while the new tuple has no other
    // reference; nothing flagged gives an empty tuple.
    py::tuple out(flagged.size());
    for (std::size_t i = 0; i < flagged.size(); ++i) out[i] = flagged[i];
    return out;
  }
  py::object goodness() const {
    const nf::python::GoodnessOfFit& goodness = analysis().goodness;
    // None tells a test that was not made from one that was made and passed, which has a
    // dictionary with warned false.
    if (!goodness.tested) return py::none();
    py::dict g;
    g["chi_square"] = goodness.chi_square;
    g["degrees_of_freedom"] = goodness.degrees_of_freedom;
    g["p_value"] = goodness.p_value;
    g["warned"] = goodness.warned;
    g["warn_below"] = goodness.warn_below;
    return g;
  }
};

// The arrays are read where they lie (a C-contiguous array of the type is
// not copied) with the GIL released; nothing of them is kept.
FitHandle fit(const ComplexArray& gamma_s, const RealArray& nf_db, double sigma_nf) {
  // The spans see the arrays flat, each with its own length. The array arguments hold their
  // references until fit() returns, which keeps the buffers alive while the GIL is released; input
  // of another type or layout was already converted into a new array.
  const std::span<const Cplx> gamma(gamma_s.data(), static_cast<std::size_t>(gamma_s.size()));
  const std::span<const double> nf(nf_db.data(), static_cast<std::size_t>(nf_db.size()));
  FitHandle handle;
  {
    py::gil_scoped_release release;
    handle.result = nf::python::fit(gamma, nf, sigma_nf);
  }
  return handle;
}

// Each row of the K x N arrays a set, fitted as fit() fits it: the
// parameters per set (NaN where it failed), the failures' names and reasons.
py::dict fit_many(const ComplexArray& gamma_s, const RealArray& nf_db, double sigma_nf,
                  int threads) {
  // The core gets bare pointers and a single pair of sizes, so both arrays must really have this
  // shape; a mismatch would have it read past the end of the smaller one.
  if (gamma_s.ndim() != 2 || nf_db.ndim() != 2 || gamma_s.shape(0) != nf_db.shape(0) ||
      gamma_s.shape(1) != nf_db.shape(1)) {
    throw py::value_error("gamma_s and nf_db must be K x N arrays of the same shape");
  }
  const auto sets = static_cast<std::size_t>(gamma_s.shape(0));
  const auto points = static_cast<std::size_t>(gamma_s.shape(1));
  const auto k = static_cast<py::ssize_t>(sets);
  // The core writes straight into these NumPy arrays, one element per set, so nothing is copied
  // afterwards.
  py::array_t<double> nfmin_db(k), rn_ohm(k), r(k), fmin(k);
  py::array_t<Cplx> gamma_opt(k);
  py::array_t<int> iterations(k);
  // Names and reasons become Python objects only later, with the GIL held; until then they lie in
  // C++ vectors, one entry per set.
  std::vector<nf::python::Failure> failure(sets, nf::python::Failure::none);
  std::vector<std::string> reason(sets);
  // Filled by position: four of these pointers are double*, so two of them swapped would still
  // compile and would give the parameters under wrong names. They are taken before the GIL is
  // released, since mutable_data() asks the array object.
  const nf::python::ManyFitsOutput out{
      failure.data(),   reason.data(),       nfmin_db.mutable_data(),  rn_ohm.mutable_data(),
      r.mutable_data(), fmin.mutable_data(), gamma_opt.mutable_data(), iterations.mutable_data()};
  // With rows in C order, point j of set i is element i * points + j: in a 3 x 5 array, set 1
  // starts at element 5.
  const Cplx* gamma = gamma_s.data();
  const double* nf = nf_db.data();
  {
    py::gil_scoped_release release;
    nf::python::fit_many(gamma, nf, sets, points, sigma_nf, threads, out);
  }
  py::list failures;
  py::dict reasons;
  // Only the failed sets get an entry, keyed by their row from 0. With 1000 sets of which row 7
  // failed, the dictionary has the single key 7; when all succeeded it is empty.
  for (std::size_t i = 0; i < sets; ++i) {
    if (failure[i] == nf::python::Failure::none) continue;
    reasons[py::int_(i)] = py::make_tuple(failure_name(failure[i]), reason[i]);
  }
  py::dict d;
  d["nfmin_db"] = nfmin_db;
  d["rn_ohm"] = rn_ohm;
  d["r"] = r;
  d["fmin"] = fmin;
  d["gamma_opt"] = gamma_opt;
  d["iterations"] = iterations;
  d["failures"] = reasons;
  return d;
}

py::tuple noise_circle(double nfmin_db, double r, Cplx gamma_opt, double nf_db) {
  // The gradient goes in as r here, whereas Device, used for planning and assessment, takes
  // rn_ohm; the two must not be exchanged.
  const nf::python::ProgramParameters parameters{
      .nfmin_db = nfmin_db, .r = r, .gamma_opt = gamma_opt};
  nf::python::Circle circle;
  {
    py::gil_scoped_release release;
    circle = nf::python::noise_circle(parameters, nf_db);
  }
  // A failure raises nothing: its name comes first in the tuple, for the caller to test before
  // using centre and radius.
  return py::make_tuple(failure_name(circle.failure), circle.reason, circle.centre, circle.radius);
}

py::array_t<double> noise_figures(double nfmin_db, double r, Cplx gamma_opt,
                                  const ComplexArray& gamma) {
  const nf::python::ProgramParameters parameters{
      .nfmin_db = nfmin_db, .r = r, .gamma_opt = gamma_opt};
  // The core works on a flat run of count elements, so the shape is carried over here. Input and
  // output are both in C order, so element k of one belongs to element k of the other; a
  // 0-dimensional input has size 1 and gives a 0-dimensional result.
  std::vector<py::ssize_t> shape(gamma.shape(), gamma.shape() + gamma.ndim());
  py::array_t<double> out(shape);
  const Cplx* in = gamma.data();
  double* values = out.mutable_data();
  const auto count = static_cast<std::size_t>(gamma.size());
  {
    py::gil_scoped_release release;
    nf::python::noise_figures(parameters, in, values, count);
  }
  return out;
}

py::array_t<Cplx> gamma_from_polar(const RealArray& mag, const RealArray& ang_deg) {
  if (mag.ndim() != ang_deg.ndim() || mag.size() != ang_deg.size()) {
    throw py::value_error("mag and ang_deg differ in shape");
  }
  std::vector<py::ssize_t> shape(mag.shape(), mag.shape() + mag.ndim());
  py::array_t<Cplx> out(shape);
  const double* m = mag.data();
  const double* a = ang_deg.data();
  Cplx* values = out.mutable_data();
  const auto count = static_cast<std::size_t>(mag.size());
  {
    py::gil_scoped_release release;
    nf::python::gamma_from_polar(m, a, values, count);
  }
  return out;
}

// Takes fmin and not a value in dB, unlike most functions here, which take nfmin_db.
py::dict physical_check(double fmin, double r, Cplx gamma_opt) {
  nf::python::PhysicalCheck check;
  {
    py::gil_scoped_release release;
    check = nf::python::physical_check(fmin, r, gamma_opt);
  }
  return check_dict(check);
}

// The name as bytes: any name the operating system takes, UTF-8 or not.
py::dict read_file(const py::bytes& name) {
  // Made with the GIL held, because it reads a Python object; the conversion goes by length and
  // decodes nothing.
  const std::string path = name;
  nf::python::ReadResult result;
  {
    py::gil_scoped_release release;
    result = nf::python::read_file(path);
  }
  py::dict d = failure_dict(result.failure, result.reason);
  // Set before the return below, so a failed read carries it as well as its reason.
  d["error_number"] = result.error_number;
  if (result.failure != nf::python::Failure::none) return d;
  d["has_frequencies"] = result.has_frequencies;
  // From here the columns are moved out of result one by one, so none of these vectors may be read
  // from it afterwards.
  d["mag"] = numpy_taking(std::move(result.mag));
  d["ang_deg"] = numpy_taking(std::move(result.ang_deg));
  d["nf_db"] = numpy_taking(std::move(result.nf_db));
  d["freq_hz"] = numpy_taking(std::move(result.freq_hz));
  d["gamma_s"] = numpy_taking(std::move(result.gamma_s));
  d["line"] = numpy_taking(std::move(result.line));
  d["raw_layout"] = result.raw_layout;
  d["power_unit"] = result.power_unit;
  // The raw measurements are records, not columns, so they cannot be handed over like the vectors
  // above and are copied into six arrays of equal length. Index i means the same record in each;
  // with no raw measurements all six are empty.
  const auto r = static_cast<py::ssize_t>(result.raw.size());
  py::array_t<double> raw_freq(r);
  py::array_t<std::int64_t> state(r);
  py::array_t<double> y_db(r);
  py::array_t<double> p_hot(r);
  py::array_t<double> p_cold(r);
  py::array_t<std::int64_t> raw_line(r);
  for (py::ssize_t i = 0; i < r; ++i) {
    const auto& m = result.raw[static_cast<std::size_t>(i)];
    raw_freq.mutable_at(i) = m.freq_hz;
    state.mutable_at(i) = m.state;
    y_db.mutable_at(i) = m.y_db;
    p_hot.mutable_at(i) = m.p_hot;
    p_cold.mutable_at(i) = m.p_cold;
    raw_line.mutable_at(i) = m.line;
  }
  d["raw_freq_hz"] = raw_freq;
  d["raw_state"] = state;
  d["raw_y_db"] = y_db;
  d["raw_p_hot"] = p_hot;
  d["raw_p_cold"] = p_cold;
  d["raw_line"] = raw_line;
  return d;
}

py::list report_options() {
  py::list options;
  for (const nf::python::ReportOption& o : nf::python::report_options()) {
    using Arity = nf::python::ReportOption::Arity;
    // Whatever is neither flag nor single_value is reported as "repeated", so a new Arity
    // enumerator needs its own case here.
    const char* arity = o.arity == Arity::flag           ? "flag"
                        : o.arity == Arity::single_value ? "single"
                                                         : "repeated";
    options.append(py::make_tuple(o.name, arity, o.in_fit));
  }
  return options;
}

// The arguments as bytes (any the system takes); standard output and the
// messages come back as bytes, for the package to decode.
py::tuple run_report(const std::vector<py::bytes>& arguments) {
  // Copied while the GIL is held, as the bytes objects may not be read after its release.
  std::vector<std::string> args;
  args.reserve(arguments.size());
  for (const py::bytes& a : arguments) args.emplace_back(a);
  nf::python::ReportRun run;
  {
    py::gil_scoped_release release;
    run = nf::python::run_report(args);
  }
  // Wrapped in py::bytes because pybind11 would turn a std::string into str by decoding it as
  // UTF-8, which raises on other bytes. The status is handed back as a value.
  return py::make_tuple(run.status, py::bytes(run.out), py::bytes(run.err));
}

}  // namespace

// The name _core must be the extension file's own name, since Python looks for the matching init
// function on import.
PYBIND11_MODULE(_core, m) {
  m.doc() = "noisefit's computations; use the package noisefit, not this module";
  // No constructor is bound, so Python code gets a handle only from fit(). The class is registered
  // before fit so that pybind11 can show its Python name in that function's signature.
  py::class_<FitHandle>(m, "FitHandle")
      .def("head", &FitHandle::head)
      .def("residuals", &FitHandle::residuals)
      .def("leave_one_out", &FitHandle::leave_one_out)
      .def("check", &FitHandle::check)
      .def("uncertainty", &FitHandle::uncertainty)
      .def("pattern", &FitHandle::pattern)
      .def("outliers", &FitHandle::outliers)
      .def("goodness", &FitHandle::goodness);
  // The argument names work as keywords from Python, so renaming one here breaks calls that use
  // it. No argument has a default; the package can take the default values from the attributes
  // below.
  m.def("fit", &fit, py::arg("gamma_s"), py::arg("nf_db"), py::arg("sigma_nf"));
  m.def("fit_many", &fit_many, py::arg("gamma_s"), py::arg("nf_db"), py::arg("sigma_nf"),
        py::arg("threads"));
  m.def("assess_pattern", &assess_pattern, py::arg("nfmin_db"), py::arg("rn_ohm"),
        py::arg("gamma_opt"), py::arg("pattern"), py::arg("sigma_nf"));
  m.def("plan", &plan, py::arg("nfmin_db"), py::arg("rn_ohm"), py::arg("gamma_opt"),
        py::arg("max_gamma"), py::arg("points"), py::arg("candidates"), py::arg("sigma_nf"));
  m.def("noise_circle", &noise_circle, py::arg("nfmin_db"), py::arg("r"), py::arg("gamma_opt"),
        py::arg("nf_db"));
  m.def("noise_figures", &noise_figures, py::arg("nfmin_db"), py::arg("r"), py::arg("gamma_opt"),
        py::arg("gamma"));
  m.def("gamma_from_polar", &gamma_from_polar, py::arg("mag"), py::arg("ang_deg"));
  m.def("physical_check", &physical_check, py::arg("fmin"), py::arg("r"), py::arg("gamma_opt"));
  m.def("read_file", &read_file, py::arg("path"));
  m.def("report_options", &report_options);
  m.def("run_report", &run_report, py::arg("arguments"));
  // These attributes are set once, at import; assigning to them in Python does not change the
  // core's values.
  m.attr("max_measurements") = nf::python::max_measurements();
  m.attr("default_sigma_nf") = nf::python::default_sigma_nf();
  m.attr("default_max_gamma") = nf::python::default_max_gamma();
  const nf::python::Device device = nf::python::default_planning_device();
  // In the order of the first three arguments of plan and assess_pattern, so the tuple can be
  // unpacked into either call.
  m.attr("default_device") = py::make_tuple(device.nfmin_db, device.rn_ohm, device.gamma_opt);
}
