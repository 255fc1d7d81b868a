// The one place where the status codes of the library's older coders become
// wk_status values.
#pragma once

namespace whorlkit::image {

// An ImageLibError code of the record coders (or kPixelLimitExceeded of
// their readers) as a wk_status.
int wk_status_of_image_error(int code);
// A FaxStatus of the facsimile coder and the sidecar functions as a wk_status.
int wk_status_of_fax_status(int status);

}  // namespace whorlkit::image
