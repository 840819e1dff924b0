// Loading the bench's files and correcting a measurement set with them
// (bench_loading.h).
#include "report/command/bench_loading.h"

#include <cerrno>

#include "report/reading/input_files.h"

namespace nf::report {
namespace {

// Fills the caller's LoadedBench part by part, stopping at the first refusal, then has the parts
// checked together. The pointers in bench.files lead into the same LoadedBench, so it must stay
// where it is while they are used.
InputError read_part(const std::string& path, TwoPortFile& file, const TwoPortFile*& slot,
                     std::vector<std::string>& files_read) {
  // An option not given is no error: its slot is left as it was and no path is recorded.
  if (path.empty()) return InputError{};
  if (InputError error = read_two_port(path, file)) return error;
  slot = &file;
  files_read.push_back(path);
  return InputError{};
}

}  // namespace

InputError load_bench(const BenchPaths& paths, LoadedBench& bench) {
  bench.paths = paths;
  bench.files.t_ambient = paths.t_ambient;
  // The pairs of the bench options (--receiver needs --dut ...) are the
  // option table's, refused with the command line.
  const bool receiver = !paths.receiver.empty();
  InputError error = read_part(paths.input_network, bench.input_network, bench.files.input_network,
                               bench.files_read);
  if (error) return error;
  error = read_part(paths.dut, bench.dut, bench.files.dut, bench.files_read);
  if (error) return error;
  if (receiver) {
    const InputError as_parameters =
        parse_receiver_parameters(paths.receiver, bench.receiver_fixed);
    // An InputError tests true on refusal, so this branch is the one where the text did read as
    // parameters.
    if (!as_parameters) {
      bench.files.receiver_fixed = &bench.receiver_fixed;
    } else {
      // A file name may itself hold a comma: "a,b.s2p" is read as a file if it exists, and gets
      // the parameters' message if not. A missing "rx.s2p" goes on to read_part and gets the
      // file's error.
      const bool looks_like_parameters = paths.receiver.find_first_of(",@") != std::string::npos;
      if (looks_like_parameters && check_input_file(paths.receiver).error == ENOENT) {
        return as_parameters;
      }
      bench.receiver_is_file = true;
      error = read_part(paths.receiver, bench.receiver_file, bench.files.receiver_file,
                        bench.files_read);
      if (error) return error;
    }
  }
  error = read_part(paths.output_network, bench.output_network, bench.files.output_network,
                    bench.files_read);
  if (error) return error;
  return check_bench(bench.files);
}

}  // namespace nf::report
