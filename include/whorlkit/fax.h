/* Group 4 facsimile coding and ANSI/NIST Type-8 signature image conversion. */
#ifndef WHORLKIT_FAX_H
#define WHORLKIT_FAX_H

#include "whorlkit/export.h"

WHORLKIT_BEGIN_DECLS

/* Packed bilevel rows start on a byte boundary: (width + 7) / 8 bytes a row.
 * Both return 0 on success and a negative status otherwise. */
WHORLKIT_API int grp4_compress(const unsigned char *input, int input_length, int width, int height,
                               unsigned char *output, int output_capacity, int *compressed_length);
WHORLKIT_API int grp4_decompress(const unsigned char *input, int input_length, int width, int height,
                                 unsigned char *output, int *decoded_length);

/* Type-8 data to an 8-bit gray raster of width x height (owned by the library
 * until its next call of the same kind), or null. */
WHORLKIT_API unsigned char *type8_raw_to_image(const unsigned char *data, int length, int width, int height);
WHORLKIT_API unsigned char *type8_g4_to_image(const unsigned char *data, int length, int width, int height);
/* An 8-bit gray raster to Type-8 data (owned by the library until its next
 * call of the same kind). */
WHORLKIT_API int image_to_type8_raw(const unsigned char *raster, int width, int height,
                                    unsigned char **result, int *length);
WHORLKIT_API int image_to_type8_g4(const unsigned char *raster, int width, int height,
                                   unsigned char **result, int *length);

WHORLKIT_END_DECLS

#endif /* WHORLKIT_FAX_H */
