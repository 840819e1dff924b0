// Reading the measurement file through unit 7.
#include "report/reading/measurements.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <string_view>
#include <utility>

#include "platform/posix_platform.h"
#include "report/reading/input_files.h"
#include "report/reading/measurement_file.h"
#include "report/reading/plain_measurements.h"
#include "report/reading/text_platform.h"
#include "report/vocabulary/numbers.h"
#include "report/vocabulary/units.h"
#include "services/failure.h"
#include "textio/device_table.h"
#include "textio/free_input.h"
#include "textio/run.h"
#include "textio/units.h"

namespace nf::report {
namespace {

constexpr int kFileUnit = 7;
// The name unit 7 is connected by: the platform serves the file whatever
// the name, which only has to be one of the unit's legal names that is no
// device.
constexpr char kUnitName[] = "./measurements";

InputError refuse(const std::string& shown, const std::string& what) {
  return refused(shown + ": " + what);
}

InputError refuse_at(const std::string& shown, long line, const std::string& what) {
  return refuse(shown, "line " + std::to_string(line) + ": " + what);
}

// The names of a measurement's values in the file's layout.
struct ValueNames {
  const char* names[5];
  const char* list;
};
constexpr ValueNames kOneFrequency = {{"magnitude", "angle", "noise figure", ""},
                                      "magnitude, angle, noise figure"};
constexpr ValueNames kSweepMA = {{"frequency", "magnitude", "angle", "noise figure"},
                                 "frequency, magnitude, angle, noise figure"};
constexpr ValueNames kSweepRI = {{"frequency", "real part", "imaginary part", "noise figure"},
                                 "frequency, real part, imaginary part, noise figure"};
constexpr ValueNames kSweepMAU = {
    {"frequency", "magnitude", "angle", "noise figure", "uncertainty"},
    "frequency, magnitude, angle, noise figure, its uncertainty"};
constexpr ValueNames kSweepRIU = {
    {"frequency", "real part", "imaginary part", "noise figure", "uncertainty"},
    "frequency, real part, imaginary part, noise figure, its uncertainty"};
constexpr ValueNames kRawY = {{"frequency", "tuner state", "Y factor", ""},
                              "frequency, tuner state, Y factor in dB"};
constexpr ValueNames kRawHotCold = {{"frequency", "tuner state", "hot power", "cold power"},
                                    "frequency, tuner state, hot power, cold power"};

const ValueNames& value_names(const MeasurementLayout& layout) {
  if (layout.raw == RawKind::y_factor) return kRawY;
  if (layout.raw == RawKind::hot_cold) return kRawHotCold;
  if (!layout.has_option_line) return kOneFrequency;
  if (layout.has_u) return layout.form == GammaForm::magnitude_angle ? kSweepMAU : kSweepRIU;
  return layout.form == GammaForm::magnitude_angle ? kSweepMA : kSweepRI;
}

// The failure of a read, as one line.
InputError read_refused(const std::string& shown, const RunFailure& failure, int item,
                        std::size_t measurement, const TextPlatform& platform,
                        const ValueNames& names) {
  const long line = platform.line_of(failure.location.line);
  const FailureClass failure_class = failure.failure_class;
  const std::string value_of_item = names.names[item];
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
InputError check_named_file(const InputCheck& check, const std::string& shown) {
  switch (check.error) {
    case 0:
      break;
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

// A sweep's measurement in the set's form: magnitude and angle in degrees.
bool measurement_of(const MeasurementLayout& layout, const Real values[5], long line,
                    Measurement& m) {
  m.Nfdb = values[3];
  m.line = line;
  if (layout.form == GammaForm::magnitude_angle) {
    m.mag = values[1];
    m.ang = values[2];
    return true;
  }
  const std::complex<double> gs(to_double(values[1]), to_double(values[2]));
  return nearest_real(std::abs(gs), m.mag) && nearest_real(std::arg(gs) * kDegreesPerRadian, m.ang);
}

}  // namespace

namespace {

// A sweep's measurement: its record (the frequency as written) and its
// measurement; false when the source reflection is out of the numbers' range.
bool keep_sweep_record(const MeasurementLayout& layout, const std::string& first,
                       const Real values[5], long line, std::vector<SweepRecord>& records,
                       std::vector<Measurement>& swept) {
  SweepRecord& r = records.emplace_back();
  r.freq = first;
  r.gamma_1 = to_double(values[1]);
  r.gamma_2 = to_double(values[2]);
  r.nf_db = to_double(values[3]);
  r.line = line;
  Measurement& m = swept.emplace_back();
  return measurement_of(layout, values, line, m);
}

// A raw layout's record: the state a whole number from 1 to kMaxRawState,
// the Y factor (from Y_DB, or the powers: dBm, or W above zero) finite.
// Empty, or why the record is refused.
constexpr long kMaxRawState = 1000000;
std::string raw_reading(const MeasurementLayout& layout, const std::string texts[4], long line,
                        RawReading& raw) {
  double v[4] = {};
  const int count = layout.values_per_measurement();
  for (int k = 1; k < count; ++k) {
    if (read_finite_decimal(texts[k], v[k]) != DecimalReading::number) {
      return "the " + std::string(value_names(layout).names[k]) + " \"" + texts[k] +
             "\" is not a finite number";
    }
  }
  if (!(v[1] >= 1.0 && v[1] <= static_cast<double>(kMaxRawState) && std::floor(v[1]) == v[1])) {
    return "the tuner state " + texts[1] + " is not a whole number from 1 to " +
           std::to_string(kMaxRawState);
  }
  raw.state = static_cast<long>(v[1]);
  raw.line = line;
  if (layout.raw == RawKind::y_factor) {
    raw.y_db = v[2];
    raw.y = factor_from_db(v[2]);
    return "";
  }
  raw.p_hot = v[2];
  raw.p_cold = v[3];
  if (layout.powers_in_watts) {
    if (!(v[2] > 0.0 && v[3] > 0.0)) {
      return "a power in W that is not above zero (hot " + texts[2] + ", cold " + texts[3] + ")";
    }
    raw.y = v[2] / v[3];
    raw.y_db = db_from_factor(v[2]) - db_from_factor(v[3]);
  } else {
    raw.y_db = v[2] - v[3];
    raw.y = factor_from_db(raw.y_db);
  }
  if (!std::isfinite(raw.y) || !std::isfinite(raw.y_db)) {
    return "the ratio of the hot and cold powers is beyond the range of a double";
  }
  return "";
}

// The measurements read into file (its layout set): the one set of a file
// without an option line (at least four measurements), else the sweep's
// records grouped by frequency.
InputError take_measurements(const std::string& shown, std::size_t count, MeasurementSet& one,
                             std::vector<SweepRecord>& records,
                             const std::vector<Measurement>& swept,
                             const std::vector<RawReading>& raws,
                             const std::vector<double>& swept_u, MeasurementFile& file) {
  const MeasurementLayout& layout = file.layout;
  if (!layout.has_option_line) {
    if (count < 4) {
      return refuse(shown, std::to_string(count) + " measurement" + (count == 1 ? "" : "s") +
                               " found; at least four are needed (magnitude, angle, noise "
                               "figure per measurement)");
    }
    file.frequencies.push_back(std::move(one));
    return InputError{};
  }
  std::vector<FrequencyGroup> groups;
  if (InputError error = group_by_frequency(shown, layout, records, groups)) return error;
  records.clear();
  records.shrink_to_fit();
  for (const FrequencyGroup& group : groups) {
    MeasurementSet& set = file.frequencies.emplace_back();
    set.freq_hz = group.freq_hz;
    set.angles_as_read = layout.form == GammaForm::magnitude_angle;
    if (layout.raw != RawKind::none) {
      set.raw.reserve(group.records.size());
      for (const int k : group.records) set.raw.push_back(raws[static_cast<std::size_t>(k)]);
      continue;
    }
    set.items.reserve(group.records.size());
    for (const int k : group.records) set.items.push_back(swept[static_cast<std::size_t>(k)]);
    if (!swept_u.empty()) {
      for (const int k : group.records) set.u_db.push_back(swept_u[static_cast<std::size_t>(k)]);
    }
  }
  return InputError{};
}

// The block read_plain reads at a time.
constexpr std::size_t kPlainBlockBytes = std::size_t{8} << 20;

// A regular file of plain lines (PlainScanner) read from the descriptor's
// offset in blocks, its measurements into file, the offset then at its end;
// false, the offset unmoved, for any other file (the reader's), found at its
// first line that is not plain. Memory: a block (8 MiB), a line and the
// measurements.
bool read_plain(int descriptor, MeasurementFile& file) {
  struct stat info;
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const off_t start = ::lseek(descriptor, 0, SEEK_CUR);
  if (start < 0) return false;
  off_t at = start;
  MeasurementSet one;
  one.angles_as_read = true;
  PlainScanner scanner(one.items);
  // A short file in one block of its size (and a byte to see its end).
  const std::size_t block_bytes = std::min(
      kPlainBlockBytes, static_cast<std::size_t>(std::max<off_t>(info.st_size - start, 0)) + 1);
  const std::unique_ptr<char[]> block(new (std::nothrow) char[block_bytes]);
  if (!block) return false;
  std::string pending;  // the bytes after the last line end so far
  for (;;) {
    const ssize_t n = ::pread(descriptor, block.get(), block_bytes, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    at += n;
    std::string_view bytes(block.get(), static_cast<std::size_t>(n));
    const std::size_t first_end = bytes.find('\n');
    if (first_end == std::string_view::npos) {
      pending.append(bytes);
      if (pending.size() > kPlainLineBytes + 1) return false;
      continue;
    }
    // The line begun in the block before, then the block's whole lines.
    pending.append(bytes.substr(0, first_end + 1));
    if (!scanner.take(pending)) return false;
    bytes.remove_prefix(first_end + 1);
    const std::size_t last_end = bytes.rfind('\n');
    const std::size_t whole = last_end == std::string_view::npos ? 0 : last_end + 1;
    if (!scanner.take(bytes.substr(0, whole))) return false;
    if (at - start == n)
      scanner.expect(static_cast<std::size_t>(n) - (bytes.size() - whole),
                     static_cast<std::size_t>(info.st_size - start));
    pending.assign(bytes.substr(whole));
    if (pending.size() > kPlainLineBytes + 1) return false;
  }
  if (!scanner.finish(pending)) return false;
  if (::lseek(descriptor, at, SEEK_SET) < 0) return false;
  file.layout = MeasurementLayout{};
  file.frequencies.push_back(std::move(one));
  return true;
}

// What the reading loop keeps of the measurements read so far.
struct Collected {
  MeasurementSet one;                // a file without an option line
  std::vector<SweepRecord> records;  // a sweep's or a raw layout's records
  std::vector<Measurement> swept;
  std::vector<RawReading> raws;  // a raw layout's readings, one per record
  std::vector<double> swept_u;   // a U column's uncertainties, one per measurement
  std::size_t count = 0;
};

// Keeps one measurement read (its values, and as written texts), the
// count-th, ending on line; a refusal names what is wrong with it.
InputError keep_measurement(const std::string& shown, const MeasurementLayout& layout,
                            const Real (&values)[5], const std::string (&texts)[5], long line,
                            Collected& c) {
  if (c.count == static_cast<std::size_t>(kMaxMeasurements)) {
    return refuse_at(shown, line,
                     "more than " + std::to_string(kMaxMeasurements) + " measurements");
  }
  const std::size_t count = ++c.count;
  if (layout.raw != RawKind::none) {
    SweepRecord& r = c.records.emplace_back();
    r.freq = texts[0];
    r.line = line;
    const std::string why = raw_reading(layout, texts, line, c.raws.emplace_back());
    if (!why.empty()) {
      return refused(shown, line, "measurement " + std::to_string(count) + ": " + why);
    }
    return InputError{};
  }
  double u_db = 0.0;
  if (layout.has_u &&
      (read_finite_decimal(texts[4], u_db) != DecimalReading::number || !(u_db > 0.0))) {
    return refused(shown, line,
                   "the uncertainty " + texts[4] + " dB of measurement " + std::to_string(count) +
                       " is not a number above 0");
  }
  if (layout.has_option_line) {
    if (!keep_sweep_record(layout, texts[0], values, line, c.records, c.swept)) {
      return refuse_at(shown, line,
                       "the source reflection of measurement " + std::to_string(count) +
                           " lies outside the range of the program's numbers");
    }
    if (layout.has_u) c.swept_u.push_back(u_db);
    return InputError{};
  }
  if (values[0] < kZero || values[0] >= kOne) {
    return refuse_at(shown, line,
                     "the magnitude " + shortest(values[0]) + " of measurement " +
                         std::to_string(count) +
                         " is not a reflection coefficient of a passive source (0 <= mag < 1)" +
                         (values[0] < kZero ? kNegativeMagnitudeHint : ""));
  }
  Measurement& m = c.one.items.emplace_back();
  m.mag = values[0];
  m.ang = values[1];
  m.Nfdb = values[2];
  m.line = line;
  return InputError{};
}

// The largest sweep file read_plain_sweep reads whole.
constexpr off_t kPlainSweepBytes = off_t{16} << 20;

// A regular file of a sweep read whole from the descriptor's offset
// (read_plain_sweep), the offset then at its end; false, the offset unmoved,
// for any other file.
bool read_plain_sweep(int descriptor, const std::string& shown, MeasurementFile& file) {
  struct stat info;
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const off_t start = ::lseek(descriptor, 0, SEEK_CUR);
  if (start < 0 || info.st_size <= start || info.st_size - start > kPlainSweepBytes) return false;
  std::string text(static_cast<std::size_t>(info.st_size - start), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n =
        ::pread(descriptor, text.data() + got, text.size() - got, start + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A file that grew since it was looked at is read as it comes.
  char past_end = 0;
  if (got == text.size() &&
      ::pread(descriptor, &past_end, 1, start + static_cast<off_t>(got)) != 0) {
    return false;
  }
  text.resize(got);
  MeasurementFile read;
  if (!read_plain_sweep(text, shown, read)) return false;
  if (::lseek(descriptor, start + static_cast<off_t>(got), SEEK_SET) < 0) return false;
  file = std::move(read);
  return true;
}

// Reads the measurements of the file open on descriptor, as they come: the
// scanner takes out comments and the option line, the program's free-form
// reader reads the numbers on unit 7, and only the measurements are kept.
// A regular file of plain lines is read by read_plain instead, to the same
// measurements.
InputError read_stream(int descriptor, const std::string& shown, MeasurementFile& file) {
  file = MeasurementFile{};
  if (read_plain(descriptor, file)) return InputError{};
  file = MeasurementFile{};
  if (read_plain_sweep(descriptor, shown, file)) return InputError{};
  file = MeasurementFile{};
  LayoutScanner scanner(shown);
  TextPlatform platform(descriptor, scanner);
  Run run(platform);
  start_io(run);
  const auto release = [&run] {
    try {
      close_unit(run, kFileUnit);
    } catch (const RunFailure&) {
      // Reading is over; a failure to release the file changes nothing read.
    }
  };
  try {
    open_unit(run, kFileUnit, kUnitName, static_cast<int>(sizeof kUnitName - 1));
  } catch (const RunFailure& failure) {
    return open_refused(shown, failure);
  }
  // A failure of the reading itself, or a refusal of the layout, in place of
  // what the reader makes of the read that failed.
  const auto stream_refused = [&]() -> InputError {
    if (platform.read_error() != 0) {
      return refuse(shown,
                    std::string("cannot be read (") + std::strerror(platform.read_error()) + ")");
    }
    return scanner.error();
  };

  Collected c;
  c.one.angles_as_read = true;
  for (;;) {
    Real values[5] = {kZero, kZero, kZero, kZero, kZero};
    // A sweep's first number, its frequency, is kept as the decimal written,
    // never rounded to single precision: 10012500000 and 10012500108 Hz stay
    // two frequencies. So is every number of a raw layout.
    std::string texts[5] = {"0", "0", "0", "0", "0"};
    std::string& first = texts[0];
    int item = 0;
    try {
      begin_free_input(run, kFileUnit);
      // The layout is known once the first number has been read: an option
      // line comes before it.
      read_real_item(run, values[0], first);
      const int per_measurement = scanner.layout().values_per_measurement();
      const bool raw = scanner.layout().raw != RawKind::none;
      for (item = 1; item < per_measurement; ++item) {
        // The numbers kept as written: a raw layout's, a U column's.
        if (raw || item == 4) {
          read_real_item(run, values[item], texts[item]);
        } else {
          read_real_item(run, values[item]);
        }
      }
    } catch (const RunFailure& failure) {
      release();
      if (platform.read_error() != 0 || scanner.error()) return stream_refused();
      if (failure.code == FailureCode::end_of_file && item == 0) break;  // the end of the list
      return read_refused(shown, failure, item, c.count + 1, platform,
                          value_names(scanner.layout()));
    }
    const MeasurementLayout& layout = scanner.layout();
    const long line = platform.line_of(unit_line(run, kFileUnit));
    try {
      end_free_input(run);
    } catch (const RunFailure& failure) {
      release();
      if (platform.read_error() != 0 || scanner.error()) return stream_refused();
      return read_refused(shown, failure, layout.values_per_measurement() - 1, c.count + 1,
                          platform, value_names(layout));
    }
    if (InputError refusal = keep_measurement(shown, layout, values, texts, line, c)) {
      release();
      return refusal;
    }
  }
  release();
  file.layout = scanner.layout();
  return take_measurements(shown, c.count, c.one, c.records, c.swept, c.raws, c.swept_u, file);
}

}  // namespace

bool read_plain_sweep(std::string_view text, const std::string& shown, MeasurementFile& file) {
  if (text.find('\x1a') != std::string_view::npos) return false;
  MeasurementLayout layout;
  std::string numbers;
  if (scan_measurement_layout(shown, text, layout, numbers)) return false;
  if (!layout.has_option_line || layout.raw != RawKind::none || layout.has_u) return false;
  Collected c;
  // Room for a measurement per line ended.
  const std::size_t lines =
      static_cast<std::size_t>(std::count(numbers.begin(), numbers.end(), '\n')) + 1;
  c.records.reserve(lines);
  c.swept.reserve(lines);
  long line = 0;
  for (std::size_t at = 0; at < numbers.size();) {
    std::size_t end = numbers.find('\n', at);
    if (end == std::string::npos) end = numbers.size();
    std::string_view bytes(numbers.data() + at, end - at);
    at = end + 1;
    ++line;
    if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
    if (bytes.find_first_not_of(" \t") == std::string_view::npos) continue;
    Real values[5] = {kZero, kZero, kZero, kZero, kZero};
    std::string_view first;
    if (bytes.size() > kPlainLineBytes || !plain_values(bytes, 4, values, &first)) return false;
    if (c.count == static_cast<std::size_t>(kMaxMeasurements)) return false;
    ++c.count;
    if (!keep_sweep_record(layout, std::string(first), values, line, c.records, c.swept)) {
      return false;
    }
  }
  file = MeasurementFile{};
  file.layout = layout;
  return !take_measurements(shown, c.count, c.one, c.records, c.swept, c.raws, c.swept_u, file);
}

InputError read_measurement_file(int descriptor, const std::string& shown, MeasurementFile& file) {
  file = MeasurementFile{};
  struct stat info;
  if (::fstat(descriptor, &info) != 0) {
    return refuse(shown, std::string("cannot be read (") + std::strerror(errno) + ")");
  }
  if (!S_ISREG(info.st_mode)) return refuse(shown, not_a_regular_file(kind_of_mode(info.st_mode)));
  return read_stream(descriptor, shown, file);
}

InputError read_measurement_file(const char* path, MeasurementFile& file) {
  file = MeasurementFile{};
  if (std::strcmp(path, "-") == 0) return read_stream(0, "standard input", file);
  const std::string shown = path;
  if (shown.empty()) return refuse("(empty name)", "no file name given");
  // Any name the system accepts; the file is looked at before it is opened
  // (never a FIFO, device or directory, whose reading could block or mean
  // nothing) and read by its descriptor.
  const InputCheck check = check_input_file(shown);
  if (InputError unreadable = check_named_file(check, shown)) return unreadable;
  const int descriptor = open_up(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) {
    if (errno == EACCES) return refuse(shown, "cannot be read (permission denied)");
    return refuse(shown, std::string("cannot be read (") + std::strerror(errno) + ")");
  }
  // The file opened must be the regular file checked before.
  struct stat info;
  InputError error;
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_ino) != check.identity.inode ||
      static_cast<std::uint64_t>(info.st_dev) != check.identity.device) {
    error = refuse(shown, "changed while it was read (not the regular file it was)");
  } else {
    error = read_stream(descriptor, shown, file);
  }
  ::close(descriptor);
  return error;
}

InputError read_measurements(const char* path, MeasurementSet& set) {
  set = MeasurementSet{};
  MeasurementFile file;
  if (InputError error = read_measurement_file(path, file)) return error;
  if (file.layout.has_option_line) {
    const std::string shown = std::strcmp(path, "-") == 0 ? "standard input" : path;
    return refuse_at(shown, file.layout.option_line,
                     "an option line: the file is a frequency sweep, read here as one frequency");
  }
  set = std::move(file.frequencies.front());
  return InputError{};
}

std::string radian_angles_hint(const MeasurementSet& set) {
  if (!set.angles_as_read || set.items.empty()) return "";
  bool turned = false;
  for (const Measurement& m : set.items) {
    const double degrees = to_double(m.ang);
    if (!(std::fabs(degrees) <= std::numbers::pi)) return "";
    turned = turned || degrees != 0.0;
  }
  if (!turned) return "";
  return "; every angle lies within +-3.1416: if they are radians, write them in degrees "
         "(radians times 57.29578)";
}

}  // namespace nf::report
