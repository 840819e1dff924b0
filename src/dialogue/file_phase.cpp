// The file phase: the measurement file's name, its four measurements and
// their echo as the rows of a table.
#include "dialogue/console_io.h"
#include "dialogue/driver.h"

namespace nf {

void read_measurement_file(Run& run, DialogueState& state) {
  write_text(run, state.console_output, texts::kEnterFileName);

  begin_formatted(run, state.console_input, Direction::read, texts::kReadName.format,
                  texts::kReadName.length);
  text_item(run, state.file_name, kFileNameLength);
  end_formatted(run);

  // Trailing blanks of the name are dropped when the unit is connected.
  open_unit(run, state.measurement_file, state.file_name, kFileNameLength);

  write_text(run, state.console_output, texts::kTableHead);
  write_text(run, state.console_output, texts::kTableRule);
  for (int i = 0; i < kMeasurements; ++i) {
    read_reals(run, state.measurement_file, state.mag[i], state.ang[i], state.Nfdb[i]);
    write_text(run, state.console_output, texts::kTableRow, state.mag[i], state.ang[i],
               state.Nfdb[i]);
  }
  close_unit(run, state.measurement_file);
}

}  // namespace nf
