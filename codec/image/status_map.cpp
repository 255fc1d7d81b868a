/*
 * Translates the integer codes of the image record coders and of the fax coder into wk_status
 * values by two independent switches. Neither keeps state, and several source codes may share one
 * result, so the translation cannot be reversed. A code without a case counts as corrupt data, so
 * a new code needs a case here if it means anything else.
 */
#include "image/status_map.h"

#include "image/reader_support.h"
#include "whorlkit/compat/fax.h"
#include "whorlkit/compat/image.h"
#include "whorlkit/wk.h"

namespace whorlkit::image {

int wk_status_of_image_error(int code) {
  switch (code) {
    case NoError:
      return WK_OK;
    // Not an ImageLibError value, which is why the switch works on a plain int.
    case kPixelLimitExceeded:
      return WK_ERR_LIMIT;
    case OutOfMemory:
      return WK_ERR_NOMEM;
    case ReadFailed:  // the readers' code for data that end too soon
      return WK_ERR_TRUNCATED;
    case InvalidFormat:
    case InvalidSize:
    case CorruptFile:
      return WK_ERR_CORRUPT;
    case InvalidBitsPerPixel:
    case UnsupportedOption:
    case InvalidGeoTiffPointer:
    case BackgroundUndefined:
    case BackgroundTooSmall:
      return WK_ERR_UNSUPPORTED;
    case InvalidBitmapHandle:
    case InvalidImagePointer:
      return WK_ERR_ARGUMENT;
    case SystemApiError:
    // read_through_record turns OpenFailed into WK_ERR_CORRUPT before calling here, so its readers
    // do not reach this case.
    case OpenFailed:
    case WriteFailed:
      return WK_ERR_IO;
    case UnsupportedExtension:
      return WK_ERR_UNKNOWN_FORMAT;
    default:
      return WK_ERR_CORRUPT;
  }
}

int wk_status_of_fax_status(int status) {
  switch (status) {
    case FAX_OK:
      return WK_OK;
    case FAX_BAD_ARGUMENT:
      return WK_ERR_ARGUMENT;
    case FAX_OUTPUT_TOO_SMALL:
      return WK_ERR_BUFFER_TOO_SMALL;
    case FAX_OUT_OF_MEMORY:
      return WK_ERR_NOMEM;
    case FAX_TRUNCATED_STREAM:
    case FAX_EARLY_END:
      return WK_ERR_TRUNCATED;
    case FAX_SIDECAR_UNREADABLE:
    case FAX_SIDECAR_UNWRITABLE:
      return WK_ERR_IO;
    default:  // codes that break the coding rules, or a sidecar that makes no sense
      return WK_ERR_CORRUPT;
  }
}

}  // namespace whorlkit::image
