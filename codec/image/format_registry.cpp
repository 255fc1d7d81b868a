// The format registry: the one table of the formats the library knows, in
// the order the viewer lists them, with the lookups of wk.h. Adding a format
// is one entry here and one unit that supplies its pieces.
#include <cctype>
#include <cstring>
#include <span>
#include <string_view>

#include "image/format_entries.h"
#include "whorlkit/wk.h"

namespace whorlkit::image {
namespace {

constexpr unsigned kRead = WK_FORMAT_READ;
constexpr unsigned kReadWrite = WK_FORMAT_READ | WK_FORMAT_WRITE;
constexpr unsigned kColour = WK_FORMAT_COLOUR;

// Names and descriptions are the texts of the viewer's format lists, in
// their order; file codes those of write_image_file. The save order places
// a format in the viewer's save list (Type-8 data take two places there, one
// for each form). The platform name routes the viewer's reads and writes of
// the everyday formats through Qt's image plugins.
constexpr FormatEntry kFormats[] = {
    // name, description, extensions, flags, file code, save order, platform name, note
    {{"WSQ", "FBI's Wavelet Scalar Quantization", "wsq",
      kReadWrite | WK_FORMAT_OPTION_BITRATE | WK_FORMAT_OPTION_PPI | WK_FORMAT_OPTION_COMMENT, 1, 1, nullptr,
      nullptr},
     is_wsq, read_wsq_entry, write_wsq_entry},
    {{"JP2", "JPEG-2000 Part-1", "jp2", kReadWrite | kColour, 8, 8, nullptr, nullptr}, is_jp2, read_jp2_entry,
     write_jp2_entry},
    {{"JPC", "JPEG-2000 Code Stream", "jpc", kReadWrite | kColour, 9, 9, nullptr, nullptr}, is_jpc,
     read_jpc_entry, write_jpc_entry},
    {{"JPG", "Joint Photographic Experts Group", "jpg;jpeg", kReadWrite | kColour, 5, 5, "jpeg", nullptr},
     is_jpeg, read_jpeg_entry, write_jpeg_entry},
    {{"PNG", "Portable Network Graphics", "png", kReadWrite | kColour, 4, 4, "png", nullptr}, is_png,
     read_png_entry, write_png_entry},
    // Qt's anymap plugin reads every P1 to P6 file under the name "ppm".
    {{"PNM", "Portable Any Map", "pnm", kReadWrite | kColour, 0, 0, "ppm", nullptr}, is_anymap, read_anymap_entry,
     write_pnm_entry},
    {{"BMP", "Windows Bitmap Graphics", "bmp", kReadWrite | kColour, 2, 2, "bmp", nullptr}, is_bmp, read_bmp_entry,
     write_bmp_entry},
    {{"ICO", "Windows icons", "ico", kReadWrite | kColour, 0, 0, "ico", nullptr}, is_ico, read_ico_entry,
     write_ico_entry},
    {{"TIF", "Tagged Information File Format", "tif;tiff", kReadWrite | kColour, 3, 3, "tiff", nullptr}, is_tiff,
     read_tiff_entry, write_tiff_entry},
    {{"GIF", "Compuserve Graphic Interchange Format", "gif", kRead, 0, 0, nullptr, nullptr}, is_gif,
     read_gif_entry, nullptr},
    {{"TGA", "Truevision Targa Graphic", "tga", kReadWrite | kColour, 7, 7, nullptr, nullptr}, is_tga,
     read_tga_entry, write_tga_entry},
    {{"PCX", "ZSoft Paintbrush (PC Paintbrush Bitmap Graphic)", "pcx", kRead, 0, 0, nullptr, nullptr}, is_pcx,
     read_pcx_entry, nullptr},
    {{"RGB", "Silicon Graphics International true color", "rgb", kReadWrite | kColour, 6, 6, nullptr, nullptr},
     is_sgi_rgb, read_sgi_rgb_entry, write_sgi_rgb_entry},
    {{"PSD", "Photoshop", "psd", kRead, 0, 0, nullptr, nullptr}, is_psd, read_psd_entry, nullptr},
    {{"CEL", "Autodesk / Animator Graphic (FLC and FLI formats)", "cel", kRead, 0, 0, nullptr, nullptr}, is_cel,
     read_cel_entry, nullptr},
    // The reader takes one index byte a pixel, not interleaved bit planes.
    {{"IFF", "Amiga Bitmap Graphic", "iff", kRead, 0, 0, nullptr, "8 bits"}, is_iff, read_iff_entry, nullptr},
    {{"PBM", "Portable Bitmap Format", "pbm", kReadWrite, 10, 10, nullptr, nullptr}, is_pbm, read_anymap_entry,
     write_pbm_entry},
    {{"PGM", "Portable Graymap Format", "pgm", kReadWrite, 11, 11, nullptr, nullptr}, is_pgm, read_anymap_entry,
     write_pgm_entry},
    {{"PPM", "Portable Pixmap Format", "ppm", kReadWrite | kColour, 12, 12, nullptr, nullptr}, is_ppm,
     read_anymap_entry, write_ppm_entry},
    // Type-8 data carry no signature and no size: they are found by extension
    // and read with the size their sidecar gives.
    {{"BIN", "ANSI/NIST-ITL 1-2000 Type-8 signature", "bin", kReadWrite | WK_FORMAT_OPTION_TYPE8, 0, 13, nullptr,
      nullptr},
     nullptr, read_type8_entry, write_type8_entry},
};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// True when `extension` is one of the ';'-separated list.
bool owns_extension(std::string_view list, std::string_view extension) {
  while (!list.empty()) {
    const std::size_t end = list.find(';');
    if (equal_ignoring_case(list.substr(0, end), extension)) return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

std::span<const FormatEntry> format_entries() { return kFormats; }

const FormatEntry *entry_of(const wk_format *format) {
  if (format == nullptr) return nullptr;
  for (const FormatEntry &entry : kFormats) {
    if (&entry.format == format) return &entry;
  }
  // A copy of an entry made by the caller: its name tells which.
  if (format->name == nullptr) return nullptr;
  for (const FormatEntry &entry : kFormats) {
    if (equal_ignoring_case(entry.format.name, format->name)) return &entry;
  }
  return nullptr;
}

const wk_format *format_of_file_code(int code) {
  for (const FormatEntry &entry : kFormats) {
    if (code != 0 && entry.format.file_code == code) return &entry.format;
  }
  return nullptr;
}

}  // namespace whorlkit::image

using whorlkit::image::FormatEntry;
using whorlkit::image::kFormats;

extern "C" {

int wk_format_count(void) { return static_cast<int>(std::size(kFormats)); }

const wk_format *wk_format_at(int index) {
  if (index < 0 || index >= wk_format_count()) return nullptr;
  return &kFormats[index].format;
}

const wk_format *wk_format_by_name(const char *name) {
  if (name == nullptr) return nullptr;
  for (const FormatEntry &entry : kFormats) {
    if (whorlkit::image::equal_ignoring_case(entry.format.name, name)) return &entry.format;
  }
  return nullptr;
}

const wk_format *wk_format_by_extension(const char *path_or_extension) {
  if (path_or_extension == nullptr) return nullptr;
  std::string_view text(path_or_extension);
  const std::size_t slash = text.find_last_of('/');
  if (slash != std::string_view::npos) text.remove_prefix(slash + 1);
  const std::size_t dot = text.find_last_of('.');
  if (dot != std::string_view::npos) text.remove_prefix(dot + 1);
  if (text.empty()) return nullptr;
  for (const FormatEntry &entry : kFormats) {
    if (whorlkit::image::owns_extension(entry.format.extensions, text)) return &entry.format;
  }
  return nullptr;
}

const wk_format *wk_format_by_content(const uint8_t *data, size_t size) {
  if (data == nullptr || size == 0) return nullptr;
  const std::span<const std::uint8_t> head(data, size);
  for (const FormatEntry &entry : kFormats) {
    if (entry.read != nullptr && entry.recognises != nullptr && entry.recognises(head)) return &entry.format;
  }
  return nullptr;
}

}  // extern "C"
