// A question the long computations ask now and then: stop now? The caller
// answers (the Python module, so that Ctrl-C reaches its user within a
// fraction of a second); a computation asked to stop returns at once with
// its result marked as stopped. No check given: never stop.
#pragma once

namespace nf::report {

struct StopCheck {
  bool (*asked)(void* context) = nullptr;  // true: stop
  void* context = nullptr;
};

// Asks check every `every` calls of due(); once asked to stop, stays
// stopped. Each call of due() is a small step of work (a trial of an
// exchange, one point of a pattern), so the question comes every few
// hundred microseconds at most.
struct StopPoll {
  const StopCheck* check = nullptr;
  unsigned every = 256;
  unsigned count = 0;
  bool stopped = false;

  bool due() {
    if (stopped) return true;
    if (check == nullptr || check->asked == nullptr) return false;
    if (++count < every) return false;
    count = 0;
    stopped = check->asked(check->context);
    return stopped;
  }
};

}  // namespace nf::report
