// One line of a small table file of the bench (a tuner calibration, an ENR
// table) as its readers take it: the CR of a CR LF line end dropped, control
// bytes refused, the comment from "!" on left out, the rest split into words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/reading/measurements.h"

namespace nf::report {

// The words of line (number: for the messages of path) split at any of
// separators; a line with a control byte other than a tab is refused
// (status 2). An option line's words start with its "#".
InputError table_line_words(const std::string& path, long number, std::string_view line,
                            std::string_view separators, std::vector<std::string_view>& words);

// A word read as a finite decimal number (read_finite_decimal); the refusal
// names path, line and what the word is ("the ENR").
InputError table_number(const std::string& path, long number, std::string_view word,
                        const std::string& what, double& value);

}  // namespace nf::report
