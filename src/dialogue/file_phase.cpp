// The file phase: the measurement file's name, its four measurements and
// their echo as the rows of a table.
#include "dialogue/console_io.h"
#include "dialogue/driver.h"
#include "services/failure.h"

namespace nf {

void read_measurement_file(DialogueState& state) {
  write_text(state.console_output, texts::kEnterFileName);

  begin_formatted(state.console_input, Direction::read, texts::kReadName.format,
                  texts::kReadName.length);
  text_item(state.file_name, kFileNameLength);
  end_formatted();

  // Trailing blanks of the name are dropped when the unit is connected.
  open_unit(state.measurement_file, state.file_name, kFileNameLength);

  write_text(state.console_output, texts::kTableHead);
  write_text(state.console_output, texts::kTableRule);
  for (int i = 0; i < kMeasurements; ++i) {
    read_reals(state.measurement_file, state.mag[i], state.ang[i], state.Nfdb[i]);
    write_text(state.console_output, texts::kTableRow, state.mag[i], state.ang[i], state.Nfdb[i]);
  }
  close_unit(state.measurement_file);
}

}  // namespace nf
