// Writing the outputs all or nothing (output_files.h).
#include "report/command/output_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/posix_platform.h"
#include "report/reading/input_files.h"

namespace nf::report {
namespace {
InputError refused(const std::string& shown, const std::string& what) {
  return report::refused(shown, 0, what);
}

bool write_all(int fd, const std::string& bytes) {
  const WriteAllResult result = nf::write_all(fd, bytes.data(), bytes.size());
  if (result.written == bytes.size()) return true;
  errno = result.error != 0 ? result.error : EIO;
  return false;
}

// The temporaries being written, for the signal handler that removes them:
// the one state of this file a handler must reach, so it is global.
constexpr int kMaxTemporaries = 8;
char temporaries[kMaxTemporaries][PATH_MAX];
volatile std::sig_atomic_t temporary_count = 0;

constexpr int kCleanedSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2};

extern "C" void remove_temporaries_and_end(int signal_number) {
  for (int i = 0; i < temporary_count; ++i) ::unlink(temporaries[i]);
  temporary_count = 0;
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

sigset_t cleaned_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kCleanedSignals) sigaddset(&set, s);
  return set;
}

// Puts action in place of the signal's disposition only when that is the
// default: a signal the process was told to ignore (nohup's SIGHUP) or
// handles otherwise is left so. Whether it was replaced, the old one in saved.
bool replace_default(int signal_number, const struct sigaction& action, struct sigaction& saved) {
  if (::sigaction(signal_number, nullptr, &saved) != 0 || saved.sa_handler != SIG_DFL) {
    return false;
  }
  return ::sigaction(signal_number, &action, &saved) == 0;
}

// While outputs are written: the handlers that remove the temporaries, and
// SIGXFSZ ignored so that the file-size limit is the write error EFBIG; each
// only where the signal's disposition is the default.
class CleanupOnSignal {
 public:
  CleanupOnSignal() {
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_end;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignals; ++i) {
      replaced_[i] = replace_default(kCleanedSignals[i], action, saved_[i]);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    replaced_xfsz_ = replace_default(SIGXFSZ, ignore, saved_xfsz_);
  }
  ~CleanupOnSignal() {
    for (int i = 0; i < kSignals; ++i) {
      if (replaced_[i]) ::sigaction(kCleanedSignals[i], &saved_[i], nullptr);
    }
    if (replaced_xfsz_) ::sigaction(SIGXFSZ, &saved_xfsz_, nullptr);
  }
  CleanupOnSignal(const CleanupOnSignal&) = delete;
  CleanupOnSignal& operator=(const CleanupOnSignal&) = delete;

 private:
  static constexpr int kSignals = static_cast<int>(std::size(kCleanedSignals));
  struct sigaction saved_[kSignals];
  bool replaced_[kSignals] = {};
  struct sigaction saved_xfsz_;
  bool replaced_xfsz_ = false;
};

// Signals held back while the renames are made and undone, so that a run is
// never ended between two of them.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t set = cleaned_signals();
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

struct Target {
  const OutputFile* output = nullptr;
  std::string folder;  // where the temporary goes
  std::string name;    // the last component of the path
  FileIdentity folder_identity;
  bool exists = false;  // something (a link too) has the name
  FileIdentity entry;   // the entry itself (lstat)
  FileIdentity file;    // what it names (stat), when that exists
  mode_t mode = 0;      // the mode the written file gets
  std::string temporary;
  enum class Placed { no, as_new, exchanged, replaced } placed = Placed::no;
};

// The folder of a path ("." for a bare name) and its last component.
void split_path(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  folder = std::string(slash == std::string::npos ? std::string_view(".")
                       : slash == 0               ? std::string_view("/")
                                                  : std::string_view(path).substr(0, slash));
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0644 & ~mask);
}

InputError check_target(const OutputFile& output, bool force, const std::vector<KeptFile>& kept,
                        const std::vector<Target>& earlier, Target& target) {
  const std::string& path = output.path;
  target.output = &output;
  split_path(path, target.folder, target.name);
  if (target.name.empty() || target.name == "." || target.name == "..") {
    return refused(path, "names a directory; " + output.option + " writes a regular file");
  }
  struct stat folder_info;
  if (::stat(target.folder.c_str(), &folder_info) != 0) {
    return refused(path, std::string("cannot be written (") + std::strerror(errno) + ")");
  }
  target.folder_identity = identity_of(folder_info);
  target.mode = new_file_mode();

  struct stat entry;
  if (::lstat(path.c_str(), &entry) == 0) {
    target.exists = true;
    target.entry = identity_of(entry);
    const bool link = S_ISLNK(entry.st_mode);
    if (!link && !S_ISREG(entry.st_mode)) {
      return refused(path, not_a_regular_file(kind_of_mode(entry.st_mode)) + "; " + output.option +
                               " writes a regular file");
    }
    struct stat named;
    if (link && ::stat(path.c_str(), &named) == 0) target.file = identity_of(named);
    if (!link) {
      target.file = target.entry;
      target.mode = static_cast<mode_t>(entry.st_mode & 0777);
    }
  } else if (errno != ENOENT) {
    return refused(path, std::string("cannot be written (") + std::strerror(errno) + ")");
  }

  for (const KeptFile& k : kept) {
    if (k.identity.same_as(target.entry) || k.identity.same_as(target.file)) {
      return refused(
          path, output.option + " names the input file " + k.shown + ", which is never changed");
    }
  }
  for (const Target& other : earlier) {
    const bool same_name =
        other.folder_identity.same_as(target.folder_identity) && other.name == target.name;
    if (same_name || other.entry.same_as(target.entry) || other.file.same_as(target.file)) {
      return refused(path, output.option + " names the same file as " + other.output->option +
                               " (" + other.output->path + ")");
    }
  }
  if (target.exists && !force) {
    return refused(path, "the file exists; give --force to replace it (" + output.option + ")");
  }
  return InputError{};
}

void forget_temporaries() {
  temporary_count = 0;
}

void remove_temporaries(std::vector<Target>& targets) {
  for (Target& t : targets) {
    if (!t.temporary.empty()) ::unlink(t.temporary.c_str());
    t.temporary.clear();
  }
  forget_temporaries();
}

InputError write_temporary(Target& target) {
  const std::string& path = target.output->path;
  std::string name = target.folder + "/.noisefit-report-XXXXXX";
  if (name.size() >= PATH_MAX || temporary_count >= kMaxTemporaries) {
    return refused(path, "cannot be written (File name too long)");
  }
  int fd;
  {
    // Registered for the signal handler as soon as it exists.
    const SignalsHeld held;
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
      std::memcpy(temporaries[temporary_count], name.c_str(), name.size() + 1);
      temporary_count = temporary_count + 1;
      target.temporary = name;
    }
  }
  if (fd < 0) return refused(path, std::string("cannot be written (") + std::strerror(errno) + ")");
  fd = own_descriptor(fd);
  const bool ok = fd >= 0 && ::fchmod(fd, target.mode) == 0 &&
                  write_all(fd, target.output->bytes) && ::fsync(fd) == 0;
  const int saved = errno;
  const bool closed = fd >= 0 && ::close(fd) == 0;
  if (!ok || !closed) {
    return refused(path, std::string("write failed (") + std::strerror(ok ? errno : saved) +
                             "); no output file was changed");
  }
  return InputError{};
}

int rename_flags(bool exists) {
  return exists ? RENAME_EXCHANGE : RENAME_NOREPLACE;
}

// Puts one temporary in place of its target.
int place(Target& t) {
  const int flags = rename_flags(t.exists);
  if (::renameat2(AT_FDCWD, t.temporary.c_str(), AT_FDCWD, t.output->path.c_str(),
                  static_cast<unsigned>(flags)) == 0) {
    t.placed = t.exists ? Target::Placed::exchanged : Target::Placed::as_new;
    return 0;
  }
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without exchange: a plain rename (that cannot be undone).
    if (::rename(t.temporary.c_str(), t.output->path.c_str()) == 0) {
      t.placed = Target::Placed::replaced;
      t.temporary.clear();
      return 0;
    }
  }
  return errno;
}

void undo(Target& t) {
  if (t.placed == Target::Placed::exchanged) {
    ::renameat2(AT_FDCWD, t.temporary.c_str(), AT_FDCWD, t.output->path.c_str(), RENAME_EXCHANGE);
  } else if (t.placed == Target::Placed::as_new) {
    // The temporary's name is free again: move the new file back there.
    ::rename(t.output->path.c_str(), t.temporary.c_str());
  }
  t.placed = Target::Placed::no;
}

void sync_folder(const std::string& folder) {
  const int fd = open_up(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

InputError write_outputs(const std::vector<OutputFile>& outputs, bool force,
                         const std::vector<KeptFile>& kept, const BeforePlacing& before_placing) {
  std::vector<Target> targets;
  targets.reserve(outputs.size());
  for (const OutputFile& output : outputs) {
    Target target;
    if (InputError error = check_target(output, force, kept, targets, target)) return error;
    targets.push_back(target);
  }
  if (targets.empty()) return before_placing ? before_placing() : InputError{};

  const CleanupOnSignal cleanup;
  for (Target& t : targets) {
    const InputError error = write_temporary(t);
    if (error) {
      const SignalsHeld held;
      remove_temporaries(targets);
      return error;
    }
  }
  if (before_placing) {
    const InputError error = before_placing();
    if (error) {
      const SignalsHeld held;
      remove_temporaries(targets);
      return error;
    }
  }

  const SignalsHeld held;
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const int error = place(targets[k]);
    if (error == 0) continue;
    for (std::size_t j = 0; j < k; ++j) undo(targets[j]);
    remove_temporaries(targets);
    const Target& t = targets[k];
    if (error == EEXIST) {
      return refused(t.output->path,
                     "the file exists; give --force to replace it (" + t.output->option + ")");
    }
    return refused(t.output->path, std::string("cannot be written (") + std::strerror(error) + ")");
  }
  // Every target holds its new bytes; what the exchanges moved out goes.
  for (Target& t : targets) {
    if (t.placed == Target::Placed::exchanged) ::unlink(t.temporary.c_str());
    t.temporary.clear();
    sync_folder(t.folder);
  }
  forget_temporaries();
  return InputError{};
}

}  // namespace nf::report
