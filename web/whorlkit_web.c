/*
 * The WebAssembly module's exports: thin calls over Whorlkit's public
 * interface (whorlkit/wk.h and whorlkit/ansi_nist.h) that take and give
 * plain numbers and pointers, so the JavaScript side needs no knowledge of
 * the library's structure layouts. Every picture or stream comes back in a
 * wkw_result, read through its accessors and released with wkw_result_free
 * before the JavaScript call returns.
 */
#include <emscripten/emscripten.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include "whorlkit/ansi_nist.h"
#include "whorlkit/wk.h"

typedef struct wkw_result {
  int status;
  int width, height, channels, ppi;
  int truncated;
  double bitrate; /* the bitrate an encode to a size chose */
  size_t stride;
  uint8_t *data; /* the pixels, or an encoded stream */
  size_t size;
  wk_image image;      /* when the pixels came from a read: they belong to it */
  uint8_t *wsq_pixels; /* when they came from wkw_decode_wsq: malloc'ed here */
  uint8_t *stream;     /* an encoded stream handed out by the library */
} wkw_result;

static wkw_result *new_result(void) { return (wkw_result *)calloc(1, sizeof(wkw_result)); }

static wkw_result *failed(wkw_result *result, int status) {
  result->status = status;
  return result;
}

EMSCRIPTEN_KEEPALIVE void wkw_result_free(wkw_result *result) {
  if (result == NULL) return;
  wk_image_free(&result->image);
  free(result->wsq_pixels);
  wk_free(result->stream);
  free(result);
}

EMSCRIPTEN_KEEPALIVE int wkw_result_status(const wkw_result *r) { return r->status; }
EMSCRIPTEN_KEEPALIVE int wkw_result_width(const wkw_result *r) { return r->width; }
EMSCRIPTEN_KEEPALIVE int wkw_result_height(const wkw_result *r) { return r->height; }
EMSCRIPTEN_KEEPALIVE int wkw_result_channels(const wkw_result *r) { return r->channels; }
EMSCRIPTEN_KEEPALIVE int wkw_result_ppi(const wkw_result *r) { return r->ppi; }
EMSCRIPTEN_KEEPALIVE int wkw_result_truncated(const wkw_result *r) { return r->truncated; }
EMSCRIPTEN_KEEPALIVE double wkw_result_bitrate(const wkw_result *r) { return r->bitrate; }
EMSCRIPTEN_KEEPALIVE size_t wkw_result_stride(const wkw_result *r) { return r->stride; }
EMSCRIPTEN_KEEPALIVE uint8_t *wkw_result_data(const wkw_result *r) { return r->data; }
EMSCRIPTEN_KEEPALIVE size_t wkw_result_size(const wkw_result *r) { return r->size; }
EMSCRIPTEN_KEEPALIVE const char *wkw_result_comment(const wkw_result *r) { return r->image.comment; }

/* Bytes the module's allocator holds, for checks that calls release what
 * they allocate. */
EMSCRIPTEN_KEEPALIVE size_t wkw_heap_in_use(void) { return mallinfo().uordblks; }

static void take_image(wkw_result *result) {
  result->width = result->image.width;
  result->height = result->image.height;
  result->channels = result->image.channels;
  result->ppi = result->image.ppi;
  result->stride = result->image.stride;
  result->data = result->image.pixels;
  result->size = result->image.stride * (size_t)result->image.height;
}

EMSCRIPTEN_KEEPALIVE wkw_result *wkw_decode_wsq(const uint8_t *data, size_t size) {
  wkw_result *result = new_result();
  if (result == NULL) return NULL;
  wk_wsq_header header;
  int status = wk_wsq_read_header(data, size, &header);
  if (status != WK_OK) return failed(result, status);
  /* The decode refuses a picture over the default limit, but only after
   * this buffer is allocated: refuse it first, as the decode would. */
  if ((uint64_t)header.width * (uint64_t)header.height > WK_DEFAULT_MAX_PIXELS) return failed(result, WK_ERR_LIMIT);
  const size_t pixels_size = (size_t)header.width * (size_t)header.height;
  result->wsq_pixels = (uint8_t *)malloc(pixels_size);
  if (result->wsq_pixels == NULL) return failed(result, WK_ERR_NOMEM);
  status = wk_wsq_decode(data, size, NULL, result->wsq_pixels, pixels_size, (size_t)header.width, &header);
  if (status != WK_OK) return failed(result, status);
  result->width = header.width;
  result->height = header.height;
  result->channels = 1;
  result->ppi = header.ppi;
  result->stride = (size_t)header.width;
  result->data = result->wsq_pixels;
  result->size = pixels_size;
  return result;
}

/* target_bytes > 0: the largest stream within that many bytes, the bitrate
 * chosen in wkw_result_bitrate. */
EMSCRIPTEN_KEEPALIVE wkw_result *wkw_encode_wsq(const uint8_t *pixels, int width, int height, double bitrate, int ppi,
                                                const char *comment, size_t target_bytes) {
  wkw_result *result = new_result();
  if (result == NULL) return NULL;
  const wk_wsq_options options = {bitrate, ppi, comment};
  int status;
  if (target_bytes > 0)
    status = wk_wsq_encode_to_size(pixels, width, height, (size_t)width, &options, target_bytes, &result->stream,
                                   &result->size, &result->bitrate);
  else
    status = wk_wsq_encode(pixels, width, height, (size_t)width, &options, &result->stream, &result->size);
  if (status != WK_OK) return failed(result, status);
  result->data = result->stream;
  return result;
}

/* The format a read takes: by content, else by the name's extension. */
static const wk_format *format_for(const uint8_t *data, size_t size, const char *name_hint) {
  const wk_format *format = wk_format_by_content(data, size);
  if (format == NULL && name_hint != NULL && name_hint[0] != '\0') format = wk_format_by_extension(name_hint);
  return format;
}

EMSCRIPTEN_KEEPALIVE wkw_result *wkw_read(const uint8_t *data, size_t size, const char *name_hint, int type8_width,
                                          int type8_height, int type8_compression) {
  wkw_result *result = new_result();
  if (result == NULL) return NULL;
  const wk_format *format = format_for(data, size, name_hint);
  if (format == NULL) return failed(result, WK_ERR_UNKNOWN_FORMAT);
  wk_read_options options;
  memset(&options, 0, sizeof options);
  options.type8_width = type8_width;
  options.type8_height = type8_height;
  options.type8_compression = type8_compression;
  const int status = wk_read_memory(data, size, format, &options, &result->image, &result->truncated);
  if (status != WK_OK) return failed(result, status);
  take_image(result);
  return result;
}

/* The name of the format a read of these bytes would take, or null. */
EMSCRIPTEN_KEEPALIVE const char *wkw_format_for(const uint8_t *data, size_t size, const char *name_hint) {
  const wk_format *format = format_for(data, size, name_hint);
  return format != NULL ? format->name : NULL;
}

/* A gray or RGB picture whose rows follow each other without padding. */
static wk_image packed_image(const uint8_t *pixels, int width, int height, int channels, int ppi) {
  wk_image image;
  memset(&image, 0, sizeof image);
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.stride = (size_t)width * (size_t)channels;
  image.pixels = (uint8_t *)pixels;
  image.ppi = ppi > 0 ? ppi : -1;
  return image;
}

EMSCRIPTEN_KEEPALIVE wkw_result *wkw_write(const uint8_t *pixels, int width, int height, int channels,
                                           const char *format_name, double bitrate, int ppi, const char *comment,
                                           int type8_compression) {
  wkw_result *result = new_result();
  if (result == NULL) return NULL;
  const wk_format *format = wk_format_by_name(format_name);
  if (format == NULL) format = wk_format_by_extension(format_name);
  if (format == NULL) return failed(result, WK_ERR_UNKNOWN_FORMAT);
  const wk_image image = packed_image(pixels, width, height, channels, ppi);
  const wk_write_options options = {bitrate, ppi, comment, type8_compression, 0};
  const int status = wk_write_memory(&image, format, &options, &result->stream, &result->size);
  if (status != WK_OK) return failed(result, status);
  result->data = result->stream;
  return result;
}

/* ---- The format registry ---- */

EMSCRIPTEN_KEEPALIVE int wkw_format_count(void) { return wk_format_count(); }
EMSCRIPTEN_KEEPALIVE const char *wkw_format_name(int index) { return wk_format_at(index)->name; }
EMSCRIPTEN_KEEPALIVE const char *wkw_format_description(int index) { return wk_format_at(index)->description; }
EMSCRIPTEN_KEEPALIVE const char *wkw_format_extensions(int index) { return wk_format_at(index)->extensions; }
EMSCRIPTEN_KEEPALIVE unsigned wkw_format_flags(int index) { return wk_format_at(index)->flags; }

/* ---- Transactions ---- */

/* Opens a transaction; *status says why when null comes back. */
EMSCRIPTEN_KEEPALIVE wk_ansi_nist_transaction *wkw_transaction_open(const uint8_t *data, size_t size, int *status) {
  wk_ansi_nist_transaction *transaction = NULL;
  *status = wk_ansi_nist_open(data, size, &transaction);
  return transaction;
}

/* The walk's damage status; *record the record it could not read. */
EMSCRIPTEN_KEEPALIVE int wkw_transaction_damage(const wk_ansi_nist_transaction *transaction, int *record) {
  return wk_ansi_nist_damage(transaction, record);
}

/* Record `index` as numbers: out[0..8] = type, idc, has_image, width,
 * height, bits per pixel, ppi, position, image status; its compression's
 * name into `compression` (16 bytes). */
EMSCRIPTEN_KEEPALIVE int wkw_transaction_record(const wk_ansi_nist_transaction *transaction, int index, int32_t *out,
                                                char *compression) {
  wk_ansi_nist_record record;
  const int status = wk_ansi_nist_record_at(transaction, index, &record);
  if (status != WK_OK) return status;
  const int32_t values[9] = {record.type,  record.idc, record.has_image, record.width,       record.height,
                             record.bits_per_pixel, record.ppi, record.position, record.image_status};
  memcpy(out, values, sizeof values);
  memcpy(compression, record.compression, sizeof record.compression);
  return WK_OK;
}

/* Field `index` of a record: its number, name (null when unknown) and value
 * bytes; the pointers stay valid until the transaction is closed. */
EMSCRIPTEN_KEEPALIVE int wkw_transaction_field(const wk_ansi_nist_transaction *transaction, int record, int index,
                                               int32_t *number, const char **name, const char **value,
                                               size_t *length) {
  wk_ansi_nist_field field;
  const int status = wk_ansi_nist_field_at(transaction, record, index, &field);
  if (status != WK_OK) return status;
  *number = field.number;
  *name = field.name;
  *value = field.value;
  *length = field.length;
  return WK_OK;
}

EMSCRIPTEN_KEEPALIVE wkw_result *wkw_transaction_image(const wk_ansi_nist_transaction *transaction, int index) {
  wkw_result *result = new_result();
  if (result == NULL) return NULL;
  const int status = wk_ansi_nist_read_image(transaction, index, NULL, &result->image, &result->truncated);
  if (status != WK_OK) return failed(result, status);
  take_image(result);
  return result;
}

/* ---- Validation ---- */

EMSCRIPTEN_KEEPALIVE wk_ansi_nist_findings *wkw_validate(const uint8_t *data, size_t size, int *status) {
  wk_ansi_nist_findings *findings = NULL;
  *status = wk_ansi_nist_validate(data, size, NULL, &findings);
  return findings;
}

/* Finding `index`: out[0..2] = record (from 1), field number, severity; the
 * field as text into `field` (12 bytes); *message valid until the findings
 * are released. */
EMSCRIPTEN_KEEPALIVE int wkw_finding(const wk_ansi_nist_findings *findings, int index, int32_t *out, char *field,
                                     const char **message) {
  wk_ansi_nist_finding finding;
  const int status = wk_ansi_nist_finding_at(findings, index, &finding);
  if (status != WK_OK) return status;
  out[0] = finding.record;
  out[1] = finding.field_number;
  out[2] = finding.severity;
  memcpy(field, finding.field, sizeof finding.field);
  *message = finding.message;
  return WK_OK;
}

/* ---- Building ---- */

/* The picture of an image record from gray or RGB pixels (rows packed). */
EMSCRIPTEN_KEEPALIVE int wkw_builder_set_image(wk_ansi_nist_builder *builder, int record, const uint8_t *pixels,
                                               int width, int height, int channels, int ppi,
                                               const char *compression) {
  const wk_image image = packed_image(pixels, width, height, channels, ppi);
  return wk_ansi_nist_builder_set_image(builder, record, &image, compression);
}

/* The transaction built, in a wkw_result. */
EMSCRIPTEN_KEEPALIVE wkw_result *wkw_builder_write(const wk_ansi_nist_builder *builder) {
  wkw_result *result = new_result();
  if (result == NULL) return NULL;
  const int status = wk_ansi_nist_builder_write(builder, &result->stream, &result->size);
  if (status != WK_OK) return failed(result, status);
  result->data = result->stream;
  return result;
}
