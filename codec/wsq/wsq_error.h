// Failure lines of the WSQ codec. Each failure names the failing function in
// one fixed line; the old entry points print it to the standard error stream,
// the reentrant interface prints nothing. The choice belongs to the calling
// thread, so concurrent calls of either kind never see each other's.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace whorlkit::wsq {

struct FailureState {
  bool print = false;          // write failure lines to stderr
  bool out_of_memory = false;  // the last failure was an allocation
};

inline FailureState &failure_state() {
  static thread_local FailureState state;
  return state;
}

// Within its scope, failures on this thread print their lines (the old
// entry points' behaviour), or with `print` false print none.
class PrintFailureLines {
 public:
  explicit PrintFailureLines(bool print = true) : saved_(failure_state().print) { failure_state().print = print; }
  ~PrintFailureLines() { failure_state().print = saved_; }
  PrintFailureLines(const PrintFailureLines &) = delete;
  PrintFailureLines &operator=(const PrintFailureLines &) = delete;

 private:
  bool saved_;
};

// Prints a line to stderr when this thread's entry point asked for lines.
[[gnu::format(printf, 1, 2)]] inline void failure_line(const char *format, ...) {
  if (!failure_state().print) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

inline int record_failure(bool out_of_memory, int status, const char *format, va_list args) {
  failure_state().out_of_memory = out_of_memory;
  if (failure_state().print) std::vfprintf(stderr, format, args);
  return status;
}

// Records and reports a failure and returns `status`, so that a failure
// reads `return fail(kStreamEndsInByte, "ERROR : getc_byte : premature End Of Buffer\n");`
// (the statuses are named in wsq_status.h).
[[gnu::format(printf, 2, 3)]] inline int fail(int status, const char *format, ...) {
  va_list args;
  va_start(args, format);
  record_failure(false, status, format, args);
  va_end(args);
  return status;
}

// The same for a failed allocation (status numbers alone do not tell).
[[gnu::format(printf, 2, 3)]] inline int fail_out_of_memory(int status, const char *format, ...) {
  va_list args;
  va_start(args, format);
  record_failure(true, status, format, args);
  va_end(args);
  return status;
}

}  // namespace whorlkit::wsq
