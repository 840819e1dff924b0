// Writing the outputs of noisefit-report all or nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "report/reading/input_files.h"
#include "report/vocabulary/input_error.h"

namespace nf::report {

// An output file to write: the option that names it, its path, its bytes.
struct OutputFile {
  std::string option;
  std::string path;
  std::string bytes;
};

// A file that is read and therefore never written: as named in messages.
struct KeptFile {
  std::string shown;
  FileIdentity identity;
};

// Writes every output, or none. First every output is checked, before any is
// written: it is refused (status 2) when it exists and force is not given (a
// symbolic link too, dangling or not), when it is a directory, FIFO, socket
// or device, when it is one of the kept files or the same file as another
// output (by device and inode, and for a file not yet there by its folder and
// name). Then each is written to a temporary file in its folder and synced;
// only when all are complete are they renamed over their targets (a
// symbolic link is replaced itself, never written through). A failure (a
// full disk, the file-size limit, a write error, a signal) removes the
// temporaries and leaves every target as it was. before_placing, when
// given, runs once every temporary is complete and before the first rename
// (with no outputs: at once); when it refuses, the temporaries are removed and
// its refusal returned, every target as it was. So standard output's report
// is written before any output is put in place.
using BeforePlacing = std::function<InputError()>;
InputError write_outputs(const std::vector<OutputFile>& outputs, bool force,
                         const std::vector<KeptFile>& kept,
                         const BeforePlacing& before_placing = {});

}  // namespace nf::report
