// Reading the measurement file through unit 7.
#include "report/measurements.h"

#include <cerrno>
#include <cstring>

#include "platform/posix_platform.h"
#include "report/files.h"
#include "report/numbers.h"
#include "services/failure.h"
#include "textio/device_table.h"
#include "textio/free_input.h"
#include "textio/run.h"
#include "textio/units.h"

namespace nf::report {
namespace {

constexpr int kFileUnit = 7;
constexpr char kStandardInput[] = "con";

InputError refuse(const std::string& shown, const std::string& what) {
  InputError error;
  error.status = 2;
  error.message = shown + ": " + what;
  return error;
}

InputError refuse_at(const std::string& shown, long line, const std::string& what) {
  return refuse(shown, "line " + std::to_string(line) + ": " + what);
}

// The I/O layer counts a unit's lines in 16 bits; the reader carries the
// count on past 65535 by watching it wrap. Exact as long as no measurement
// (with the lines before it) spans 65536 lines or more.
class LineCount {
 public:
  long of(std::uint16_t counted) {
    if (counted < last_) base_ += 65536;
    last_ = counted;
    return base_ + counted;
  }

 private:
  std::uint16_t last_ = 0;
  long base_ = 0;
};

std::string value_of_item(int item) {
  constexpr const char* kNames[3] = {"magnitude", "angle", "noise figure"};
  return kNames[item];
}

// The failure of a read, as one line.
InputError read_refused(const std::string& shown, const RunFailure& failure, int item,
                        std::size_t measurement, LineCount& lines) {
  const long line = lines.of(failure.location.line);
  const FailureClass failure_class = failure.failure_class;
  if (failure.code == FailureCode::end_of_file) {
    return refuse_at(shown, line,
                     "incomplete measurement " + std::to_string(measurement) +
                         ": the file ends before its " + value_of_item(item) +
                         " (each measurement is magnitude, angle, noise figure)");
  }
  if (failure_class == FailureClass::data_format || failure_class == FailureClass::list_directed) {
    return refuse_at(shown, line,
                     "the " + value_of_item(item) + " of measurement " +
                         std::to_string(measurement) + " is not a number");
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

InputError read_measurements(const char* path, MeasurementSet& set) {
  set.items.clear();
  const bool standard_input = std::strcmp(path, "-") == 0;
  const std::string shown = standard_input ? "standard input" : path;

  // The unit is connected by a name of the legal file-name characters. A
  // name without a directory gets "./" in front, so that a file called, say,
  // "con.txt" is read as the file and not as the console device.
  char name[PosixPlatform::kMaxNameLength + 1];
  int length = 0;
  if (standard_input) {
    length = static_cast<int>(sizeof kStandardInput - 1);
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
    if (path_length + prefix > PosixPlatform::kMaxNameLength) {
      return refuse(shown, "the file name is longer than " +
                               std::to_string(PosixPlatform::kMaxNameLength) + " characters");
    }
    const InputError unreadable = check_named_file(path, shown);
    if (unreadable.status != 0) return unreadable;
    if (!has_directory) std::memcpy(name, "./", 2);
    std::memcpy(name + prefix, path, static_cast<std::size_t>(path_length));
    length = path_length + prefix;
    name[length] = '\0';
  }

  // The file is read through a run of its own on the process's descriptors;
  // nothing is written on them.
  PosixPlatform platform;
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
    open_unit(run, kFileUnit, name, length);
  } catch (const RunFailure& failure) {
    return open_refused(shown, failure);
  }

  LineCount lines;
  for (;;) {
    Real values[3] = {kZero, kZero, kZero};
    int item = 0;
    try {
      begin_free_input(run, kFileUnit);
      for (item = 0; item < 3; ++item) read_real_item(run, values[item]);
    } catch (const RunFailure& failure) {
      if (failure.code == FailureCode::end_of_file && item == 0) break;  // the end of the list
      release();
      return read_refused(shown, failure, item, set.items.size() + 1, lines);
    }
    const long line = lines.of(unit_line(run, kFileUnit));
    try {
      end_free_input(run);
    } catch (const RunFailure& failure) {
      release();
      return read_refused(shown, failure, 2, set.items.size() + 1, lines);
    }
    if (set.items.size() == static_cast<std::size_t>(kMaxMeasurements)) {
      release();
      return refuse_at(shown, line,
                       "more than " + std::to_string(kMaxMeasurements) + " measurements");
    }
    if (values[0] < kZero || values[0] >= kOne) {
      release();
      return refuse_at(shown, line,
                       "the magnitude " + shortest(values[0]) + " of measurement " +
                           std::to_string(set.items.size() + 1) +
                           " is not a reflection coefficient of a passive source (0 <= mag < 1)");
    }
    Measurement& m = set.items.emplace_back();
    m.mag = values[0];
    m.ang = values[1];
    m.Nfdb = values[2];
    m.line = line;
  }
  release();
  const std::size_t count = set.items.size();
  if (count < 4) {
    return refuse(shown, std::to_string(count) + " measurement" + (count == 1 ? "" : "s") +
                             " found; at least four are needed (magnitude, angle, noise figure "
                             "per measurement)");
  }
  return InputError{};
}

}  // namespace nf::report
