// The dialogue driver: the steps of a run in their order.
#include "dialogue/driver.h"

#include "dialogue/console_io.h"
#include "dialogue/formulas.h"
#include "noise/circle.h"
#include "noise/fit.h"
#include "services/failure.h"

namespace nf {
namespace {

// The console units are connected by the device name "con".
constexpr char kConsole[] = "con";

void enter_step(std::uint16_t step) {
  run_context().step = step;
}

void report_fit_failure(const DialogueState& state) {
  write_text(state.console_output, texts::kNoSolution, state.ix);
  if (state.ix < 0) write_text(state.console_output, texts::kNegativeStatus);
}

void show_fitted_parameters(const DialogueState& state) {
  write_text(state.console_output, texts::kFitted, state.r, state.NFopt);
  const Polar optimum = polar_for_display(state.GAopt, state.RAD);
  write_text(state.console_output, texts::kFittedOptimum, optimum.magnitude, optimum.degrees);
}

void take_remeasured_optimum(DialogueState& state) {
  enter_step(10);
  write_text(state.console_output, texts::kEnterNfopt);
  read_reals(state.console_input, state.NFopt);

  enter_step(11);
  write_text(state.console_output, texts::kEnterGAopt);
  read_reals(state.console_input, state.optimum_mag, state.optimum_ang);
  state.GAopt = polar_to_complex(state.optimum_mag, state.optimum_ang, state.RAD);
  state.r = redefined_gradient(state.NFopt, state.GAopt, state.Nfdb[0], state.Gs[0]);

  enter_step(12);
  write_text(state.console_output, texts::kRedefined, state.r);
}

// Reads the requested noise figure. The end of console input here is how a
// session is left: its report is still written, but the run ends with
// status 0.
void read_requested_noise_figure(DialogueState& state) {
  try {
    read_reals(state.console_input, state.NFcir);
  } catch (RunFailure& failure) {
    if (failure.code == 1298) failure.exit_status = 0;
    throw;
  }
}

void answer_circle(DialogueState& state) {
  enter_step(14);
  noise_circle(state.NFopt, state.r, state.GAopt, state.NFcir, state.Gcir, state.radius);
  const Polar centre = polar_for_display(state.Gcir, state.RAD);
  write_text(state.console_output, texts::kCircle, centre.magnitude, centre.degrees, state.radius);
}

void answer_below_minimum(DialogueState& state) {
  enter_step(15);
  write_text(state.console_output, texts::kBelowMinimum);
  write_text(state.console_output, texts::kEnterGamma);
  read_reals(state.console_input, state.gamma_mag, state.gamma_ang);
  state.Gamma = polar_to_complex(state.gamma_mag, state.gamma_ang, state.RAD);
  state.Nf = noise_figure_at(state.Gamma, state.NFopt, state.GAopt, state.r);
  write_text(state.console_output, texts::kNoiseFigure, state.Nf);
}

[[noreturn]] void request_loop(DialogueState& state) {
  for (;;) {
    enter_step(13);
    RunContext& context = run_context();
    if (context.request < 0xFFFF) ++context.request;
    write_text(state.console_output, texts::kEnterNFcir, state.NFopt);
    read_requested_noise_figure(state);
    write_text(state.console_output, texts::kRequest, state.r, state.NFcir);
    if (state.NFopt <= state.NFcir) {
      answer_circle(state);
    } else {
      answer_below_minimum(state);
    }
  }
}

}  // namespace

void run_dialogue() {
  DialogueState state;

  enter_step(1);
  open_unit(state.console_output, kConsole, sizeof kConsole - 1);
  open_unit(state.console_input, kConsole, sizeof kConsole - 1);

  enter_step(2);
  state.RAD = degrees_to_radians_factor();

  enter_step(3);
  write_text(state.console_output, texts::kBanner);
  write_text(state.console_output, texts::kAccessing);

  enter_step(4);
  read_measurement_file(state);

  enter_step(5);
  write_text(state.console_output, texts::kNfopt);

  enter_step(6);
  for (int i = 0; i < kMeasurements; ++i) {
    state.Gs[i] = polar_to_complex(state.mag[i], state.ang[i], state.RAD);
  }

  enter_step(7);
  fit_noise_parameters(state.Nfdb, state.Gs, kMaxIterations, state.NFopt, state.r, state.GAopt,
                       state.ix);

  enter_step(8);
  if (state.ix != 0) {
    report_fit_failure(state);
    return;
  }

  enter_step(9);
  show_fitted_parameters(state);
  take_remeasured_optimum(state);
  request_loop(state);
}

}  // namespace nf
