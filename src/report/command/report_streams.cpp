// Writing standard output and the messages of noisefit-report
// (report_streams.h).
#include "report/command/report_streams.h"

#include <cerrno>
#include <cstring>

#include "platform/posix_platform.h"
#include "report/vocabulary/names.h"

namespace nf::report {
namespace {

// With a string set, the bytes are appended, fd is ignored and errno is left alone.
bool write_all(int fd, std::string* text, const std::string& bytes) {
  if (text != nullptr) {
    *text += bytes;
    return true;
  }
  // The full qualification is needed: a plain write_all would find this function instead.
  const ::nf::WriteAllResult result = ::nf::write_all(fd, bytes.data(), bytes.size());
  // Carries the error to where standard_output_written reads it through strerror, so nothing that
  // may change errno should come between.
  errno = result.error;
  return result.written == bytes.size();
}

}  // namespace

bool write_out(const ReportStreams& streams, const std::string& bytes) {
  return write_all(streams.out, streams.out_text, bytes);
}

InputError standard_output_written(const ReportStreams& streams, const std::string& text) {
  if (write_out(streams, text)) return InputError{};
  return refused(std::string("standard output: write failed (") + std::strerror(errno) + ")");
}

// A failed write of the message is ignored on purpose of the status: the exit code is returned
// either way.
int fail(const ReportStreams& streams, ExitStatus status, const std::string& message) {
  (void)write_all(streams.err, streams.err_text,
                  "noisefit-report: " + shown_in_message(message) + "\n");
  return exit_code(status);
}

int fail(const ReportStreams& streams, const InputError& error) {
  return fail(streams, error.status, error.message);
}

}  // namespace nf::report
