// The version, the status texts and the release function of the reentrant
// interface.
#include <cstdlib>

#include "whorlkit/wk.h"

// # takes its argument unexpanded, so a macro name passed here directly would come out as that
// name.
#define WK_TEXT(x) #x
// The extra level expands the arguments before WK_TEXT sees them; 1, 2 and 3 give "1" "." "2" "."
// "3", which the compiler joins into "1.2.3".
#define WK_VERSION_TEXT(major, minor, patch) WK_TEXT(major) "." WK_TEXT(minor) "." WK_TEXT(patch)

extern "C" const char *wk_version(void) {
  return WK_VERSION_TEXT(WHORLKIT_VERSION_MAJOR, WHORLKIT_VERSION_MINOR, WHORLKIT_VERSION_PATCH);
}

// Every path returns a string literal, so the result is never null and must not be passed to
// wk_free.
extern "C" const char *wk_status_message(int status) {
  switch (status) {
    case WK_OK: return "success";
    case WK_ERR_ARGUMENT: return "invalid argument";
    case WK_ERR_NOMEM: return "out of memory";
    case WK_ERR_LIMIT: return "the picture is larger than the pixel limit allows";
    case WK_ERR_TRUNCATED: return "the data end before the picture is complete";
    case WK_ERR_CORRUPT: return "the data are corrupt";
    case WK_ERR_UNSUPPORTED: return "unsupported kind of data";
    case WK_ERR_IO: return "the file cannot be read or written";
    case WK_ERR_BUFFER_TOO_SMALL: return "the buffer is too small";
    case WK_ERR_UNKNOWN_FORMAT: return "unknown file format";
    case WK_ERR_ENCODER: return "the encoder failed";
    case WK_ERR_BUDGET: return "even the lowest bitrate gives a stream over the size asked for";
    case WK_ERR_SIDECAR_MISSING: return "the Type-8 data's .txt sidecar (compression, width, height) is missing";
    case WK_ERR_SIDECAR: return "the Type-8 data's .txt sidecar does not hold a compression of 0 or 1, a width and a height";
    // A plain int can hold any value, and a code without a case above also ends here.
    default: return "unknown status";
  }
}

// Null is allowed and does nothing.
extern "C" void wk_free(void *p) { std::free(p); }
