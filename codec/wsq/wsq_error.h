// Failure lines of the WSQ codec: every failure writes one fixed line that
// names the failing function to the standard error stream.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace whorlkit::wsq {

// Prints the formatted line to stderr and returns `status`, so that a failure
// reads `return fail(-39, "ERROR : getc_byte : premature End Of Buffer\n");`.
[[gnu::format(printf, 2, 3)]] inline int fail(int status, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  return status;
}

}  // namespace whorlkit::wsq
