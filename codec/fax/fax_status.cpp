// Texts for the status values of the facsimile coder and the sidecar functions.
#include "whorlkit/compat/fax.h"

// The texts are string literals: they stay valid for the whole run, and the caller must neither
// free nor change them. No state is kept, so the call does not depend on an earlier failure.
extern "C" const char *fax_status_message(int status) {
  switch (status) {
    case FAX_OK: return "no error";
    case FAX_BAD_ARGUMENT: return "invalid argument";
    case FAX_OUTPUT_TOO_SMALL: return "output buffer too small";
    case FAX_OUT_OF_MEMORY: return "out of memory";
    case FAX_TRUNCATED_STREAM: return "Group 4 data ends before its end code";
    case FAX_INVALID_CODE: return "Group 4 data holds an invalid run-length code";
    case FAX_BAD_POSITION: return "Group 4 data codes a position outside the line";
    case FAX_EARLY_END: return "Group 4 data ends before the last line";
    case FAX_TOO_MANY_LINES: return "Group 4 data holds more lines than the image height";
    case FAX_SIDECAR_UNREADABLE: return "the sidecar file cannot be read";
    case FAX_SIDECAR_NOT_A_NUMBER: return "a value in the sidecar file is not a whole number";
    case FAX_SIDECAR_BAD_COMPRESSION: return "the sidecar file's compression is neither 0 nor 1";
    case FAX_SIDECAR_UNWRITABLE: return "the sidecar file cannot be written";
    // A value outside the list, such as a positive path length from type8_sidecar_path, still gets
    // a text, so the result is never null.
    default: return "unknown status";
  }
}
