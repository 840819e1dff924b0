// The dialogue driver: the steps of a run in their order.
#include "dialogue/driver.h"

#include <memory>

#include "dialogue/console_io.h"
#include "noise/circle.h"
#include "noise/fit.h"
#include "noise/formulas.h"
#include "noise/polar.h"
#include "services/failure.h"
#include "services/run.h"
#include "textio/units.h"

namespace nf {
namespace {

// The console units are connected by the device name "con".
constexpr char kConsole[] = "con";
// The console unit the solver's messages are written on.
constexpr int kSolverUnit = 0;

void enter_step(Run& run, DialogueStep step) {
  run.frame.context.step = static_cast<std::uint16_t>(step);
}

// The solver's messages, each one record on the console unit.
class ConsoleSolverMessages final : public SolverMessages {
 public:
  explicit ConsoleSolverMessages(Run& run) : run_(run) {}
  void write(SolverMessage message) override {
    write_text(run_, kSolverUnit,
               message == SolverMessage::zero_row ? texts::kZeroRow : texts::kZeroDiagonal);
  }

 private:
  Run& run_;
};

void report_fit_failure(Run& run, const DialogueState& state) {
  write_text(run, state.console_output, texts::kNoSolution, static_cast<std::int32_t>(state.ix));
  if (static_cast<std::int32_t>(state.ix) < 0) {
    write_text(run, state.console_output, texts::kNegativeStatus);
  }
}

void show_fitted_parameters(Run& run, const DialogueState& state) {
  write_text(run, state.console_output, texts::kFitted, state.r, state.NFopt);
  const Polar optimum = polar_for_display(state.GAopt, state.RAD);
  write_text(run, state.console_output, texts::kFittedOptimum, optimum.magnitude, optimum.degrees);
}

void take_remeasured_optimum(Run& run, DialogueState& state) {
  enter_step(run, DialogueStep::remeasured_nfopt);
  write_text(run, state.console_output, texts::kEnterNfopt);
  read_reals(run, state.console_input, state.NFopt);

  enter_step(run, DialogueStep::remeasured_gaopt);
  write_text(run, state.console_output, texts::kEnterGAopt);
  read_reals(run, state.console_input, state.optimum_mag, state.optimum_ang);
  state.GAopt = polar_to_complex(state.optimum_mag, state.optimum_ang, state.RAD);
  state.r = redefined_gradient(state.NFopt, state.GAopt, state.Nfdb[0], state.Gs[0]);

  enter_step(run, DialogueStep::redefined_gradient);
  write_text(run, state.console_output, texts::kRedefined, state.r);
}

// Reads the requested noise figure. The end of console input here is how a
// session is left: its report is still written, but the run ends with
// status 0. (The frame decides that by the context, so the failure travels
// up once, without being caught and raised again here.)
void read_requested_noise_figure(Run& run, DialogueState& state) {
  RunContext& context = run.frame.context;
  context.end_of_data_ends_session = true;
  read_reals(run, state.console_input, state.NFcir);
  context.end_of_data_ends_session = false;
}

void answer_circle(Run& run, DialogueState& state) {
  enter_step(run, DialogueStep::circle);
  noise_circle(state.NFopt, state.r, state.GAopt, state.NFcir, state.Gcir, state.radius);
  const Polar centre = polar_for_display(state.Gcir, state.RAD);
  write_text(run, state.console_output, texts::kCircle, centre.magnitude, centre.degrees,
             state.radius);
}

void answer_below_minimum(Run& run, DialogueState& state) {
  enter_step(run, DialogueStep::below_minimum);
  write_text(run, state.console_output, texts::kBelowMinimum);
  write_text(run, state.console_output, texts::kEnterGamma);
  read_reals(run, state.console_input, state.gamma_mag, state.gamma_ang);
  state.Gamma = polar_to_complex(state.gamma_mag, state.gamma_ang, state.RAD);
  state.Nf = noise_figure_at(state.Gamma, state.NFopt, state.GAopt, state.r);
  write_text(run, state.console_output, texts::kNoiseFigure, state.Nf);
}

[[noreturn]] void request_loop(Run& run, DialogueState& state) {
  for (;;) {
    enter_step(run, DialogueStep::request);
    RunContext& context = run.frame.context;
    if (context.request < 0xFFFF) ++context.request;
    write_text(run, state.console_output, texts::kEnterNFcir, state.NFopt);
    read_requested_noise_figure(run, state);
    write_text(run, state.console_output, texts::kRequest, state.r, state.NFcir);
    if (state.NFopt <= state.NFcir) {
      answer_circle(run, state);
    } else {
      answer_below_minimum(run, state);
    }
  }
}

// noisefit as the program of a run.
class Noisefit final : public RunProgram {
 public:
  explicit Noisefit(Run& run) : run_(run) {}
  void start_io() override { nf::start_io(run_); }
  void run() override { run_dialogue(run_); }
  void terminate() override { close_all_units(run_); }

 private:
  Run& run_;
};

}  // namespace

int run_noisefit(Platform& platform, bool whole_process) {
  // The run (its connections, gathered output and parsed formats, some 30
  // KB) lives on the heap: the stack check must find the stack as the
  // process got it.
  const std::unique_ptr<Run> run = std::make_unique<Run>(platform);
  Noisefit program(*run);
  return start_run(run->frame, program, whole_process);
}

void run_dialogue(Run& run) {
  DialogueState state;

  enter_step(run, DialogueStep::connect_console);
  open_unit(run, state.console_output, kConsole, sizeof kConsole - 1);
  open_unit(run, state.console_input, kConsole, sizeof kConsole - 1);

  enter_step(run, DialogueStep::degrees_factor);
  state.RAD = kRAD;

  enter_step(run, DialogueStep::banner);
  write_text(run, state.console_output, texts::kBanner);
  write_text(run, state.console_output, texts::kAccessing);

  enter_step(run, DialogueStep::measurement_file);
  read_measurement_file(run, state);

  enter_step(run, DialogueStep::results_heading);
  write_text(run, state.console_output, texts::kNfopt);

  enter_step(run, DialogueStep::sources_to_complex);
  for (int i = 0; i < kMeasurements; ++i) {
    state.Gs[i] = polar_to_complex(state.mag[i], state.ang[i], state.RAD);
  }

  enter_step(run, DialogueStep::fit);
  ConsoleSolverMessages messages(run);
  const FitResult fit = fit_noise_parameters(state.Nfdb, state.Gs, kMaxIterations, messages);
  state.ix = fit.outcome;

  enter_step(run, DialogueStep::fit_outcome);
  if (state.ix != FitOutcome::converged) {
    report_fit_failure(run, state);
    return;
  }
  state.NFopt = fit.NFopt;
  state.r = fit.r;
  state.GAopt = fit.GAopt;

  enter_step(run, DialogueStep::fitted_parameters);
  show_fitted_parameters(run, state);
  take_remeasured_optimum(run, state);
  request_loop(run, state);
}

}  // namespace nf
