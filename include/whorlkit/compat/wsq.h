/* WSQ encoding and decoding, entirely in memory. */
#ifndef WHORLKIT_COMPAT_WSQ_H
#define WHORLKIT_COMPAT_WSQ_H

#include "whorlkit/export.h"

WHORLKIT_BEGIN_DECLS

/* Smallest and largest image side the WSQ filter bank handles. */
#define WSQ_MIN_SIDE 65
#define WSQ_MAX_SIDE 32767

/* Decodes a whole WSQ stream. On success returns 0 and hands out a raster of
 * width x height bytes (rows from the top); depth is 8, lossy 1, ppi the
 * NISTCOM resolution or -1. Returns a negative status otherwise, handing out
 * nothing. */
WHORLKIT_API int wsq_decode_mem(unsigned char **pixels, int *width, int *height, int *depth,
                                int *ppi, int *lossy, int *encoder, int *software,
                                const unsigned char *data, int length);

/* Decodes like wsq_decode_mem, records the encoder and implementation numbers
 * library-wide and replaces *comment (which must be null or a text from an
 * earlier call) by the last comment before the first block. Returns 1 on
 * success, a negative status otherwise. */
WHORLKIT_API int wsq_decode_stream(const unsigned char *data, int length, unsigned char **pixels,
                                   int *width, int *height, int *ppi, char **comment);

/* Encodes a gray raster at the given bitrate. The comment may be null, a
 * NISTCOM text to merge, or a plain text written as its own COM segment.
 * Returns 0 and hands out the stream, or a negative status. */
WHORLKIT_API int wsq_encode_1(unsigned char **output, int *output_length, const unsigned char *raster,
                              int width, int height, int depth, float bitrate, int ppi,
                              const char *comment);

/* wsq_encode_1 with depth 8 and the bitrate in single precision; returns 1 on
 * success, a negative status otherwise. */
WHORLKIT_API int wsq_encode_stream(const unsigned char *raster, int width, int height, int ppi,
                                   const char *comment, unsigned char **output, double bitrate,
                                   int *output_length);

/* The software implementation number of the frame header of the last WSQ
 * stream read (0 before any). */
WHORLKIT_API int get_wsq_implementation_number(void);

/* The implementation number this build writes into WSQ frame headers. */
WHORLKIT_API int wsq_build_implementation_number(void);

WHORLKIT_END_DECLS

#endif /* WHORLKIT_COMPAT_WSQ_H */
