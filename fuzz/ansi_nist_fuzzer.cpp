// Walks arbitrary bytes as an ANSI/NIST-ITL transaction, reads every field
// and decodes every record's image (at most 4 megapixels each), checks the
// bytes, edits them and builds a transaction from them. Whatever the bytes,
// every record and field must lie inside them; an editor writes a
// transaction without edits back unchanged, and with edits one the reader
// walks whole; what the builder writes passes the check.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "whorlkit.h"

namespace {

// A small gray picture made of the bytes, at least 65 pixels a side for WSQ.
std::vector<uint8_t> picture_pixels(const uint8_t *data, size_t size, int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = size == 0 ? 0 : data[i % size];
  return pixels;
}

void walk(const uint8_t *data, size_t size) {
  wk_ansi_nist_transaction *transaction = nullptr;
  if (wk_ansi_nist_open(data, size, &transaction) != WK_OK) return;
  const int count = wk_ansi_nist_record_count(transaction);
  for (int i = 0; i < count; ++i) {
    wk_ansi_nist_record record{};
    if (wk_ansi_nist_record_at(transaction, i, &record) != WK_OK || record.offset + record.length > size ||
        record.image_offset + record.image_size > size) {
      std::abort();
    }
    int fields = 0;
    wk_ansi_nist_field_count(transaction, i, &fields);
    for (int f = 0; f < fields; ++f) {
      wk_ansi_nist_field field{};
      if (wk_ansi_nist_field_at(transaction, i, f, &field) != WK_OK) std::abort();
      // Touch every byte so that a value outside its buffer shows up under ASan.
      unsigned sum = 0;
      for (size_t b = 0; b < field.length; ++b) sum += static_cast<unsigned char>(field.value[b]);
      (void)sum;
    }
    wk_read_options options{};
    options.limits.max_pixels = 4u << 20;
    options.allow_truncated = i % 2;
    wk_image image{};
    if (wk_ansi_nist_read_image(transaction, i, &options, &image, nullptr) == WK_OK) {
      unsigned sum = 0;
      for (int y = 0; y < image.height; ++y) {
        for (size_t x = 0; x < static_cast<size_t>(image.width) * image.channels; ++x) {
          sum += image.pixels[static_cast<size_t>(y) * image.stride + x];
        }
      }
      (void)sum;
    }
    wk_image_free(&image);
  }
  wk_ansi_nist_close(transaction);
}

void check(const uint8_t *data, size_t size) {
  const wk_limits limits{4u << 20};
  wk_ansi_nist_findings *findings = nullptr;
  if (wk_ansi_nist_validate(data, size, &limits, &findings) != WK_OK) return;
  for (int i = 0; i < wk_ansi_nist_finding_count(findings); ++i) {
    wk_ansi_nist_finding finding{};
    if (wk_ansi_nist_finding_at(findings, i, &finding) != WK_OK || finding.record < 1 ||
        std::strlen(finding.message) == 0) {
      std::abort();
    }
  }
  wk_ansi_nist_findings_free(findings);
}

void edit(const uint8_t *data, size_t size) {
  wk_ansi_nist_editor *editor = nullptr;
  if (wk_ansi_nist_editor_open(data, size, &editor) != WK_OK) return;
  uint8_t *out = nullptr;
  size_t out_size = 0;
  if (wk_ansi_nist_editor_write(editor, &out, &out_size) != WK_OK || out_size != size ||
      (size > 0 && std::memcmp(out, data, size) != 0)) {
    std::abort();
  }
  wk_free(out);
  // Edits steered by the last bytes: a field set, a picture replaced, a record removed.
  const uint8_t steer = size > 0 ? data[size - 1] : 0;
  const int record = steer % 8;
  const char value[] = "EDITED";
  wk_ansi_nist_editor_set_field(editor, record, 2 + steer % 30, value, sizeof value - 1);
  std::vector<uint8_t> pixels = picture_pixels(data, size, 65 + steer % 7, 66);
  const wk_image picture{65 + steer % 7, 66, 1, static_cast<size_t>(65 + steer % 7), pixels.data(), -1, nullptr};
  wk_ansi_nist_editor_replace_image(editor, (record + 1) % 8, &picture, 0.75);
  if (steer & 0x80) wk_ansi_nist_editor_remove_record(editor, (record + 2) % 8);
  if (wk_ansi_nist_editor_write(editor, &out, &out_size) == WK_OK) {
    wk_ansi_nist_transaction *edited = nullptr;
    if (wk_ansi_nist_open(out, out_size, &edited) != WK_OK || wk_ansi_nist_damage(edited, nullptr) != WK_OK) {
      std::abort();
    }
    wk_ansi_nist_close(edited);
    wk_free(out);
  }
  wk_ansi_nist_editor_free(editor);
}

// A name, a signature and a print made of the bytes: the result must pass the check.
void build(const uint8_t *data, size_t size) {
  wk_ansi_nist_builder *builder = nullptr;
  if (wk_ansi_nist_builder_new("0400", &builder) != WK_OK) std::abort();
  const char *const type1[][2] = {{"4", "CAR"},     {"5", "20261215"}, {"7", "DEST00000"},
                                  {"8", "ORIG0000"}, {"9", "TCN0042"}};
  for (const auto &field : type1) {
    wk_ansi_nist_builder_set_field(builder, 0, std::atoi(field[0]), field[1], std::strlen(field[1]));
  }
  // The bytes as a name: printable ASCII only, as the check wants.
  std::vector<char> name;
  for (size_t i = 0; i < size && name.size() < 200; ++i) {
    if (data[i] >= 0x20 && data[i] < 0x7F) name.push_back(static_cast<char>(data[i]));
  }
  int record = 0;
  wk_ansi_nist_builder_add_record(builder, 2, -1, &record);
  if (!name.empty()) wk_ansi_nist_builder_set_field(builder, record, 18, name.data(), name.size());
  const int width = 65 + static_cast<int>(size % 11);
  std::vector<uint8_t> pixels = picture_pixels(data, size, width, 70);
  const wk_image picture{width, 70, 1, static_cast<size_t>(width), pixels.data(), -1, nullptr};
  const char *const forms[][2] = {{"8", "G4"}, {"8", "RAW"}, {"14", "PNG"}, {"4", "WSQ20"}};
  const auto &form = forms[size % 4];
  wk_ansi_nist_builder_add_record(builder, std::atoi(form[0]), -1, &record);
  if (wk_ansi_nist_builder_set_image(builder, record, &picture, form[1]) != WK_OK) std::abort();
  uint8_t *out = nullptr;
  size_t out_size = 0;
  if (wk_ansi_nist_builder_write(builder, &out, &out_size) != WK_OK) std::abort();
  wk_ansi_nist_findings *findings = nullptr;
  if (wk_ansi_nist_validate(out, out_size, nullptr, &findings) != WK_OK || wk_ansi_nist_error_count(findings) != 0) {
    std::abort();
  }
  wk_ansi_nist_findings_free(findings);
  wk_free(out);
  wk_ansi_nist_builder_free(builder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  walk(data, size);
  check(data, size);
  edit(data, size);
  build(data, size);
  return 0;
}
