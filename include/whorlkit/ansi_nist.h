/*
 * ANSI/NIST-ITL transactions (".an2", ".eft", ".nist"), traditional
 * encoding: the records of a transaction, their fields, and the image any
 * record carries, decoded to gray or RGB.
 *
 * The same rules as wk.h: no global state, nothing printed, one wk_status
 * for every failure, pixel limits checked before the picture is allocated.
 * Every length and count in the data is checked against the bytes present
 * before it is used. A transaction is walked once when it is opened; when a
 * record is damaged the walk stops there, the records before it stay usable
 * and wk_ansi_nist_damage tells what was wrong.
 */
#ifndef WHORLKIT_ANSI_NIST_H
#define WHORLKIT_ANSI_NIST_H

#include <stddef.h>
#include <stdint.h>

#include "whorlkit/export.h"
#include "whorlkit/wk.h"

WHORLKIT_BEGIN_DECLS

/* An opened transaction. It keeps a copy of the bytes it was opened from,
 * so the caller's buffer may go once wk_ansi_nist_open returns. Nothing
 * changes it after the walk: any number of threads may read it at once. */
typedef struct wk_ansi_nist_transaction wk_ansi_nist_transaction;

/* 1 when the bytes begin like the header record of a transaction
 * ("1.001:" or "1.01:" ...), 0 otherwise. */
WHORLKIT_API int wk_ansi_nist_is_transaction(const uint8_t *data, size_t size);

/* Walks a transaction. WK_OK sets *transaction (release it with
 * wk_ansi_nist_close) whenever the header record (Type-1) is sound, even
 * when a later record is damaged; otherwise *transaction is null and the
 * status says why the header record cannot be read. */
WHORLKIT_API int wk_ansi_nist_open(const uint8_t *data, size_t size, wk_ansi_nist_transaction **transaction);
WHORLKIT_API void wk_ansi_nist_close(wk_ansi_nist_transaction *transaction);

/* WK_OK when the walk reached the end of the transaction with every record
 * that 1.003 (CNT) names; otherwise why it stopped (WK_ERR_TRUNCATED: the
 * data end before a record or before the last record CNT names;
 * WK_ERR_CORRUPT: a record breaks the format, or bytes follow the last
 * record; WK_ERR_UNSUPPORTED: a record of a type whose layout is unknown).
 * `record` (may be null) is set to the 0-based index of the record the walk
 * could not read, which equals wk_ansi_nist_record_count; -1 when none. */
WHORLKIT_API int wk_ansi_nist_damage(const wk_ansi_nist_transaction *transaction, int *record);

/* The records read, the Type-1 record first (index 0). */
WHORLKIT_API int wk_ansi_nist_record_count(const wk_ansi_nist_transaction *transaction);

/* The transaction's own copy of the bytes it was opened from, valid until it
 * is closed, so that a caller checking, editing or saving it needs no copy of
 * its own. Null with *size 0 for a null transaction. */
WHORLKIT_API const uint8_t *wk_ansi_nist_bytes(const wk_ansi_nist_transaction *transaction, size_t *size);

typedef struct wk_ansi_nist_record {
  int type;            /* the record type: 1, 2, 4, 8, 10, 14 ... */
  int idc;             /* the information designation character; -1 when the record has none */
  size_t offset;       /* where the record starts in the transaction */
  size_t length;       /* its LEN */
  int has_image;       /* 1 when the record carries image data */
  int width, height;   /* HLL and VLL; 0 without an image */
  int bits_per_pixel;  /* 1 for Type-8, 8 for Type-4; from .012 (Type-10: its colour space); 0 when unknown */
  /* The compression by the standard's name: "NONE", "WSQ20", "JPEGB",
   * "JPEGL", "JP2", "JP2L", "PNG", for Type-8 "RAW", "G4", "VECTOR"; an
   * unknown code as written (cut to 15 bytes); "" without an image. */
  char compression[16];
  int ppi;             /* the image's horizontal resolution in pixels per inch; -1 when not stated */
  int position;        /* the first finger or palm position (FGP, PLP); -1 when none */
  size_t image_offset; /* where the image data start in the transaction */
  size_t image_size;   /* and their length */
  /* WK_OK, or why the record's image cannot be decoded although the record
   * itself is whole (data shorter or longer than HLL x VLL, a size of 0 ...). */
  int image_status;
} wk_ansi_nist_record;

/* Describes record `index` (0-based). */
WHORLKIT_API int wk_ansi_nist_record_at(const wk_ansi_nist_transaction *transaction, int index,
                                        wk_ansi_nist_record *record);

/* A field of a record. Tagged records give their fields in record order
 * without the image data (T.999); binary records (Types 3 to 8) give their
 * header items as decimal text under the standard's field numbers (Type-4:
 * 1 LEN, 2 IDC, 3 IMP, 4 FGP, 5 ISR, 6 HLL, 7 VLL, 8 GCA; Type-8: 1 LEN,
 * 2 IDC, 3 SIG, 4 SRT, 5 ISR, 6 HLL, 7 VLL), the used finger positions of FGP
 * separated by RS. */
typedef struct wk_ansi_nist_field {
  int number;        /* the field number: 1 for T.001 */
  const char *name;  /* the field's short name ("LEN", "TCN", "HLL"); null when the library knows none */
  const char *value; /* the value as stored, subfields separated by RS (0x1E) and information
                        items by US (0x1F); not zero-terminated; valid until the transaction is closed */
  size_t length;
} wk_ansi_nist_field;

WHORLKIT_API int wk_ansi_nist_field_count(const wk_ansi_nist_transaction *transaction, int record, int *count);
WHORLKIT_API int wk_ansi_nist_field_at(const wk_ansi_nist_transaction *transaction, int record, int index,
                                       wk_ansi_nist_field *field);

/* The short name of field `number` in records of `type` ("TCN" for 1, 9);
 * null when the library knows none. */
WHORLKIT_API const char *wk_ansi_nist_field_name(int type, int number);

/* Decodes record `index`'s image into `image` (emptied first; release it
 * with wk_image_free): gray with one channel, colour with three. WSQ, JPEG,
 * JPEG 2000 and PNG data, uncompressed 8-bit gray or 24-bit RGB, and Type-8
 * data in either form (gray 0 or 255). The record's HLL and VLL are checked
 * against the limits before anything is decoded, and against the decoded
 * picture's size (WK_ERR_CORRUPT when they differ). options may be null
 * (the defaults); its type8_* members are not used. A record without an
 * image gives WK_ERR_ARGUMENT, vector Type-8 data and compressions the
 * library lacks WK_ERR_UNSUPPORTED. `truncated` (may be null) is set to 1
 * when options->allow_truncated completed a picture whose data end early. */
WHORLKIT_API int wk_ansi_nist_read_image(const wk_ansi_nist_transaction *transaction, int index,
                                         const wk_read_options *options, wk_image *image, int *truncated);

/* ---- Validation ----
 * wk_ansi_nist_validate checks a transaction's structure and content and
 * lists what breaks the standard's rules (traditional encoding, the 2000,
 * 2007 and 2011 editions): LEN against each record's real length, records
 * ending on FS, nothing after the last record, CNT (1.003) against the
 * records present, mandatory fields, ascending field numbers, the
 * characters a field allows, and for every image record its size fields,
 * compression and resolution against the data it holds, which are decoded.
 * A damaged record does not end the check: the records after it are framed
 * where they really start when that can be found. */

typedef struct wk_ansi_nist_findings wk_ansi_nist_findings;

enum { WK_ANSI_NIST_ERROR = 0, WK_ANSI_NIST_WARNING = 1 };

typedef struct wk_ansi_nist_finding {
  int record;          /* the record concerned, from 1 (the Type-1 record is 1) */
  int field_number;    /* the field concerned (3 for 1.003); 0 when the finding is about no single field */
  char field[12];      /* the field as text, "1.003", or "-" */
  int severity;        /* WK_ANSI_NIST_ERROR, or WK_ANSI_NIST_WARNING for what readers usually accept */
  const char *message; /* one English sentence; valid until the findings are released */
} wk_ansi_nist_finding;

/* Checks `size` bytes and sets *findings (release with
 * wk_ansi_nist_findings_free), empty for a valid transaction. Images are
 * decoded within `limits` (null: the defaults); a picture over them is a
 * finding. Anything that is not a transaction gives findings too: the
 * status is WK_OK unless an argument is null (WK_ERR_ARGUMENT) or memory
 * runs out (WK_ERR_NOMEM), when *findings is null. */
WHORLKIT_API int wk_ansi_nist_validate(const uint8_t *data, size_t size, const wk_limits *limits,
                                       wk_ansi_nist_findings **findings);
WHORLKIT_API void wk_ansi_nist_findings_free(wk_ansi_nist_findings *findings);
/* The number of findings, in file order; 0 for null. */
WHORLKIT_API int wk_ansi_nist_finding_count(const wk_ansi_nist_findings *findings);
/* The number of findings of severity WK_ANSI_NIST_ERROR. */
WHORLKIT_API int wk_ansi_nist_error_count(const wk_ansi_nist_findings *findings);
WHORLKIT_API int wk_ansi_nist_finding_at(const wk_ansi_nist_findings *findings, int index,
                                         wk_ansi_nist_finding *finding);

/* ---- Building ----
 * A builder makes a transaction from fields and pictures: it computes LEN,
 * CNT (1.003) and VER (1.002), the IDCs a record is not given (0 for the
 * first Type-2 record, then 1, 2 ... in file order), the binary headers of
 * Type-4 (IMP 1, FGP 0 unless set, ISR 0, HLL, VLL, GCA) and Type-8 (SIG 0,
 * SRT, ISR 0, HLL, VLL), and of the tagged image records (Types 10, 13, 14,
 * 15) HLL, VLL, SLC 1, HPS and VPS from the picture's ppi (500 when it has
 * none), the compression, the depth or colour space and the image data; the
 * other mandatory image fields (.003, .004 from 1.008, .005 from 1.005,
 * .013 0) when not set. Type-1's 1.011 and 1.012 default to 19.69 when the
 * transaction holds Type-4 or Type-8 records, otherwise to 00.00. What it
 * writes from a complete set of Type-1 fields passes wk_ansi_nist_validate. */

typedef struct wk_ansi_nist_builder wk_ansi_nist_builder;

/* A transaction of `version` (1.002, four digits such as "0400") holding
 * its Type-1 record alone. Release it with wk_ansi_nist_builder_free. */
WHORLKIT_API int wk_ansi_nist_builder_new(const char *version, wk_ansi_nist_builder **builder);
WHORLKIT_API void wk_ansi_nist_builder_free(wk_ansi_nist_builder *builder);

/* The bitrate of the WSQ images set afterwards (0: WK_WSQ_DEFAULT_BITRATE). */
WHORLKIT_API int wk_ansi_nist_builder_set_bitrate(wk_ansi_nist_builder *builder, double bitrate);

/* Adds a record of `type` (2, 4, 8, 9 to 99 tagged) after the others, with
 * IDC `idc` (0 to 255; -1: the next free one); *record (may be null) is set
 * to its index, the Type-1 record being 0. */
WHORLKIT_API int wk_ansi_nist_builder_add_record(wk_ansi_nist_builder *builder, int type, int idc, int *record);

/* Sets field `number` of record `record` to `length` bytes of `value`
 * (subfields separated by RS, information items by US). A later value
 * replaces an earlier one. Fields the builder computes are refused
 * (WK_ERR_ARGUMENT): LEN, 1.002, 1.003, IDC and the image data. Binary
 * records take their header items under the reader's numbers in decimal:
 * Type-4 3 IMP, 4 FGP (up to six positions separated by RS), 5 ISR; Type-8
 * 3 SIG, 5 ISR. */
WHORLKIT_API int wk_ansi_nist_builder_set_field(wk_ansi_nist_builder *builder, int record, int number,
                                                const char *value, size_t length);

/* Encodes `image` as the picture of record `record` in `compression`:
 * Type-4 "WSQ20" or "NONE"; Type-8 "G4" or "RAW" (a gray value above 128 is
 * white); tagged image records "WSQ20", "PNG" (lossless, colour kept),
 * "JPEGB" or "JP2" (through the format registry) or "NONE". Pictures are
 * made gray where the compression or record type allows no colour. */
WHORLKIT_API int wk_ansi_nist_builder_set_image(wk_ansi_nist_builder *builder, int record, const wk_image *image,
                                                const char *compression);

/* Stores already coded data unchanged as the picture of tagged image
 * record `record`: JPEG for "JPEGB" or "JPEGL", a JPEG 2000 file or code
 * stream for "JP2" or "JP2L", PNG for "PNG", WSQ for "WSQ20". The data are
 * decoded within `limits` (null: the defaults) for their size, ppi and
 * colour; data that are not of the compression give WK_ERR_CORRUPT. */
WHORLKIT_API int wk_ansi_nist_builder_set_image_data(wk_ansi_nist_builder *builder, int record, const uint8_t *data,
                                                     size_t size, const char *compression, const wk_limits *limits);

/* The transaction, into a buffer released with wk_free. WK_ERR_ARGUMENT
 * when an image record has no picture. */
WHORLKIT_API int wk_ansi_nist_builder_write(const wk_ansi_nist_builder *builder, uint8_t **data, size_t *size);

/* ---- Editing ----
 * An editor changes fields, pictures and records of a transaction and
 * leaves every other record byte for byte as it was: written with no edit,
 * the transaction is the bytes it was opened from. Records keep the indexes
 * they had when opened (the Type-1 record is 0), removals included. */

typedef struct wk_ansi_nist_editor wk_ansi_nist_editor;

/* Opens a copy of the bytes for editing. The reader's walk must reach the
 * end (wk_ansi_nist_damage WK_OK); otherwise its status. */
WHORLKIT_API int wk_ansi_nist_editor_open(const uint8_t *data, size_t size, wk_ansi_nist_editor **editor);
WHORLKIT_API void wk_ansi_nist_editor_free(wk_ansi_nist_editor *editor);

/* Sets field `number` of tagged record `record` (LEN follows); a null
 * `value` removes the field. LEN, 1.003, IDC and the image data are refused
 * (WK_ERR_ARGUMENT), as are binary records and removed ones. */
WHORLKIT_API int wk_ansi_nist_editor_set_field(wk_ansi_nist_editor *editor, int record, int number,
                                               const char *value, size_t length);

/* Puts `image` into record `record` in the record's own compression (WSQ at
 * `bitrate`, 0: WK_WSQ_DEFAULT_BITRATE, and at the record's resolution) and
 * updates its size fields; its other fields stay. A compression the library
 * cannot encode gives WK_ERR_UNSUPPORTED. */
WHORLKIT_API int wk_ansi_nist_editor_replace_image(wk_ansi_nist_editor *editor, int record, const wk_image *image,
                                                   double bitrate);

/* Drops record `record` (not the Type-1 record); CNT follows. */
WHORLKIT_API int wk_ansi_nist_editor_remove_record(wk_ansi_nist_editor *editor, int record);

/* The edited transaction, into a buffer released with wk_free. */
WHORLKIT_API int wk_ansi_nist_editor_write(const wk_ansi_nist_editor *editor, uint8_t **data, size_t *size);

WHORLKIT_END_DECLS

#endif /* WHORLKIT_ANSI_NIST_H */
