// The physical check in words: the one place that turns a PhysicalCheck into
// text, for the table, a sweep's summary, the JSON's names, --strict's
// refusal and the Python module.
#pragma once

#include <string>
#include <vector>

#include "report/computing/physical_check.h"

namespace nf::report {

// The state of one condition as the table shows it: "ok", "not significant",
// "VIOLATED".
const char* condition_state_word(ConditionState state);

// The names of the conditions in the given state (kConditionNames), in the
// order of PhysicalCheck::margins.
std::vector<std::string> condition_names(const PhysicalCheck& c, ConditionState state);

// The same joined by ", ": "r > 0, |GAopt| < 1"; empty when none.
std::string joined_condition_names(const PhysicalCheck& c, ConditionState state);

// The names of the conditions the values fail, however little (the *_ok
// flags: what --physical constrains), joined by ", ".
std::string failed_condition_names(const PhysicalCheck& c);

// The check in a few words: "passed", "passed (1 failed within 3 standard
// uncertainties: not significant)", "2 violated".
std::string check_summary(const PhysicalCheck& c);

// The check in one word, a sweep's column: "passed" or "VIOLATED".
const char* check_word(const PhysicalCheck& c);

// The table's rows: each condition with its state, the values it is judged
// on and, for a failed one, its margin in its own standard uncertainties.
std::string check_rows(const PhysicalCheck& c);

}  // namespace nf::report
