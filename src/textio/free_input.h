// Free-form (list-directed) input of reals.
#pragma once

#include "services/real.h"
#include "textio/run.h"

namespace nf {

void begin_free_input(Run& run, int unit);
// Takes the next value; a null value leaves the item as it was.
void read_real_item(Run& run, Real& item);
void end_free_input(Run& run);

}  // namespace nf
