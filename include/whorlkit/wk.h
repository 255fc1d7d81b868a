/*
 * Whorlkit's reentrant interface.
 *
 * No global state and nothing printed: every call works only on what it is
 * given, so any number of threads may use the library at once. Every failure
 * is one wk_status value, each meaning one thing, with an English text from
 * wk_status_message. Sizes are checked against the caller's limits before
 * anything large is allocated. Pixels go into buffers the caller owns, sized
 * by a query; the few buffers the library hands out (encoded streams, images
 * read from files) are released with wk_free or wk_image_free.
 */
#ifndef WHORLKIT_WK_H
#define WHORLKIT_WK_H

#include <stddef.h>
#include <stdint.h>

#include "whorlkit/export.h"

WHORLKIT_BEGIN_DECLS

/* The version of these headers; wk_version gives the library's own, which
 * a program linked to a newer shared library may see differ. */
#define WHORLKIT_VERSION_MAJOR 0
#define WHORLKIT_VERSION_MINOR 1
#define WHORLKIT_VERSION_PATCH 0

/* "MAJOR.MINOR.PATCH" of the library running. */
WHORLKIT_API const char *wk_version(void);

typedef enum wk_status {
  WK_OK = 0,
  WK_ERR_ARGUMENT = -1,          /* a null pointer, a size or option out of range */
  WK_ERR_NOMEM = -2,             /* an allocation failed */
  WK_ERR_LIMIT = -3,             /* the picture exceeds the caller's pixel limit */
  WK_ERR_TRUNCATED = -4,         /* the data end before the picture is complete */
  WK_ERR_CORRUPT = -5,           /* the data break the format's rules */
  WK_ERR_UNSUPPORTED = -6,       /* valid data of a kind this library does not handle */
  WK_ERR_IO = -7,                /* a file cannot be opened, read, written or renamed */
  WK_ERR_BUFFER_TOO_SMALL = -8,  /* the caller's buffer or stride is too small */
  WK_ERR_UNKNOWN_FORMAT = -9,    /* no format of the registry takes this name or content */
  WK_ERR_ENCODER = -10,          /* an encoder failed for a reason of its own */
  WK_ERR_BUDGET = -11,           /* even the lowest bitrate gives a stream over the size asked for */
  WK_ERR_SIDECAR_MISSING = -12,  /* Type-8 data without the ".txt" sidecar that gives their size */
  WK_ERR_SIDECAR = -13           /* the sidecar does not hold a compression of 0 or 1, a width and a height */
} wk_status;

/* A short English text for a status (never null; unknown values get a text
 * of their own). */
WHORLKIT_API const char *wk_status_message(int status);

/* The largest picture a call may decode or allocate. 0, or a null pointer
 * for the struct, means WK_DEFAULT_MAX_PIXELS; callers may raise it up to
 * the format's own limit (a WSQ side is at most 32767). */
#define WK_DEFAULT_MAX_PIXELS (UINT64_C(1) << 28)
typedef struct wk_limits {
  uint64_t max_pixels;
} wk_limits;

/* Releases a buffer handed out by this interface (null is ignored). */
WHORLKIT_API void wk_free(void *p);

/* ---- Files ---- */

/* The largest file wk_read_file_bytes reads when the caller names no limit. */
#define WK_DEFAULT_MAX_FILE_BYTES (UINT64_C(1) << 30)

/* Reads a whole regular file into a buffer released with wk_free. The size
 * is checked against max_bytes (0: WK_DEFAULT_MAX_FILE_BYTES) before
 * anything is read or allocated (WK_ERR_LIMIT); a folder, a FIFO, a device
 * or a file that cannot be opened gives WK_ERR_IO without waiting on it. */
WHORLKIT_API int wk_read_file_bytes(const char *path, uint64_t max_bytes, uint8_t **data, size_t *size);

/* Writes bytes to `path` through a temporary file beside it, flushed to the
 * disk and renamed over the target only when complete, so that a failure
 * never destroys an existing file. */
WHORLKIT_API int wk_write_file_bytes(const char *path, const uint8_t *data, size_t size);

/* ---- WSQ ---- */

typedef struct wk_wsq_header {
  int width, height;
  int ppi;      /* the NISTCOM resolution before the first block; -1 when none */
  int encoder;  /* the frame header's encoder number */
  int software; /* the frame header's software implementation number */
} wk_wsq_header;

/* Reads the frame header and the NISTCOM resolution without decoding. */
WHORLKIT_API int wk_wsq_read_header(const uint8_t *data, size_t size, wk_wsq_header *header);

/* Decodes into the caller's buffer: rows from the top, `stride` bytes apart;
 * the bytes between rows are left untouched. The buffer must hold
 * stride x (height - 1) + width bytes (WK_ERR_BUFFER_TOO_SMALL otherwise, as
 * for a stride below the width). A stream that ends before its picture is
 * complete is refused with WK_ERR_TRUNCATED before any full-size buffer is
 * made or the caller's buffer is touched. `header` may be null. */
WHORLKIT_API int wk_wsq_decode(const uint8_t *data, size_t size, const wk_limits *limits, uint8_t *pixels,
                               size_t pixels_size, size_t stride, wk_wsq_header *header);

typedef struct wk_wsq_decode_options {
  wk_limits limits;
  /* Non-zero: a stream that ends early (cut short, or an end-of-image marker
   * before the last coefficient) decodes with the missing coefficients as 0,
   * and *truncated is set to 1. Zero: such a stream gives WK_ERR_TRUNCATED. */
  int allow_truncated;
  /* Threads a decode may use: 0 or 1 the calling thread only. The output is
   * the same to the bit whatever the number. Pictures under 512 x 512
   * samples use the calling thread only, and no decode uses more than 16. */
  int threads;
} wk_wsq_decode_options;

/* wk_wsq_decode with options (null: the defaults). `truncated` may be null. */
WHORLKIT_API int wk_wsq_decode_ex(const uint8_t *data, size_t size, const wk_wsq_decode_options *options,
                                  uint8_t *pixels, size_t pixels_size, size_t stride, wk_wsq_header *header,
                                  int *truncated);

/* The picture at a reduced size: `level` 1 to WK_WSQ_MAX_REDUCTION gives
 * the low band of that level of the wavelet tree, 1 / 2^level of the
 * picture a side (each level (n + 1) / 2 of the one before), mapped to
 * pixels as the full decode maps its own; level 0 is the full picture.
 * Only the coefficients that band is built from are decoded, the rest of the
 * stream is skipped unread (its tables still read), so a reduced decode takes
 * a fraction of the time and memory of a full one. wk_wsq_reduced_size gives
 * the size of a width x height picture at a level (WK_ERR_ARGUMENT for a
 * size or level out of range). */
#define WK_WSQ_MAX_REDUCTION 5
WHORLKIT_API int wk_wsq_reduced_size(int width, int height, int level, int *reduced_width, int *reduced_height);

/* Decodes at `level` into the caller's buffer, as wk_wsq_decode_ex does at
 * full size: the buffer, the stride and options->limits apply to the reduced
 * picture (the stream's declared size must still be a valid WSQ size), and
 * `header` (may be null) receives the stream's full-size header. A stream
 * cut short, or whose end-of-image marker comes before the last coefficient
 * the level needs, is truncated as wk_wsq_decode_ex treats it (refused, or
 * decoded with *truncated set when options->allow_truncated); damage inside
 * the entropy-coded data of the subbands the level does not need is not
 * seen, as they are not decoded. options->threads is used at level 0 only. */
WHORLKIT_API int wk_wsq_decode_reduced(const uint8_t *data, size_t size, const wk_wsq_decode_options *options,
                                       int level, uint8_t *pixels, size_t pixels_size, size_t stride,
                                       wk_wsq_header *header, int *truncated);

/* What a WSQ write uses when the caller gives no value. */
#define WK_WSQ_DEFAULT_BITRATE 0.75
#define WK_WSQ_DEFAULT_PPI 500

typedef struct wk_wsq_options {
  double bitrate;      /* bits per pixel; 0 means WK_WSQ_DEFAULT_BITRATE */
  int ppi;             /* written into the NISTCOM comment; 0 means WK_WSQ_DEFAULT_PPI, -1 none known */
  const char *comment; /* null, a NISTCOM text to merge, or a plain text of its own */
} wk_wsq_options;

/* The software implementation number this build writes into the frame
 * header of every WSQ stream it encodes. */
WHORLKIT_API int wk_wsq_implementation_number(void);

/* Encodes a gray picture (rows `stride` bytes apart); options may be null
 * for the defaults. The stream is the same to the bit as wsq_encode_stream
 * makes for the same pixels and settings; release it with wk_free. */
WHORLKIT_API int wk_wsq_encode(const uint8_t *pixels, int width, int height, size_t stride,
                               const wk_wsq_options *options, uint8_t **stream, size_t *size);

/* wk_wsq_encode on up to `threads` threads (0 or 1: the calling thread only;
 * as for decoding, small pictures use one and no encode more than 16). The
 * stream is the same to the bit whatever the number. */
WHORLKIT_API int wk_wsq_encode_ex(const uint8_t *pixels, int width, int height, size_t stride,
                                  const wk_wsq_options *options, int threads, uint8_t **stream, size_t *size);

/* Encodes at the bitrate whose stream is the largest not exceeding
 * `max_bytes` (options->bitrate is not used): a search of a handful of
 * encodes over bitrates 0.05 to 8 in steps of 0.0001, stopping once a stream
 * within 1 % under the budget is found. *bitrate_used is the bitrate chosen;
 * wk_wsq_encode at that bitrate makes the same stream to the bit. A budget
 * that even bitrate 0.05 exceeds gives WK_ERR_BUDGET. */
WHORLKIT_API int wk_wsq_encode_to_size(const uint8_t *pixels, int width, int height, size_t stride,
                                       const wk_wsq_options *options, size_t max_bytes, uint8_t **stream,
                                       size_t *size, double *bitrate_used);

/* The comment segments of a stream, in stream order (those after the first
 * block included). wk_wsq_comment_count counts them; wk_wsq_comment copies
 * the text of one, zero-terminated, into the caller's buffer: *length (may be
 * null) is set to the text's length without the zero, and a capacity below
 * length + 1 gives WK_ERR_BUFFER_TOO_SMALL with nothing copied, so a first
 * call with capacity 0 asks for the size. */
WHORLKIT_API int wk_wsq_comment_count(const uint8_t *data, size_t size, int *count);
WHORLKIT_API int wk_wsq_comment(const uint8_t *data, size_t size, int index, char *text, size_t capacity,
                                size_t *length);

/* ---- The structure of a WSQ stream ----
 * wk_wsq_describe reads a stream's segments and tables (not its pixels)
 * into a description released with wk_wsq_description_free. Every pointer
 * an accessor returns belongs to the description and stays valid until it
 * is released; an index out of range gives a null pointer. */

typedef struct wk_wsq_description wk_wsq_description;

/* The frame header. */
typedef struct wk_wsq_frame {
  int width, height;
  int black, white; /* the darkest and lightest sample of the picture */
  double mean_shift; /* M: added to every sample after the inverse transform */
  double scale;      /* R: every sample is divided by it before the transform */
  int encoder;       /* the encoder number */
  int software;      /* the software implementation number */
} wk_wsq_frame;

/* One segment, in stream order. */
typedef struct wk_wsq_segment {
  unsigned marker;    /* 0xFFA0 (SOI) to 0xFFA8 (COM) */
  const char *name;   /* "SOI", "EOI", "SOF", "SOB", "DTT", "DQT", "DHT", "COM" */
  size_t offset;      /* of the marker */
  int length;         /* the segment's length field; 0 for SOI and EOI */
  size_t data_length; /* SOB: the entropy-coded bytes after the block header; 0 otherwise */
  int huffman_table;  /* SOB: the table the block is coded with; -1 otherwise */
} wk_wsq_segment;

/* A Huffman table as defined, in id order. */
typedef struct wk_wsq_huffman_table {
  int id;
  int codes;   /* values coded */
  int longest; /* the longest code's length in bits */
} wk_wsq_huffman_table;

/* The quantisation table has WK_WSQ_SUBBANDS entries, of which the first
 * WK_WSQ_CODED_SUBBANDS are subbands of the transformed picture. */
#define WK_WSQ_SUBBANDS 64
#define WK_WSQ_CODED_SUBBANDS 60

/* A subband: its bin widths (0: not coded) and, for the coded ones, where it
 * lies in the transformed picture, which has the picture's size (0 for the
 * others). */
typedef struct wk_wsq_subband {
  double bin_width;      /* Q */
  double zero_bin_width; /* Z */
  int x, y, width, height;
} wk_wsq_subband;

/* WK_ERR_TRUNCATED when the stream ends before its end-of-image marker,
 * WK_ERR_CORRUPT when a segment breaks the format's rules. *description is
 * null on failure. */
WHORLKIT_API int wk_wsq_describe(const uint8_t *data, size_t size, wk_wsq_description **description);
WHORLKIT_API void wk_wsq_description_free(wk_wsq_description *description);

WHORLKIT_API const wk_wsq_frame *wk_wsq_description_frame(const wk_wsq_description *description);
/* The NISTCOM resolution before the first block; -1 when none. */
WHORLKIT_API int wk_wsq_description_ppi(const wk_wsq_description *description);
WHORLKIT_API double wk_wsq_description_bin_center(const wk_wsq_description *description);
/* index 0 .. WK_WSQ_SUBBANDS - 1 */
WHORLKIT_API const wk_wsq_subband *wk_wsq_description_subband(const wk_wsq_description *description, int index);
/* The transform table's synthesis filters (high_pass 0: low-pass), *taps
 * coefficients; null and 0 taps when the stream defines none. */
WHORLKIT_API const double *wk_wsq_description_filter(const wk_wsq_description *description, int high_pass,
                                                     int *taps);

WHORLKIT_API int wk_wsq_description_huffman_table_count(const wk_wsq_description *description);
WHORLKIT_API const wk_wsq_huffman_table *wk_wsq_description_huffman_table(const wk_wsq_description *description,
                                                                         int index);

WHORLKIT_API int wk_wsq_description_segment_count(const wk_wsq_description *description);
WHORLKIT_API const wk_wsq_segment *wk_wsq_description_segment(const wk_wsq_description *description, int index);

/* The comments, in stream order, as wk_wsq_comment gives them. */
WHORLKIT_API int wk_wsq_description_comment_count(const wk_wsq_description *description);
WHORLKIT_API const char *wk_wsq_description_comment(const wk_wsq_description *description, int index);
/* A NISTCOM comment's fields ("NAME value" lines, the first "NIST_COM"
 * with the field count): their number, 0 for a comment that is not a
 * NISTCOM text. wk_wsq_description_comment_field gives one field's name and
 * value (null for a name without one); WK_ERR_ARGUMENT for an index out of
 * range. */
WHORLKIT_API int wk_wsq_description_comment_field_count(const wk_wsq_description *description, int comment);
WHORLKIT_API int wk_wsq_description_comment_field(const wk_wsq_description *description, int comment, int field,
                                                  const char **name, const char **value);

/* ---- Images of every format ---- */

/* A picture: `channels` 1 (gray) or 3 (red, green, blue interleaved), rows
 * from the top `stride` bytes apart. Images filled by the read functions
 * own their pixels and comment: release them with wk_image_free. */
typedef struct wk_image {
  int width, height;
  int channels;
  size_t stride;
  uint8_t *pixels;
  int ppi;       /* resolution the file states; -1 when none */
  char *comment; /* text the file carries; null when none */
} wk_image;

WHORLKIT_API void wk_image_free(wk_image *image);

/* A gray copy of a picture of either kind into `gray` (overwritten: release
 * a picture it held first; release the copy with wk_image_free): colour
 * pixels become the mean of their three samples, remainder dropped, as the
 * WSQ and Type-8 writers take them. The ppi and comment are copied too. */
WHORLKIT_API int wk_image_to_gray(const wk_image *image, wk_image *gray);

/* The format registry: one entry per format. Extensions are lower case,
 * without dots, separated by ';' ("jpg;jpeg"). */
enum {
  WK_FORMAT_READ = 1 << 0,           /* the library reads it */
  WK_FORMAT_WRITE = 1 << 1,          /* the library writes it */
  WK_FORMAT_OPTION_BITRATE = 1 << 2, /* the writer takes wk_write_options.bitrate */
  WK_FORMAT_OPTION_PPI = 1 << 3,     /* ... .ppi */
  WK_FORMAT_OPTION_COMMENT = 1 << 4, /* ... .comment */
  WK_FORMAT_OPTION_TYPE8 = 1 << 5,   /* reading needs wk_read_options.type8_*, writing takes type8_compression */
  WK_FORMAT_COLOUR = 1 << 6          /* the writer keeps colour (otherwise it writes gray or bilevel) */
};

typedef struct wk_format {
  const char *name;        /* short upper-case name: "WSQ", "JP2", "SGI RGB" */
  const char *description; /* "Wavelet Scalar Quantization" */
  const char *extensions;  /* "wsq" */
  unsigned flags;          /* WK_FORMAT_* */
  int file_code;           /* the format's code in the older file interface (whorlkit/compat.h's
                              write_image_file, 1 to 12); 0 when it has none */
  /* The format's place in an application's list of save formats (1 the
   * first); 0 when it is not offered there. */
  int save_order;
  /* The name platform image libraries (Qt's image plugins, for one) give the
   * format, for applications that read and write it through them rather than
   * through this library: "jpeg", "tiff", "ppm" (every anymap); null when
   * this library is the one to use. */
  const char *platform_name;
  /* What this library's support of the format is limited to, for lists of
   * supported formats ("8 bits"); null when nothing. */
  const char *note;
} wk_format;

WHORLKIT_API int wk_format_count(void);
/* The entry at index 0 .. count - 1, or null. */
WHORLKIT_API const wk_format *wk_format_at(int index);
/* The entry with this name (any letter case), or null. */
WHORLKIT_API const wk_format *wk_format_by_name(const char *name);
/* The entry owning the extension of a file name's last '.' (or a bare
 * extension with or without its dot), in any letter case; null when none. */
WHORLKIT_API const wk_format *wk_format_by_extension(const char *path_or_extension);
/* The first readable entry whose content check accepts these first bytes
 * (18 or more are enough for every format); null when none. */
WHORLKIT_API const wk_format *wk_format_by_content(const uint8_t *data, size_t size);

typedef struct wk_read_options {
  wk_limits limits;
  int allow_truncated;   /* as in wk_wsq_decode_options, for formats that can */
  int threads;           /* as in wk_wsq_decode_options */
  /* Type-8 data carry no size. wk_read_file takes it from the ".txt"
   * sidecar beside the file when type8_width is 0; otherwise, and always
   * for wk_read_memory, from these three. */
  int type8_width;
  int type8_height;
  int type8_compression; /* 0 uncompressed, 1 Group 4 */
  /* wk_read_file: the largest file read (0: WK_DEFAULT_MAX_FILE_BYTES). */
  uint64_t max_file_bytes;
} wk_read_options;

/* Reads a picture in `format` (null: by content, then by the path's
 * extension) into `image`, which is overwritten: release a picture it held
 * with wk_image_free first. Gray pictures come back
 * with one channel, colour ones with three. The size is checked against the
 * limits before the pixels are allocated. `truncated` (may be null) is set
 * to 1 when the picture was completed with missing data. */
WHORLKIT_API int wk_read_memory(const uint8_t *data, size_t size, const wk_format *format,
                                const wk_read_options *options, wk_image *image, int *truncated);
WHORLKIT_API int wk_read_file(const char *path, const wk_format *format, const wk_read_options *options,
                              wk_image *image, int *truncated);

typedef struct wk_write_options {
  double bitrate;        /* WSQ: 0 means WK_WSQ_DEFAULT_BITRATE */
  int ppi;               /* WSQ: 0 means the image's ppi, or WK_WSQ_DEFAULT_PPI when it has none */
  const char *comment;   /* WSQ: null means the image's comment */
  int type8_compression; /* Type-8: 0 uncompressed, 1 Group 4 */
  int threads;           /* WSQ: as in wk_wsq_encode_ex */
} wk_write_options;

/* Encodes `image` in `format` into a buffer released with wk_free. */
WHORLKIT_API int wk_write_memory(const wk_image *image, const wk_format *format, const wk_write_options *options,
                                 uint8_t **data, size_t *size);
/* Writes `image` to `path` in `format` (null: by the path's extension),
 * through a temporary file beside it renamed over the target only when
 * complete, so a failure never destroys an existing file. Type-8 data are
 * written with their sidecar: both files are complete beside their targets
 * before either is renamed. */
WHORLKIT_API int wk_write_file(const char *path, const wk_image *image, const wk_format *format,
                               const wk_write_options *options);

/* ---- The ".txt" sidecar of Type-8 ".bin" data ----
 * Three lines, each a decimal integer: the compression (0 uncompressed,
 * 1 Group 4), the width and the height. */

/* The sidecar's path for a data file: the extension of the file name (its
 * last '.' and what follows) replaced by ".txt", or ".txt" appended. Copied
 * zero-terminated into the caller's buffer; *length (may be null) is set to
 * its length, and a capacity below length + 1 gives WK_ERR_BUFFER_TOO_SMALL
 * with nothing copied. */
WHORLKIT_API int wk_type8_sidecar_path(const char *data_path, char *sidecar_path, size_t capacity, size_t *length);
/* Reads a sidecar: WK_ERR_SIDECAR_MISSING when there is no such file,
 * WK_ERR_IO when it cannot be read, WK_ERR_SIDECAR when its values are not
 * three decimal integers with a compression of 0 or 1 and a width and
 * height of at least 1. The outputs are set only on success. */
WHORLKIT_API int wk_type8_read_sidecar(const char *sidecar_path, int *compression, int *width, int *height);

WHORLKIT_END_DECLS

#endif /* WHORLKIT_WK_H */
