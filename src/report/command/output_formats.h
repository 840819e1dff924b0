// The outputs of a fit, one row each: the option that asks for it, where it
// goes (the report on standard output, or a file), what it needs and its
// renderer. A new format is one row of kOutputFormats (output_formats.cpp)
// and its renderer in src/report/output/.
#pragma once

#include <string>

#include "report/command/options.h"
#include "report/command/run.h"
#include "report/vocabulary/input_error.h"

namespace nf::report {

struct OutputFormat {
  // The option that asks for it; nullptr: the report when no other is asked.
  bool (*asked)(const Options& options);
  // The option whose value names the file it writes ("-": standard output),
  // and that value; nullptr: it is the report on standard output (one of
  // these is written, the first asked).
  const std::string Options::*file = nullptr;
  OptionId file_option = OptionId::output;
  // For a file of one frequency it is refused with this (what it draws,
  // after file_option's name); nullptr: it is made for either form.
  const char* sweep_only = nullptr;
  // The bytes, from the run's fit in the run's form (one frequency or a sweep).
  InputError (*render)(const Run& run, std::string& bytes);
};

// Whether a format's row is asked for by the options.
bool format_asked(const OutputFormat& format, const Options& options);

// Refuses (status 2) a format asked that a file of one frequency cannot
// have.
InputError check_formats_for_one_frequency(const Run& run);

// Whether an output named "-" takes standard output in place of the report
// (options.cpp lets one output at most be "-").
bool output_on_standard_output(const Options& options);

// Whether an output file is asked for.
bool writes_a_file(const Options& options);

// The report on standard output (run.standard_output), in the first format
// asked.
InputError render_report(Run& run);

// The output files asked for (run.files), in the table's order.
InputError render_files(Run& run);

}  // namespace nf::report
