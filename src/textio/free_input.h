// Free-form (list-directed) input of reals.
#pragma once

#include "services/real.h"

namespace nf {

void begin_free_input(int unit);
// Takes the next value; a null value leaves the item as it was.
void read_real_item(Real& item);
void end_free_input();

}  // namespace nf
