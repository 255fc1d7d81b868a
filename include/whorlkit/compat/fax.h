/* Group 4 facsimile coding and ANSI/NIST Type-8 signature image conversion. */
#ifndef WHORLKIT_COMPAT_FAX_H
#define WHORLKIT_COMPAT_FAX_H

#include "whorlkit/export.h"

WHORLKIT_BEGIN_DECLS

/* Status values of the facsimile coder and the sidecar functions. */
typedef enum FaxStatus {
  FAX_OK = 0,
  FAX_BAD_ARGUMENT = -1,          /* missing buffer, size below 1 or too large, input shorter than the raster */
  FAX_OUTPUT_TOO_SMALL = -2,      /* the output buffer cannot hold the result */
  FAX_OUT_OF_MEMORY = -3,
  FAX_TRUNCATED_STREAM = -4,      /* the code stream ends before its end code */
  FAX_INVALID_CODE = -5,          /* bits that form no run-length code */
  FAX_BAD_POSITION = -6,          /* a mode code moving backwards or past the line, or a run crossing its end */
  FAX_EARLY_END = -7,             /* the end code comes before the last line is complete */
  FAX_TOO_MANY_LINES = -8,        /* the stream holds more lines than the height */
  FAX_SIDECAR_UNREADABLE = -9,    /* the sidecar file cannot be opened or read */
  FAX_SIDECAR_NOT_A_NUMBER = -10, /* a sidecar value is missing or not a decimal integer */
  FAX_SIDECAR_BAD_COMPRESSION = -11, /* the sidecar's compression is neither 0 nor 1 */
  FAX_SIDECAR_UNWRITABLE = -12    /* the sidecar file cannot be written */
} FaxStatus;

/* A short English text for a FaxStatus value (never null). */
WHORLKIT_API const char *fax_status_message(int status);

/* ---- Group 4 (ITU-T T.6) coding of packed bilevel rasters ----
 * Packed rows start on a byte boundary: (width + 7) / 8 bytes a row, the
 * first pixel in the most significant bit, 1 = black. Pad bits after the
 * last pixel of a row are ignored on input and written as 0. Width from 1 to
 * 2^30, height from 1. */

/* Compresses height rows (input_length must cover them) into output, never
 * writing past output_capacity. Returns FAX_OK and the byte count, or a
 * negative status (compressed_length 0). */
WHORLKIT_API int grp4_compress(const unsigned char *input, int input_length, int width, int height,
                               unsigned char *output, int output_capacity, int *compressed_length);
/* An output capacity that no raster of this size exceeds, or
 * FAX_BAD_ARGUMENT when the size is below 1 or the bound exceeds INT_MAX. */
WHORLKIT_API int grp4_compress_bound(int width, int height);
/* Decodes a code stream (input may be null when input_length is 0) into
 * output, which must hold (width + 7) / 8 x height bytes; decoded_length is
 * set to that size, which must not exceed INT_MAX. Returns FAX_OK, or a negative
 * status for a damaged stream: every row decoded before the damage is kept,
 * the row in progress up to its last decoded pixel, and the rows the stream
 * never reached keep the buffer's previous content. */
WHORLKIT_API int grp4_decompress(const unsigned char *input, int input_length, int width, int height,
                                 unsigned char *output, int *decoded_length);

/* ---- Type-8 signature data ----
 * Compression code 0: uncompressed, one bit per pixel, 1 = white.
 * Compression code 1: the Group 4 stream of the packed raster, 1 = black.
 * Both forms use rows of (width + 7) / 8 bytes. Gray rasters are width x
 * height bytes, rows from the top, 0 = black and 255 = white; encoding takes
 * a value above 128 as white. Width x height must not exceed INT_MAX. */

/* Type-8 data to an 8-bit gray raster of width x height (owned by the library
 * until its next call of either decoding conversion), or null for bad
 * arguments or no memory. Uncompressed data shorter than the image leaves the
 * missing pixels black; a damaged or short Group 4 stream keeps what it
 * decoded and leaves the rows it did not reach white. */
WHORLKIT_API unsigned char *type8_raw_to_image(const unsigned char *data, int length, int width, int height);
WHORLKIT_API unsigned char *type8_g4_to_image(const unsigned char *data, int length, int width, int height);
/* An 8-bit gray raster to Type-8 data. The bytes are owned by the library
 * until its next call of the same function (one buffer per function); the
 * incoming value of *result is not used. Returns 1, or 0 (result null,
 * length 0) for bad arguments or no memory. */
WHORLKIT_API int image_to_type8_raw(const unsigned char *raster, int width, int height,
                                    unsigned char **result, int *length);
WHORLKIT_API int image_to_type8_g4(const unsigned char *raster, int width, int height,
                                   unsigned char **result, int *length);

/* ---- The ".txt" sidecar of a Type-8 ".bin" file ----
 * Three lines, each a decimal integer: the compression code (0 or 1), the
 * width and the height. Width and height are passed on as read; callers
 * check their range. */

/* The sidecar path for a data file: the extension of the file name (its last
 * '.' and what follows) replaced by ".txt", or ".txt" appended when the name
 * has no '.'. Writes at most capacity bytes including the terminating zero;
 * returns the path's length or a negative status. */
WHORLKIT_API int type8_sidecar_path(const char *data_path, char *sidecar_path, int capacity);
/* Reads the three values from sidecar text: each after optional blanks and
 * line breaks, an optionally signed decimal integer ending at a blank, a line
 * break or the end of the text; the rest of its line is ignored. Returns
 * FAX_OK, FAX_SIDECAR_NOT_A_NUMBER or FAX_SIDECAR_BAD_COMPRESSION; the outputs
 * are set only on success. */
WHORLKIT_API int type8_parse_sidecar(const char *text, int length, int *compression, int *width, int *height);
/* Reads and parses a sidecar file; FAX_SIDECAR_UNREADABLE when it cannot be
 * read or is implausibly large. */
WHORLKIT_API int type8_read_sidecar(const char *sidecar_path, int *compression, int *width, int *height);
/* Writes a sidecar file through a temporary file beside it, so that a
 * failure leaves an existing sidecar untouched. Compression must be 0 or 1,
 * width and height at least 1. */
WHORLKIT_API int type8_write_sidecar(const char *sidecar_path, int compression, int width, int height);

WHORLKIT_END_DECLS

#endif /* WHORLKIT_COMPAT_FAX_H */
