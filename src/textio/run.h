// The run: everything one run of the program holds, in one object that is
// passed by reference to every operation of the I/O layer and above.
//
// The frame (services) owns the platform, the dialogue's step and request and
// the guard area; the I/O layer owns the connections, the record buffer, the
// format interpreter, the free-form reader and the name line. Two runs share
// nothing, so two of them may run at once in two threads, each over its own
// platform.
#pragma once

#include "platform/platform.h"
#include "services/run.h"
#include "textio/connection.h"
#include "textio/format_state.h"
#include "textio/free_input_state.h"

namespace nf {

struct Run {
  explicit Run(Platform& platform) : frame(platform) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  Platform& platform() { return frame.platform; }

  RunFrame frame;
  detail::Units units;
  detail::FormatInterpreter format;
  detail::FormatCache format_cache;
  detail::FreeReader reader;
  detail::NameLine name_line;
};

}  // namespace nf
