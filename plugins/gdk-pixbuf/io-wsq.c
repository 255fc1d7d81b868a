/*
 * The gdk-pixbuf loader for WSQ fingerprint images (image/x-wsq), through
 * Whorlkit's reentrant interface.
 *
 * A WSQ stream cannot be decoded before its last coefficient has arrived, so
 * the incremental interface gathers the pieces and decodes when the stream is
 * complete. The size is announced once the frame header has arrived;
 * when the program asks for a smaller picture (a thumbnail, a scaled load)
 * only the coarsest level of the wavelet tree still at least that large is
 * decoded, and the program's loader scales the rest. The gray picture is
 * given as RGB, the stream's resolution as the "x-dpi" and "y-dpi" options.
 * Every failure is a GError; the stream and the picture have upper bounds.
 *
 * Saving takes any pixbuf: colour as the plain mean of red, green and blue
 * (the library's rule; alpha is dropped), with the options "bitrate" (bits
 * per pixel, default 0.75), "x-dpi" (the resolution written, default 500)
 * and "comment".
 */
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <stdio.h>
#include <string.h>

#include <whorlkit/wk.h>

/* The most pixels a load decodes (after any reduction): the library's own
 * default, far above any fingerprint. */
#define WSQ_MAX_PIXELS WK_DEFAULT_MAX_PIXELS
/* The largest stream taken: no stream of a picture within the pixel limit
 * comes near it. */
#define WSQ_MAX_STREAM_BYTES ((gsize)1 << 28)
/* The frame header is looked for again only once the stream has doubled
 * since the last look, so that a hostile stream of many small segments
 * before it costs time in proportion to its length. */
#define WSQ_FIRST_HEADER_LOOK 64

typedef struct {
  GdkPixbufModuleSizeFunc size_func;
  GdkPixbufModulePreparedFunc prepared_func;
  GdkPixbufModuleUpdatedFunc updated_func;
  gpointer user_data;
  GByteArray *stream;
  gsize next_header_look;
  gboolean size_known;
  /* The size the program asked for once it learned the picture's. */
  int wanted_width, wanted_height;
} WsqLoad;

static void set_status_error(GError **error, int status, const char *what) {
  GdkPixbufError code;
  switch (status) {
    case WK_ERR_NOMEM:
    case WK_ERR_LIMIT:
      code = GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
      break;
    case WK_ERR_UNSUPPORTED:
      code = GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
      break;
    case WK_ERR_TRUNCATED:
    case WK_ERR_CORRUPT:
    case WK_ERR_ARGUMENT:
      code = GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
      break;
    default:
      code = GDK_PIXBUF_ERROR_FAILED;
      break;
  }
  g_set_error(error, GDK_PIXBUF_ERROR, code, "%s: %s", what, wk_status_message(status));
}

/* Tells the program the picture's size and keeps what it asks for instead. */
static void announce_size(WsqLoad *load, const wk_wsq_header *header) {
  int width = header->width, height = header->height;
  if (load->size_func != NULL) load->size_func(&width, &height, load->user_data);
  load->wanted_width = width;
  load->wanted_height = height;
  load->size_known = TRUE;
}

/* Looks for the frame header in what has arrived: FALSE, with the error set,
 * only when what has arrived cannot start a WSQ stream. */
static gboolean look_for_header(WsqLoad *load, GError **error) {
  wk_wsq_header header;
  const int status = wk_wsq_read_header(load->stream->data, load->stream->len, &header);
  if (status == WK_OK) {
    announce_size(load, &header);
    return TRUE;
  }
  if (status == WK_ERR_TRUNCATED) return TRUE;
  set_status_error(error, status, "Cannot read the WSQ frame header");
  return FALSE;
}

static gboolean declined(const WsqLoad *load) {
  return load->size_known && (load->wanted_width <= 0 || load->wanted_height <= 0);
}

static gpointer wsq_begin_load(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                               GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError **error) {
  (void)error;
  WsqLoad *load = g_new0(WsqLoad, 1);
  load->size_func = size_func;
  load->prepared_func = prepared_func;
  load->updated_func = updated_func;
  load->user_data = user_data;
  load->stream = g_byte_array_new();
  load->next_header_look = WSQ_FIRST_HEADER_LOOK;
  return load;
}

static void free_load(WsqLoad *load) {
  g_byte_array_unref(load->stream);
  g_free(load);
}

static gboolean wsq_load_increment(gpointer context, const guchar *buf, guint size, GError **error) {
  WsqLoad *load = context;
  /* A program that only wanted the size (it asked for 0 x 0) gets the rest
   * of the file dropped. */
  if (declined(load)) return TRUE;
  if (size > WSQ_MAX_STREAM_BYTES - load->stream->len) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                "The WSQ stream is larger than %" G_GSIZE_FORMAT " bytes", (gsize)WSQ_MAX_STREAM_BYTES);
    return FALSE;
  }
  g_byte_array_append(load->stream, buf, size);
  if (!load->size_known && load->stream->len >= load->next_header_look) {
    load->next_header_look = 2 * (gsize)load->stream->len;
    if (!look_for_header(load, error)) return FALSE;
    if (declined(load)) g_byte_array_set_size(load->stream, 0);
  }
  return TRUE;
}

/* The coarsest level of the wavelet tree whose picture is still at least the
 * size asked on both sides (0, the full picture, when none is). */
static int reduction_level(const wk_wsq_header *header, int wanted_width, int wanted_height) {
  int level = 0;
  for (int next = 1; next <= WK_WSQ_MAX_REDUCTION; ++next) {
    int width = 0, height = 0;
    if (wk_wsq_reduced_size(header->width, header->height, next, &width, &height) != WK_OK ||
        width < wanted_width || height < wanted_height)
      break;
    level = next;
  }
  return level;
}

/* Decodes the stream gathered at the level the size asked for needs. */
static GdkPixbuf *decode(WsqLoad *load, GError **error) {
  wk_wsq_header header;
  int status = declined(load) ? WK_OK : wk_wsq_read_header(load->stream->data, load->stream->len, &header);
  if (status != WK_OK) {
    set_status_error(error, status, "Cannot read the WSQ frame header");
    return NULL;
  }
  if (!load->size_known) announce_size(load, &header);
  if (declined(load)) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                        "The WSQ picture was asked for at a size of zero");
    return NULL;
  }
  const int level = reduction_level(&header, load->wanted_width, load->wanted_height);
  int width = header.width, height = header.height;
  status = wk_wsq_reduced_size(header.width, header.height, level, &width, &height);
  if (status != WK_OK) {
    set_status_error(error, status, "Cannot read the WSQ picture");
    return NULL;
  }
  if ((guint64)width * (guint64)height > WSQ_MAX_PIXELS) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                "The WSQ picture of %d x %d pixels is larger than %" G_GUINT64_FORMAT " pixels", width, height,
                (guint64)WSQ_MAX_PIXELS);
    return NULL;
  }
  GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (pixbuf == NULL) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                "Not enough memory for a WSQ picture of %d x %d pixels", width, height);
    return NULL;
  }
  /* The gray rows go into the start of the RGB rows, each then spread over
   * its row from the right, where no gray sample still to be read lies. */
  guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
  wk_wsq_decode_options options = {{WSQ_MAX_PIXELS}, 0, (int)g_get_num_processors()};
  status = wk_wsq_decode_reduced(load->stream->data, load->stream->len, &options, level, pixels,
                                 gdk_pixbuf_get_byte_length(pixbuf), (size_t)rowstride, &header, NULL);
  if (status != WK_OK) {
    g_object_unref(pixbuf);
    set_status_error(error, status, "Cannot decode the WSQ picture");
    return NULL;
  }
  for (int y = 0; y < height; ++y) {
    guchar *row = pixels + (gsize)y * (gsize)rowstride;
    for (int x = width - 1; x >= 0; --x) {
      const guchar gray = row[x];
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = gray;
    }
  }
  if (header.ppi > 0) {
    char dpi[16];
    g_snprintf(dpi, sizeof dpi, "%d", header.ppi);
    gdk_pixbuf_set_option(pixbuf, "x-dpi", dpi);
    gdk_pixbuf_set_option(pixbuf, "y-dpi", dpi);
  }
  return pixbuf;
}

static gboolean wsq_stop_load(gpointer context, GError **error) {
  WsqLoad *load = context;
  GdkPixbuf *pixbuf = decode(load, error);
  if (pixbuf != NULL) {
    if (load->prepared_func != NULL) load->prepared_func(pixbuf, NULL, load->user_data);
    if (load->updated_func != NULL)
      load->updated_func(pixbuf, 0, 0, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                         load->user_data);
    g_object_unref(pixbuf);
  }
  free_load(load);
  return pixbuf != NULL;
}

/* The whole file at once, at full size. */
static GdkPixbuf *wsq_load(FILE *file, GError **error) {
  WsqLoad *load = wsq_begin_load(NULL, NULL, NULL, NULL, error);
  guchar buffer[65536];
  gboolean read = TRUE;
  size_t length;
  while (read && (length = fread(buffer, 1, sizeof buffer, file)) > 0)
    read = wsq_load_increment(load, buffer, (guint)length, error);
  if (read && ferror(file)) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "Cannot read the WSQ file");
    read = FALSE;
  }
  GdkPixbuf *pixbuf = read ? decode(load, error) : NULL;
  free_load(load);
  return pixbuf;
}

/* A number option of a save: FALSE, with the error set, when the text is
 * not a number within [low, high]. */
static gboolean save_number(const char *key, const char *text, double low, double high, double *value,
                            GError **error) {
  char *end = NULL;
  *value = g_ascii_strtod(text, &end);
  if (end == text || *end != '\0' || !(*value >= low && *value <= high)) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_BAD_OPTION,
                "The WSQ option \"%s\" must be a number from %g to %g, not \"%s\"", key, low, high, text);
    return FALSE;
  }
  return TRUE;
}

static gboolean wsq_save_to_callback(GdkPixbufSaveFunc save_func, gpointer user_data, GdkPixbuf *pixbuf,
                                     gchar **keys, gchar **values, GError **error) {
  wk_wsq_options options = {WK_WSQ_DEFAULT_BITRATE, WK_WSQ_DEFAULT_PPI, NULL};
  for (int index = 0; keys != NULL && keys[index] != NULL; ++index) {
    double number = 0;
    if (strcmp(keys[index], "bitrate") == 0) {
      if (!save_number(keys[index], values[index], 0.05, 8, &number, error)) return FALSE;
      options.bitrate = number;
    } else if (strcmp(keys[index], "x-dpi") == 0) {
      if (!save_number(keys[index], values[index], 1, 65535, &number, error)) return FALSE;
      options.ppi = (int)number;
    } else if (strcmp(keys[index], "comment") == 0) {
      options.comment = values[index];
    } else {
      g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_BAD_OPTION, "The WSQ writer has no option \"%s\"",
                  keys[index]);
      return FALSE;
    }
  }
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), rowstride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8 *pixels = gdk_pixbuf_read_pixels(pixbuf);
  guint8 *gray = g_try_malloc((gsize)width * (gsize)height);
  if (gray == NULL) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "Not enough memory to save a WSQ picture");
    return FALSE;
  }
  for (int y = 0; y < height; ++y) {
    const guint8 *row = pixels + (gsize)y * (gsize)rowstride;
    for (int x = 0; x < width; ++x, row += channels)
      gray[(gsize)y * (gsize)width + (gsize)x] = (guint8)((row[0] + row[1] + row[2]) / 3);
  }
  uint8_t *stream = NULL;
  size_t size = 0;
  const int status = wk_wsq_encode(gray, width, height, (size_t)width, &options, &stream, &size);
  g_free(gray);
  if (status != WK_OK) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "Cannot encode the WSQ picture: %s",
                wk_status_message(status));
    return FALSE;
  }
  const gboolean saved = save_func((const gchar *)stream, size, error, user_data);
  wk_free(stream);
  return saved;
}

static gboolean write_to_file(const gchar *buf, gsize count, GError **error, gpointer data) {
  if (fwrite(buf, 1, count, data) == count) return TRUE;
  g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "Cannot write the WSQ file");
  return FALSE;
}

static gboolean wsq_save(FILE *file, GdkPixbuf *pixbuf, gchar **keys, gchar **values, GError **error) {
  return wsq_save_to_callback(write_to_file, file, pixbuf, keys, values, error);
}

static gboolean wsq_is_save_option_supported(const gchar *key) {
  return strcmp(key, "bitrate") == 0 || strcmp(key, "x-dpi") == 0 || strcmp(key, "comment") == 0;
}

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info);

void fill_vtable(GdkPixbufModule *module) {
  module->load = wsq_load;
  module->begin_load = wsq_begin_load;
  module->stop_load = wsq_stop_load;
  module->load_increment = wsq_load_increment;
  module->save = wsq_save;
  module->save_to_callback = wsq_save_to_callback;
  module->is_save_option_supported = wsq_is_save_option_supported;
}

void fill_info(GdkPixbufFormat *info) {
  /* The start-of-image marker, then the marker of a segment that may come
   * first: a comment, a transform, quantization or Huffman table, or the
   * frame header. */
  static GdkPixbufModulePattern signature[] = {
      {"\xff\xa0\xff\xa8", NULL, 100}, {"\xff\xa0\xff\xa4", NULL, 100}, {"\xff\xa0\xff\xa5", NULL, 100},
      {"\xff\xa0\xff\xa6", NULL, 100}, {"\xff\xa0\xff\xa2", NULL, 100}, {NULL, NULL, 0},
  };
  static gchar *mime_types[] = {"image/x-wsq", NULL};
  static gchar *extensions[] = {"wsq", NULL};
  info->name = "wsq";
  info->signature = signature;
  info->domain = "whorlview";
  info->description = "WSQ fingerprint image";
  info->mime_types = mime_types;
  info->extensions = extensions;
  info->flags = GDK_PIXBUF_FORMAT_WRITABLE | GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = "Apache-2.0";
}
