// Free-form (list-directed) input of reals.
#pragma once

#include <string>

#include "services/real.h"
#include "textio/run.h"

namespace nf {

void begin_free_input(Run& run, int unit);
// Takes the next value; a null value leaves the item as it was.
void read_real_item(Run& run, Real& item);
// The same, and text gets the value as the decimal number it was written
// as, not rounded to single precision, in its clean form (optional sign,
// digits with at most one point, optionally "e", a sign and digits; "1.5D3"
// and "1.5-3" are "1.5e3" and "1.5e-3"). A null value leaves both as they
// were.
void read_real_item(Run& run, Real& item, std::string& text);
void end_free_input(Run& run);

}  // namespace nf
