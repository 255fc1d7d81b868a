/* The raster image library: the in-memory image record, its error state and
 * pixel conversions, the format coders, and the file interface that reads any
 * supported file into three colour planes and writes them in twelve formats. */
#ifndef WHORLKIT_COMPAT_IMAGE_H
#define WHORLKIT_COMPAT_IMAGE_H

#include <stdint.h>

#include "whorlkit/export.h"

WHORLKIT_BEGIN_DECLS

/* ---- Image record (rows bottom-up, pixels blue-green-red) ---- */

typedef struct ImageRecord {
  uint32_t width;
  uint32_t height;
  uint8_t bits_per_pixel;      /* 1, 4, 8 (palette indices), 16, 24 or 32 */
  unsigned char *pixels;       /* scan_width x height bytes, owned */
  uint16_t palette_count;
  uint8_t palette_entry_size;  /* 3 or 4; 0 for direct colour */
  unsigned char *palette;      /* palette_count x palette_entry_size bytes, owned */
  uint32_t scan_width;         /* bytes per stored row */
  int32_t bitmap_layout;       /* non-zero: rows padded to 4 bytes; > 0: 4-byte palette entries */
  int16_t transparency_index;  /* -1: none */
} ImageRecord;

typedef enum ImageLibError {
  NoError = 0,
  InvalidFormat = 1,
  InvalidBitsPerPixel = 2,
  OutOfMemory = 3,
  InvalidSize = 4,
  InvalidBitmapHandle = 5,
  SystemApiError = 6,
  OpenFailed = 7,
  UnsupportedOption = 8,
  InvalidImagePointer = 9,
  UnsupportedExtension = 10,
  ReadFailed = 11,
  WriteFailed = 12,
  InvalidGeoTiffPointer = 13,
  BackgroundUndefined = 14,
  BackgroundTooSmall = 15,
  CorruptFile = 16
} ImageLibError;

WHORLKIT_API void init_image(ImageRecord *image);
WHORLKIT_API void free_image(ImageRecord *image);
WHORLKIT_API int allocate_image(ImageRecord *image);
WHORLKIT_API int copy_image(ImageRecord *destination, const ImageRecord *source);
WHORLKIT_API int convert_to_rgb(ImageRecord *destination, const ImageRecord *source);
WHORLKIT_API int expand_rgb555(ImageRecord *image);
WHORLKIT_API int pack_indices(ImageRecord *image);
WHORLKIT_API void unpack_1bit_indices(unsigned char *output, const ImageRecord *image);
WHORLKIT_API void unpack_4bit_indices(unsigned char *output, const ImageRecord *image);
/* The last error of the record functions, kept per thread. */
WHORLKIT_API void set_last_error(int code);
WHORLKIT_API int get_last_error(void);
WHORLKIT_API const char *get_error_message(void);
WHORLKIT_API int16_t swap_bytes16(int16_t value);
WHORLKIT_API uint16_t swap_bytes16u(uint16_t value);
WHORLKIT_API uint32_t swap_bytes32(uint32_t value);

/* ---- Format coders working on records (path in, record out) ----
 * Readers take a record made by init_image (or one they filled before),
 * return an ImageLibError code and leave the record empty on failure.
 * The TGA and SGI RGB writers take 24- or 32-bit records (the alpha byte is
 * not written) of at most 65535 x 65535 pixels and replace an existing file
 * only once the new one is complete. */

WHORLKIT_API int read_tga(const char *path, ImageRecord *image);
WHORLKIT_API int write_tga(const char *path, const ImageRecord *image);
WHORLKIT_API int read_sgi_rgb(const char *path, ImageRecord *image);
WHORLKIT_API int write_sgi_rgb(const char *path, const ImageRecord *image);
WHORLKIT_API int read_pcx(const char *path, ImageRecord *image);
WHORLKIT_API int read_psd(const char *path, ImageRecord *image);
WHORLKIT_API int read_iff(const char *path, ImageRecord *image);
WHORLKIT_API int read_cel(const char *path, ImageRecord *image);
WHORLKIT_API int read_animator_cel(const char *path, ImageRecord *image);
WHORLKIT_API int read_flic(const char *path, ImageRecord *image);
WHORLKIT_API int read_gif(const char *path, ImageRecord *image);

/* ---- Format coders working on memory and planar buffers ----
 * Readers: *planes is the reader's result slot (null, or a buffer an earlier
 * call of the same reader stored there); on success it is released and
 * replaced by a malloc'd planar buffer (red, green, blue planes, rows from the
 * top) of 3 x width x height bytes. Return 0, or -1 leaving the slot as it
 * was. format is "jp2" (a JP2 file) or "jpc" (a bare code stream).
 * Writers: hand out a malloc'd file image in *bytes (the caller frees it) and
 * its length. Return 0; -1 for bad arguments or no memory, and -2 when
 * OpenJPEG fails to encode. */

WHORLKIT_API int read_jpeg2000(const unsigned char *bytes, int length, unsigned char **planes,
                               int *width, int *height, const char *format);
WHORLKIT_API int write_jpeg2000(const unsigned char *planes, int width, int height,
                                unsigned char **bytes, int *length, const char *format);
WHORLKIT_API int read_pbm(const unsigned char *bytes, int length, unsigned char **planes, int *width, int *height);
WHORLKIT_API int read_pgm(const unsigned char *bytes, int length, unsigned char **planes, int *width, int *height);
WHORLKIT_API int read_ppm(const unsigned char *bytes, int length, unsigned char **planes, int *width, int *height);
WHORLKIT_API int write_pbm(const unsigned char *planes, int width, int height, unsigned char **bytes, int *length);
WHORLKIT_API int write_pgm(const unsigned char *planes, int width, int height, unsigned char **bytes, int *length);
WHORLKIT_API int write_ppm(const unsigned char *planes, int width, int height, unsigned char **bytes, int *length);

/* ---- File interface ---- */

/* Reads a file chosen by its extension into three planes (red, green, blue,
 * rows from the top). The planes belong to the library until its next read
 * of the same kind. Returns 1 on success (also with a 0 x 0 picture for a
 * record format its reader rejected: get_last_error tells why), 8 when the
 * file name has no extension, a negative status otherwise. */
WHORLKIT_API int read_image_file(const char *path, int *width, int *height, unsigned char **planes);
/* Writes three planes in the format of code 1 to 12 (1 WSQ, 6 SGI RGB, 7 TGA,
 * 8 JP2, 9 JPC, 10 PBM, 11 PGM, 12 PPM; 2-5 write nothing), appending the
 * format's extension when the path has another. Returns 1 on success, 0 for
 * an unknown code, a negative status on failure (an existing file is then
 * left as it was). */
WHORLKIT_API int write_image_file(const char *path, int code, int width, int height,
                                  const unsigned char *planes);
/* The name write_image_file writes for this path and code 1 to 12: the path,
 * with the format's extension appended when the path has another. Stores it
 * with its terminating NUL in target and returns its length; -1 for a bad
 * argument or code, -2 when capacity is too small. */
WHORLKIT_API int image_file_target_path(const char *path, int code, char *target, int capacity);

WHORLKIT_API void set_wsq_bitrate(double bitrate);
WHORLKIT_API double get_wsq_bitrate(void);
WHORLKIT_API void set_wsq_ppi(int ppi);
WHORLKIT_API int get_wsq_ppi(void);
WHORLKIT_API void set_wsq_comment(const char *text);
WHORLKIT_API const char *get_wsq_comment(void);
WHORLKIT_API void set_type8_parameters(int width, int height, int compression);

/* Whole-file helpers. filesize: the size, or -2 (cannot open), -3 (cannot
 * seek), -4 (2 GiB or more). read_raw_from_filesize: 0 and a malloc'd copy of
 * the file (the caller frees it), or -2, -3, -4. write_raw_from_memsize: 0,
 * -2 (cannot create) or -3 (cannot write); writes beside the target and
 * renames, so a failed write leaves an existing file as it was. */
WHORLKIT_API int filesize(const char *path);
WHORLKIT_API int read_raw_from_filesize(const char *path, unsigned char **bytes, int *length);
WHORLKIT_API int write_raw_from_memsize(const char *path, const unsigned char *bytes, int length);

WHORLKIT_END_DECLS

#endif /* WHORLKIT_COMPAT_IMAGE_H */
