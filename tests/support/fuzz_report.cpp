// Fuzz target body: noisefit-report's whole run, in process, in a scratch
// folder of the real file system, with the invariants of its status, its
// outputs and the folder checked.
//
// The scratch folder holds the measurement file m.dat, IN (in.s2p), a
// folder d with a copy of m.dat, a FIFO p, a symbolic link link.svg to
// in.s2p and a dangling one dangling.svg; with bit 12 of the option choice,
// out.svg and out.s2p exist already. Standard input is m.dat, or a pipe fed
// by a generator thread with a long or endless stream. Every entry (kind,
// bytes, link target) is listed before and after the run.
#include <expat.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "report/command/cli.h"
#include "report/command/options.h"
#include "support/fuzz_targets.h"
#include "support/strict_json.h"

namespace nf::fuzzing {
namespace {

namespace fs = std::filesystem;

const char* const kMeasurementName = "m.dat";
const char* const kInName = "in.s2p";
const char* const kOldOutput = "old bytes of an earlier output\n";
constexpr std::size_t kMaxFreeWords = 8;

// The fixed option words, one per bit of the first two bytes.
struct Choice {
  std::vector<std::string> words;
  int value_line;  // the line of the word part that replaces the value, or -1
};
const Choice kChoices[] = {
    {{"--json"}, -1},
    {{"--touchstone"}, -1},
    {{"--svg", "out.svg"}, -1},
    {{"--merge-s2p", kInName}, -1},
    {{"--output", "out.s2p"}, -1},
    {{"--force"}, -1},
    {{"--strict"}, -1},
    {{"--circle", "2.5"}, 0},
    {{"--nf", "0.3@45"}, 1},
    {{"--freq", "2"}, 2},
    {{"--circle", "1.2"}, -1},
};
constexpr int kFileFromStandardInput = 1 << 11;
constexpr int kOutputsExist = 1 << 12;
constexpr int kValueLines = 3;

// Standard input as a pipe fed by a generator while the report reads it:
// long and endless streams, in memory bounded by what the report keeps.
enum class Stream : unsigned char {
  none,          // standard input is the file m.dat
  long_inside,   // m.dat, the filler byte 1 MiB times, m.dat again
  long_prefix,   // the filler 24 MiB times (a line or file without end), then m.dat
  measurements,  // m.dat, then measurement lines until the report stops reading
  endless,       // m.dat, then the filler until the report stops reading (24 MiB at most)
};
// The lengths keep a run under the fuzzer's instrumentation within seconds:
// the report's reader looks at every byte a filler of blanks or line feeds
// puts in its way.
constexpr std::size_t kLongInside = std::size_t{1} << 20;
constexpr std::size_t kEndless = std::size_t{24} << 20;

struct Decoded {
  int choice = 0;
  std::vector<std::string> args;  // after the program's name
  std::string measurements;
  std::string in;
  Stream stream = Stream::none;
  char filler = ' ';
};

// A word from the input as a safe argument: no NUL, and a path that stays
// inside the scratch folder (no leading '/', no "..").
std::string confined(std::string word) {
  std::string out;
  for (const char c : word) {
    if (c != '\0') out += c;
  }
  for (std::size_t at; (at = out.find("..")) != std::string::npos;) out[at + 1] = '_';
  if (!out.empty() && out[0] == '/') out.insert(0, ".");
  return out;
}

Decoded decode(const std::uint8_t* data, std::size_t size) {
  Decoded d;
  std::size_t p = 0;
  if (size >= 2) {
    d.choice = data[0] | data[1] << 8;
    p = 2;
  }
  std::vector<std::string> parts(1);
  for (; p < size; ++p) {
    const char c = static_cast<char>(data[p]);
    if (c == kPartSeparator && parts.size() < 3) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  std::vector<std::string> lines(1);
  for (const char c : parts[0]) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  for (int i = 0; i < static_cast<int>(std::size(kChoices)); ++i) {
    if ((d.choice >> i & 1) == 0) continue;
    std::vector<std::string> words = kChoices[i].words;
    const int line = kChoices[i].value_line;
    if (line >= 0 && static_cast<std::size_t>(line) < lines.size() &&
        !lines[static_cast<std::size_t>(line)].empty()) {
      words.back() = confined(lines[static_cast<std::size_t>(line)]);
    }
    d.args.insert(d.args.end(), words.begin(), words.end());
  }
  for (std::size_t i = kValueLines; i < lines.size() && i < kValueLines + kMaxFreeWords; ++i) {
    d.args.push_back(confined(lines[i]));
  }
  if (parts.size() > 1) d.measurements = parts[1];
  if (parts.size() > 2) d.in = parts[2];
  // A stream: IN ends at a record separator followed by the stream marker,
  // then the stream's kind and its filler byte.
  const std::size_t marker_at = d.in.find(std::string{kPartSeparator, kStreamMarker});
  if (marker_at != std::string::npos && marker_at + 4 <= d.in.size()) {
    d.stream = static_cast<Stream>(1 + (d.in[marker_at + 2] & 3));
    d.filler = d.in[marker_at + 3];
    d.in.resize(marker_at);
  }
  const bool from_standard_input =
      (d.choice & kFileFromStandardInput) != 0 || d.stream != Stream::none;
  d.args.push_back(from_standard_input ? "-" : kMeasurementName);
  return d;
}

// Writes the stream of d on descriptor until it is written or the reader
// closes the pipe (EPIPE: SIGPIPE is held back in this thread, as is
// libFuzzer's SIGALRM, which must reach the run's own thread).
void generate(const Decoded& d, int descriptor) {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGPIPE);
  sigaddset(&held, SIGALRM);
  ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
  const auto put = [descriptor](const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(descriptor, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  };
  const auto repeat = [&put](const std::string& piece, std::size_t total) {
    std::string block;
    while (block.size() < 65536) block += piece;
    for (std::size_t done = 0; done < total; done += block.size()) {
      if (!put(block)) return false;
    }
    return true;
  };
  const std::string filler(1, d.filler);
  switch (d.stream) {
    case Stream::none:
      break;
    case Stream::long_inside:
      if (put(d.measurements) && repeat(filler, kLongInside)) put(d.measurements);
      break;
    case Stream::long_prefix:
      if (repeat(filler, kEndless)) put(d.measurements);
      break;
    case Stream::measurements:
      // Ends only when the report stops reading: at its limit of
      // measurements at the latest.
      if (put(d.measurements)) {
        while (repeat("\n0.3 0 1.9 ", 65536)) {
        }
      }
      break;
    case Stream::endless:
      if (put(d.measurements)) repeat(filler, kEndless);
      break;
  }
  ::close(descriptor);
}

void write_file(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string read_fd(int fd) {
  std::string bytes;
  char buffer[65536];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::string read_path(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "(unreadable)";
  std::string bytes = read_fd(fd);
  ::close(fd);
  return bytes;
}

// A fresh scratch folder under /dev/shm (else the temporary folder), one per
// process and name.
fs::path scratch_root() {
  static const fs::path root = [] {
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    return base / ("noisefit-fuzz-report-" + std::to_string(::getpid()));
  }();
  return root;
}

fs::path make_scratch(const std::string& name, const Decoded& d) {
  const fs::path dir = scratch_root() / name;
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::create_directories(dir);
  write_file(dir / kMeasurementName, d.measurements);
  write_file(dir / kInName, d.in);
  fs::create_directory(dir / "d");
  write_file(dir / "d" / kMeasurementName, d.measurements);
  if (::mkfifo((dir / "p").c_str(), 0644) != 0) std::abort();
  fs::create_symlink(kInName, dir / "link.svg");
  fs::create_symlink("missing.svg", dir / "dangling.svg");
  if ((d.choice & kOutputsExist) != 0) {
    write_file(dir / "out.svg", kOldOutput);
    write_file(dir / "out.s2p", kOldOutput);
  }
  return dir;
}

// Every entry of the folder, by its path inside it: kind and bytes (a
// link's target, a folder's nothing).
using Listing = std::map<std::string, std::string>;
Listing list(const fs::path& dir) {
  Listing listing;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    const std::string key = fs::relative(e.path(), dir).lexically_normal().string();
    const fs::file_status s = e.symlink_status();
    if (fs::is_symlink(s)) {
      listing[key] = "link -> " + fs::read_symlink(e.path()).string();
    } else if (fs::is_directory(s)) {
      listing[key] = "folder";
    } else if (fs::is_fifo(s)) {
      listing[key] = "fifo";
    } else if (fs::is_regular_file(s)) {
      listing[key] = "file: " + read_path(e.path());
    } else {
      listing[key] = "other";
    }
  }
  return listing;
}

struct Run {
  int status = -1;
  std::string out;
  std::string err;
};

int open_descriptor_count() {
  int count = 0;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++count;
  }
  return count;
}

// The run is watched by a timer of its own, on a real-time signal: while
// noisefit-report writes its outputs it ends itself on SIGALRM (removing
// its temporaries first), the signal libFuzzer's -timeout uses, so SIGALRM
// is held back during the run and arrives after it.
constexpr int kRunSeconds = 60;

extern "C" void run_too_long(int) {
  static const char message[] = "broken invariant: a run of noisefit-report took over 60 s\n";
  (void)!::write(2, message, sizeof message - 1);
  std::abort();
}

class Watchdog {
 public:
  Watchdog() {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &alarm, &saved_mask_);
    struct sigaction action {};
    action.sa_handler = run_too_long;
    sigemptyset(&action.sa_mask);
    ::sigaction(kSignal, &action, &saved_action_);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = kSignal;
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) std::abort();
    itimerspec when{};
    when.it_value.tv_sec = kRunSeconds;
    ::timer_settime(timer_, 0, &when, nullptr);
  }
  ~Watchdog() {
    ::timer_delete(timer_);
    ::sigaction(kSignal, &saved_action_, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  static inline const int kSignal = SIGRTMIN + 2;
  sigset_t saved_mask_;
  struct sigaction saved_action_;
  timer_t timer_{};
};

// One in-process run in dir, standard input from m.dat there (or the pipe
// of d's stream), standard output and error into memory files.
Run run_in(const fs::path& dir, const std::vector<std::string>& args, const Decoded& d) {
  const int saved_cwd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int saved_in = ::fcntl(0, F_DUPFD_CLOEXEC, 10);
  const int out = ::memfd_create("report-out", MFD_CLOEXEC);
  const int err = ::memfd_create("report-err", MFD_CLOEXEC);
  if (saved_cwd < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) std::abort();
  std::thread generator;
  if (d.stream == Stream::none) {
    const int in = ::open(kMeasurementName, O_RDONLY | O_CLOEXEC);
    if (in < 0 || ::dup2(in, 0) != 0) std::abort();
    ::close(in);
  } else {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0 || ::dup2(pipe_ends[0], 0) != 0) std::abort();
    ::close(pipe_ends[0]);
    generator = std::thread(generate, std::cref(d), pipe_ends[1]);
  }

  std::vector<const char*> argv = {"noisefit-report"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  Run run;
  {
    const Watchdog watchdog;
    run.status = nf::report::run_report(static_cast<int>(argv.size()) - 1, argv.data(),
                                        nf::report::ReportStreams{out, err});
  }
  run.out = read_fd(out);
  run.err = read_fd(err);

  if (::fchdir(saved_cwd) != 0) std::abort();
  // The pipe's read end goes: the generator ends at its next write.
  if (saved_in >= 0) {
    ::dup2(saved_in, 0);
    ::close(saved_in);
  } else {
    ::close(0);
  }
  if (generator.joinable()) generator.join();
  ::close(saved_cwd);
  ::close(out);
  ::close(err);
  return run;
}

// The arguments with the values of --svg and --output replaced by fresh
// names: the option words are read as the program reads them (a value in
// the next word or after '=', nothing after "--").
std::vector<std::string> with_fresh_outputs(std::vector<std::string> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") break;
    if (a.size() <= 2 || a.compare(0, 2, "--") != 0) continue;
    const std::size_t eq = a.find('=');
    const std::string name = a.substr(0, eq);
    const nf::report::OptionRow* row = nullptr;
    for (const nf::report::OptionRow& s : nf::report::kOptionTable) {
      if (name == s.name) row = &s;
    }
    if (row == nullptr || row->arity == nf::report::Arity::flag) continue;
    const char* fresh = row->id == nf::report::OptionId::svg      ? "fresh.svg"
                        : row->id == nf::report::OptionId::output ? "fresh.s2p"
                                                                  : nullptr;
    if (eq != std::string::npos) {
      if (fresh != nullptr) args[i] = name + "=" + fresh;
    } else if (i + 1 < args.size()) {
      if (fresh != nullptr) args[i + 1] = fresh;
      ++i;
    }
  }
  return args;
}

std::string differences(const Listing& before, const Listing& after,
                        const std::vector<std::string>& named) {
  auto is_named = [&](const std::string& key) {
    for (const std::string& n : named) {
      if (n == key) return true;
    }
    return false;
  };
  for (const auto& [key, what] : after) {
    const auto old = before.find(key);
    if (old == before.end() && !is_named(key)) return "the file " + key + " was created";
    if (old != before.end() && old->second != what && !is_named(key)) {
      return key + " was changed";
    }
  }
  for (const auto& [key, what] : before) {
    if (after.find(key) == after.end()) return key + " was removed";
  }
  return {};
}

std::string shown_args(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += " [" + a + "]";
  return text;
}

std::string check(const Decoded& d) {
  const int descriptors = open_descriptor_count();
  const fs::path dir = make_scratch("run", d);
  const Listing before = list(dir);
  const Run run = run_in(dir, d.args, d);
  const Listing after = list(dir);
  const std::string where = " (arguments" + shown_args(d.args) + ")";
  if (open_descriptor_count() != descriptors) return "a descriptor was left open" + where;

  if (run.status != 0 && run.status != 2 && run.status != 3 && run.status != 4) {
    return "exit status " + std::to_string(run.status) + where;
  }
  if (run.status != 0) {
    const std::string changed = differences(before, after, {});
    if (!changed.empty())
      return changed + " by a run of status " + std::to_string(run.status) + where;
    return {};
  }

  nf::report::Options options;
  std::vector<const char*> argv = {"noisefit-report"};
  for (const std::string& a : d.args) argv.push_back(a.c_str());
  if (nf::report::parse_options(static_cast<int>(argv.size()), argv.data(), options)) {
    return "status 0 after a usage error" + where;
  }
  std::vector<std::string> named;
  if (!options.help && !options.version) {
    if (!options.svg.empty()) named.push_back(fs::path(options.svg).lexically_normal().string());
    if (!options.merge_in.empty()) {
      named.push_back(fs::path(options.output).lexically_normal().string());
    }
  }
  const std::string changed = differences(before, after, named);
  if (!changed.empty()) return changed + where;
  if (options.help || options.version) return {};

  if (options.json) {
    const std::string problem = nf::testing::strict_json_error(run.out);
    if (!problem.empty()) return "the JSON output is not strict JSON: " + problem + where;
  }
  std::string svg;
  if (!options.svg.empty()) {
    const fs::path path = dir / options.svg;
    if (!fs::is_regular_file(fs::symlink_status(path))) {
      return "the SVG output is not a regular file" + where;
    }
    svg = read_path(path);
    const std::string problem = xml_error(svg);
    if (!problem.empty()) return "the SVG output is not well-formed XML: " + problem + where;
  }
  std::string merged;
  if (!options.merge_in.empty()) {
    const fs::path path = dir / options.output;
    if (!fs::is_regular_file(fs::symlink_status(path))) {
      return "the merged output is not a regular file" + where;
    }
    merged = read_path(path);
  }

  // Complete: a second run in a fresh folder, writing to fresh names, writes
  // the same bytes.
  const fs::path second_dir = make_scratch("second", d);
  const Run second = run_in(second_dir, with_fresh_outputs(d.args), d);
  if (second.status != 0) {
    return "a second run to fresh outputs ends with status " + std::to_string(second.status) +
           ": " + second.err + where;
  }
  if (second.out != run.out) return "a second run writes other standard output" + where;
  if (!options.svg.empty() && read_path(second_dir / "fresh.svg") != svg) {
    return "the SVG output is not what a second run writes" + where;
  }
  if (!options.merge_in.empty() && read_path(second_dir / "fresh.s2p") != merged) {
    return "the merged output is not what a second run writes" + where;
  }
  return {};
}

}  // namespace

std::string xml_error(const std::string& bytes) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  std::string problem;
  if (XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_ERROR) {
    problem = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(parser));
  }
  XML_ParserFree(parser);
  return problem;
}

std::string fuzz_report(const std::uint8_t* data, std::size_t size) {
  const std::string problem = check(decode(data, size));
  std::error_code ignored;
  fs::remove_all(scratch_root(), ignored);
  return problem;
}

}  // namespace nf::fuzzing
