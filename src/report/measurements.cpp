// Reading the measurement file through unit 7.
#include "report/measurements.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/posix_platform.h"
#include "report/files.h"
#include "report/measurement_file.h"
#include "report/numbers.h"
#include "report/text_platform.h"
#include "services/failure.h"
#include "textio/device_table.h"
#include "textio/free_input.h"
#include "textio/run.h"
#include "textio/units.h"

namespace nf::report {
namespace {

// Turns a named file or standard input into measurement sets. The whole text is loaded and
// stripped of comments, then a run over that text reads one measurement after another until the
// end. Without an option line the measurements go straight into one set; a sweep is kept in two
// parallel lists, one for checking and grouping and one with the finished measurements, which the
// group indices join again at the end. Failures thrown while opening and reading become one-line
// refusals. The unit has to be opened before the first read, and its line count taken before it is
// released.
constexpr int kFileUnit = 7;
constexpr char kStandardInput[] = "con";

InputError refuse(const std::string& shown, const std::string& what) {
  return refused(shown + ": " + what);
}

InputError refuse_at(const std::string& shown, long line, const std::string& what) {
  return refuse(shown, "line " + std::to_string(line) + ": " + what);
}

// The lines of the measurement file read so far.
long file_line(Run& run) {
  return static_cast<long>(unit_line(run, kFileUnit));
}

// The names of a measurement's values in the file's layout.
struct ValueNames {
  const char* names[4];
  const char* list;
};
constexpr ValueNames kOneFrequency = {{"magnitude", "angle", "noise figure", ""},
                                      "magnitude, angle, noise figure"};
constexpr ValueNames kSweepMA = {{"frequency", "magnitude", "angle", "noise figure"},
                                 "frequency, magnitude, angle, noise figure"};
constexpr ValueNames kSweepRI = {{"frequency", "real part", "imaginary part", "noise figure"},
                                 "frequency, real part, imaginary part, noise figure"};

// The reference is to a constant that lives as long as the program, so the caller may hold it
// through the whole reading loop.
const ValueNames& value_names(const MeasurementLayout& layout) {
  if (!layout.has_option_line) return kOneFrequency;
  return layout.form == GammaForm::magnitude_angle ? kSweepMA : kSweepRI;
}

// The failure of a read, as one line; line is the file unit's line count
// when it failed (64 bits: the failure's own location field keeps 16).
InputError read_refused(const std::string& shown, const RunFailure& failure, long line, int item,
                        std::size_t measurement, const ValueNames& names) {
  const FailureClass failure_class = failure.failure_class;
  // item counts from 0 and has to be below the number of values per measurement; for a failure
  // after the last value the caller passes the last index.
  const std::string value_of_item = names.names[item];
  // The reading loop treats an end before the first value as the normal end of the list, so an end
  // reported here came after a measurement had begun.
  if (failure.code == FailureCode::end_of_file) {
    return refuse_at(shown, line,
                     "incomplete measurement " + std::to_string(measurement) +
                         ": the file ends before its " + value_of_item + " (each measurement is " +
                         names.list + ")");
  }
  if (failure_class == FailureClass::data_format || failure_class == FailureClass::list_directed) {
    return refuse_at(shown, line,
                     "the " + value_of_item + " of measurement " + std::to_string(measurement) +
                         " is not a number");
  }
  return refuse_at(shown, line,
                   std::string(failure.message, static_cast<std::size_t>(failure.message_length)));
}

InputError open_refused(const std::string& shown, const RunFailure& failure) {
  switch (failure.failure_class) {
    case FailureClass::file_not_found:
      return refuse(shown, "no such file");
    case FailureClass::protected_file:
      return refuse(shown, "cannot be read (permission denied)");
    default:
      return refuse(
          shown,
          "cannot be opened (" +
              std::string(failure.message, static_cast<std::size_t>(failure.message_length)) + ")");
  }
}

// A named file is looked at before the unit opens it: never a FIFO, device or
// directory, whose reading could block or mean nothing.
InputError check_named_file(const char* path, const std::string& shown) {
  const InputCheck check = check_input_file(path);
  switch (check.error) {
    case 0:
      break;
    // ENOTDIR arises when a part of the path before the last is itself a file, as in "a.txt/b"; to
    // the user that is a missing file as well.
    case ENOENT:
    case ENOTDIR:
      return refuse(shown, "no such file");
    case EACCES:
      return refuse(shown, "cannot be read (permission denied)");
    default:
      return refuse(shown, std::string("cannot be read (") + std::strerror(check.error) + ")");
  }
  if (check.kind != FileKind::regular) return refuse(shown, not_a_regular_file(check.kind));
  return InputError{};
}

}  // namespace

namespace {

// The bytes of the file, or of standard input to its end.
InputError read_text(const char* path, bool standard_input, const std::string& shown,
                     std::string& text) {
  // Opening a FIFO for reading normally waits for a writer. O_NONBLOCK keeps the open from hanging
  // if the name has come to mean something else since it was checked.
  const int descriptor = standard_input ? 0 : open_up(path, O_RDONLY | O_NONBLOCK);
  if (descriptor < 0) {
    if (errno == EACCES) return refuse(shown, "cannot be read (permission denied)");
    return refuse(shown, std::string("cannot be read (") + std::strerror(errno) + ")");
  }
  if (!standard_input) {
    // The file opened must be the regular file checked before.
    struct stat info;
    // The question is put to the open descriptor and not to the path, because the path could be
    // made to name another file between the check and the open.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(descriptor);
      return refuse(shown, "changed while it was read (not a regular file any more)");
    }
  }
  char buffer[65536];
  InputError error;
  for (;;) {
    const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
    // A signal that interrupts the read before any byte arrived is no error; the same read is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Leaves the loop instead of returning, so that the descriptor is closed below. The text may
      // then hold part of the file, which the caller drops on seeing the status.
      error = refuse(shown, std::string("cannot be read (") + std::strerror(errno) + ")");
      break;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  // Descriptor 0 was not opened here and is left open.
  if (!standard_input) ::close(descriptor);
  return error;
}

// A frequency as the decimal its single-precision value stands for: "1.95"
// is 1.95, not the single nearest to it.
double frequency_of(Real value) {
  // The detour matters once the value is scaled: 1.95 GHz becomes 1950000000 Hz, whereas the
  // single nearest to 1.95 would give about 1950000047.7 Hz.
  return std::strtod(shortest(value).c_str(), nullptr);
}

constexpr double kDegreesPerRadian = 57.295779513082320876798154814105;

// A sweep's measurement in the set's form: magnitude and angle in degrees.
bool measurement_of(const MeasurementLayout& layout, const Real values[4], long line,
                    Measurement& m) {
  // values[0] is the sweep's frequency, which the caller keeps in the record; the measurement
  // itself starts at index 1.
  m.Nfdb = values[3];
  m.line = line;
  if (layout.form == GammaForm::magnitude_angle) {
    m.mag = values[1];
    m.ang = values[2];
    return true;
  }
  // The conversion runs in double and is rounded once at the end. Parts 0 and 0.5 give magnitude
  // 0.5 and an angle of pi/2 * 57.2958 = 90 degrees. A result that nearest_real cannot take
  // returns false with m partly filled.
  const std::complex<double> gs(to_double(values[1]), to_double(values[2]));
  return nearest_real(std::abs(gs), m.mag) && nearest_real(std::arg(gs) * kDegreesPerRadian, m.ang);
}

}  // namespace

InputError refused(std::string message) {
  InputError error;
  error.status = 2;
  error.message = std::move(message);
  return error;
}

InputError refused(const std::string& shown, long line, const std::string& what) {
  return refused(shown + (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " +
                 what);
}

// path must be a terminated string, not null. The result is reset first and file.frequencies is
// filled as the very last step, so it is empty after every refusal, though file.layout may already
// be set by then.
InputError read_measurement_file(const char* path, MeasurementFile& file) {
  file = MeasurementFile{};
  const bool standard_input = std::strcmp(path, "-") == 0;
  const std::string shown = standard_input ? "standard input" : path;

  // The unit is connected by a name of the legal file-name characters. A
  // name without a directory gets "./" in front, so that a file called, say,
  // "con.txt" is read as the file and not as the console device.
  char name[PosixPlatform::kMaxNameLength + 1];
  int length = 0;
  if (standard_input) {
    length = static_cast<int>(sizeof kStandardInput - 1);
    // sizeof counts the terminating zero, so the copy brings it along while length leaves it out.
    std::memcpy(name, kStandardInput, sizeof kStandardInput);
  } else {
    const int path_length = static_cast<int>(std::strlen(path));
    if (path_length == 0) return refuse("(empty name)", "no file name given");
    for (int i = 0; i < path_length; ++i) {
      if (!is_file_name_char(path[i])) {
        return refuse(shown,
                      "the file name holds a blank, a control character or one of \" * + , ; "
                      "= ?, which the measurement reader cannot open; rename the file or "
                      "give it on standard input with \"-\"");
      }
    }
    const bool has_directory = std::strchr(path, '/') != nullptr;
    const int prefix = has_directory ? 0 : 2;
    // The added "./" counts towards the limit: a name without a directory may be two characters
    // shorter than one with a directory.
    if (path_length + prefix > PosixPlatform::kMaxNameLength) {
      return refuse(shown, "the file name is longer than " +
                               std::to_string(PosixPlatform::kMaxNameLength) + " characters");
    }
    const InputError unreadable = check_named_file(path, shown);
    if (unreadable.status != 0) return unreadable;
    // Copies the two characters without a zero; the terminator is written once the path has been
    // added behind them.
    if (!has_directory) std::memcpy(name, "./", 2);
    std::memcpy(name + prefix, path, static_cast<std::size_t>(path_length));
    length = path_length + prefix;
    name[length] = '\0';
  }

  // The whole text is read first; comments and the option line are taken out
  // (every line keeps its place) and the rest goes through the program's
  // free-form reader, on a run of its own over that text.
  std::string text;
  InputError error = read_text(path, standard_input, shown, text);
  if (error.status != 0) return error;
  // A reference into the caller's object: the scan below fills file.layout directly, and the later
  // steps read it from there.
  MeasurementLayout& layout = file.layout;
  std::string numbers;
  error = scan_measurement_layout(shown, text, layout, numbers);
  if (error.status != 0) return error;
  // The raw text is not needed any more and may be large, so its memory is given up before the
  // measurements are collected.
  text.clear();
  text.shrink_to_fit();

  // The run works on the platform, so the platform is declared first and thereby destroyed last.
  TextPlatform platform(numbers);
  Run run(platform);
  start_io(run);
  // Called by hand on every way out after the unit was opened; a new return below needs it too.
  const auto release = [&run] {
    try {
      close_unit(run, kFileUnit);
    } catch (const RunFailure&) {
      // Reading is over; a failure to release the file changes nothing read.
    }
  };
  try {
    open_unit(run, kFileUnit, name, length);
  } catch (const RunFailure& failure) {
    return open_refused(shown, failure);
  }

  const ValueNames& names = value_names(layout);
  const int per_measurement = layout.values_per_measurement();
  MeasurementSet one;
  std::vector<SweepRecord> records;
  std::vector<Measurement> swept;
  std::size_t count = 0;
  for (;;) {
    // Fresh zeros on every pass, so that nothing of the previous measurement can remain in a
    // value.
    Real values[4] = {kZero, kZero, kZero, kZero};
    // Declared outside the try block so that the handler can tell which value was being read when
    // the failure came.
    int item = 0;
    try {
      begin_free_input(run, kFileUnit);
      for (item = 0; item < per_measurement; ++item) read_real_item(run, values[item]);
    } catch (const RunFailure& failure) {
      if (failure.code == FailureCode::end_of_file && item == 0) break;  // the end of the list
      const long at = file_line(run);  // before the unit is released
      release();
      return read_refused(shown, failure, at, item, count + 1, names);
    }
    const long line = file_line(run);
    try {
      end_free_input(run);
    } catch (const RunFailure& failure) {
      const long at = file_line(run);
      release();
      return read_refused(shown, failure, at, per_measurement - 1, count + 1, names);
    }
    // Tested once a further measurement has been read in full: a file with exactly
    // kMaxMeasurements passes, and the one after that is refused before it is stored.
    if (count == static_cast<std::size_t>(kMaxMeasurements)) {
      release();
      return refuse_at(shown, line,
                       "more than " + std::to_string(kMaxMeasurements) + " measurements");
    }
    ++count;
    if (layout.has_option_line) {
      SweepRecord& r = records.emplace_back();
      r.freq = frequency_of(values[0]);
      r.gamma_1 = to_double(values[1]);
      r.gamma_2 = to_double(values[2]);
      r.nf_db = to_double(values[3]);
      r.line = line;
      // records and swept grow together, one entry each per measurement, so an index into one is
      // valid for the other. The grouping depends on this.
      Measurement& m = swept.emplace_back();
      if (!measurement_of(layout, values, line, m)) {
        release();
        return refuse_at(shown, line,
                         "the source reflection of measurement " + std::to_string(count) +
                             " lies outside the range of the program's numbers");
      }
      // The passivity check of a sweep is left to group_by_frequency, which knows the form; the
      // check below is for files without an option line.
      continue;
    }
    if (values[0] < kZero || values[0] >= kOne) {
      release();
      return refuse_at(shown, line,
                       "the magnitude " + shortest(values[0]) + " of measurement " +
                           std::to_string(count) +
                           " is not a reflection coefficient of a passive source (0 <= mag < 1)");
    }
    Measurement& m = one.items.emplace_back();
    m.mag = values[0];
    m.ang = values[1];
    m.Nfdb = values[2];
    m.line = line;
  }
  release();

  if (!layout.has_option_line) {
    if (count < 4) {
      return refuse(shown, std::to_string(count) + " measurement" + (count == 1 ? "" : "s") +
                               " found; at least four are needed (magnitude, angle, noise "
                               "figure per measurement)");
    }
    // freq_hz stays 0 in this set, the mark of a frequency that is not known.
    file.frequencies.push_back(std::move(one));
    return InputError{};
  }
  std::vector<FrequencyGroup> groups;
  // An option line with no measurement after it is refused in here too, since records is then
  // empty.
  error = group_by_frequency(shown, layout, records, groups);
  if (error.status != 0) return error;
  for (const FrequencyGroup& group : groups) {
    MeasurementSet& set = file.frequencies.emplace_back();
    set.freq_hz = group.freq_hz;
    set.items.reserve(group.records.size());
    // The indices were collected from records and are used on swept; they keep file order within a
    // frequency.
    for (const int k : group.records) set.items.push_back(swept[static_cast<std::size_t>(k)]);
  }
  return InputError{};
}

InputError read_measurements(const char* path, MeasurementSet& set) {
  set = MeasurementSet{};
  MeasurementFile file;
  const InputError error = read_measurement_file(path, file);
  if (error.status != 0) return error;
  // By now the whole sweep has been read and checked, so a mistake inside it is reported before
  // the fact that it is a sweep.
  if (file.layout.has_option_line) {
    const std::string shown = std::strcmp(path, "-") == 0 ? "standard input" : path;
    return refuse_at(shown, file.layout.option_line,
                     "an option line: the file is a frequency sweep, read here as one frequency");
  }
  // front() exists: a file accepted without an option line leaves exactly one set.
  set = std::move(file.frequencies.front());
  return InputError{};
}

}  // namespace nf::report
