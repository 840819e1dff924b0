// The dialogue's statements: one write statement per console text, and the
// free-form reads of typed and filed numbers.
#pragma once

#include <cstdint>

#include "dialogue/console_texts.h"
#include "services/real.h"
#include "textio/format.h"
#include "textio/free_input.h"
#include "textio/run.h"
#include "textio/units.h"

namespace nf {

inline void write_item(Run& run, Real value) {
  write_real_item(run, value);
}
inline void write_item(Run& run, std::int32_t value) {
  write_integer_item(run, value);
}

// One write statement of a console text with its values.
template <typename... Items>
void write_text(Run& run, int unit, ConsoleText text, Items... items) {
  begin_formatted(run, unit, Direction::write, text.format, text.length);
  (write_item(run, items), ...);
  end_formatted(run);
}

// One free-form read statement of one or more reals.
template <typename... Items>
void read_reals(Run& run, int unit, Items&... items) {
  begin_free_input(run, unit);
  (read_real_item(run, items), ...);
  end_free_input(run);
}

}  // namespace nf
