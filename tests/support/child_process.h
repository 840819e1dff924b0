// Runs the real noisefit executable as a child process: standard input from
// a pipe, standard output and standard error captured, in a given folder.
#pragma once

#include <string>
#include <vector>

namespace nf::testing {

struct ChildResult {
  std::string out;
  std::string err;
  int exit_status = -1;  // -1 when the child ended by a signal
  int signal = 0;
};

ChildResult run_child(const std::string& executable, const std::vector<std::string>& args,
                      const std::string& input, const std::string& working_dir,
                      double timeout_seconds = 10.0);

// A fresh empty folder under the system's temporary folder, removed by the
// destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  void write_file(const std::string& name, const std::string& bytes) const;
  // Names of the entries, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

std::string read_file(const std::string& path);

// Debian's python3 (where python3-scikit-rf installs skrf), else the first on
// PATH.
std::string python3();

// Whether python3 imports scikit-rf's skrf.
bool skrf_available();

// Runs a python3 script (ARGS: the script and its arguments) in a folder.
// A script reports its results on lines it marks with "result: "; `out`
// holds those lines without the mark and nothing else, since a library may
// print on standard output by itself (scikit-rf does when matplotlib is
// missing). The whole standard output follows the standard error in `err`,
// for a failure's message.
ChildResult run_python(const std::vector<std::string>& args, const std::string& working_dir,
                       double timeout_seconds = 60.0);

// Bytes shown with CR, LF and other control characters escaped, for messages.
std::string escaped(const std::string& bytes);

}  // namespace nf::testing
