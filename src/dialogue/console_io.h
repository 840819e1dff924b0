// The dialogue's statements: one write statement per console text, and the
// free-form reads of typed and filed numbers.
#pragma once

#include <cstdint>

#include "dialogue/console_texts.h"
#include "services/real.h"
#include "textio/format.h"
#include "textio/free_input.h"
#include "textio/units.h"

namespace nf {

inline void write_item(Real value) {
  write_real_item(value);
}
inline void write_item(std::int32_t value) {
  write_integer_item(value);
}

// One write statement of a console text with its values.
template <typename... Items>
void write_text(int unit, ConsoleText text, Items... items) {
  begin_formatted(unit, Direction::write, text.format, text.length);
  (write_item(items), ...);
  end_formatted();
}

// One free-form read statement of one or more reals.
template <typename... Items>
void read_reals(int unit, Items&... items) {
  begin_free_input(unit);
  (read_real_item(items), ...);
  end_free_input();
}

}  // namespace nf
