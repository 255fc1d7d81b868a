// Damaged files for every reader: cut short at several points, declaring
// huge sizes, or holding runs that pass their row. Each gives its status, an
// empty record and no crash (the ASan build checks the last).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "image/memory_readers.h"
#include "reader_test_support.h"

namespace reader_tests {
namespace {

using namespace whorlkit::image;
using MemoryEntry = int (*)(std::span<const uint8_t>, ImageRecord *);

// Picks the reader by what follows the last dot. Anything not listed goes to the CEL reader, which
// is how the .fli fixtures get there along with the .cel ones. A name without a dot does too, as
// npos + 1 is 0 and the whole name is compared.
MemoryEntry reader_for(const std::string &name) {
  const std::string extension = name.substr(name.rfind('.') + 1);
  if (extension == "pcx") return read_pcx_memory;
  if (extension == "psd") return read_psd_memory;
  if (extension == "iff") return read_iff_memory;
  if (extension == "gif") return read_gif_memory;
  return read_cel_memory;
}

using Damage = std::function<void(std::vector<uint8_t> &)>;

Damage cut_to(size_t length) {
  // Without the minimum, a length beyond the end would make resize grow the file with zeros
  // instead of cutting it.
  return [length](std::vector<uint8_t> &b) { b.resize(std::min(length, b.size())); };
}
Damage cut_by(size_t count) {
  // The count must not exceed the file's size, because the unsigned subtraction would wrap to a
  // huge length. A count of 0 leaves the file whole, as the entry without an image uses it.
  return [count](std::vector<uint8_t> &b) { b.resize(b.size() - count); };
}
Damage set_bytes(size_t at, std::vector<uint8_t> values) {
  // Overwrites in place and never lengthens the file, so the fixture must reach past the last byte
  // written. The values are captured by copy and outlive the call that made the damage.
  return [at, values](std::vector<uint8_t> &b) { std::copy(values.begin(), values.end(), b.begin() + long(at)); };
}

// Bytes at an offset into the data of the first chunk with this identifier.
Damage set_in_chunk(const char *id, size_t at, std::vector<uint8_t> values) {
  return [id, at, values](std::vector<uint8_t> &b) {
    // Looks for the four letters anywhere in the file rather than walking the chunks, so the first
    // match must be the chunk meant, and it must exist. The 8 bytes skipped are the identifier and
    // the chunk's 4-byte length. The pointer itself is captured, so id has to be a string literal
    // or live as long.
    const auto chunk = std::search(b.begin(), b.end(), id, id + 4);
    std::copy(values.begin(), values.end(), chunk + 8 + long(at));
  };
}

struct DamagedFile {
  const char *fixture;
  const char *what;
  Damage damage;
  int status;
};

// Offsets are those of the format's header fields. In PCX, bytes 8 to 11 are the last column and
// row, so 0xFFFF gives 65535 + 1 = 65536 pixels. The 256-colour palette is found from the end of
// the file, 769 bytes with its marker: losing one byte moves the marker out of place, and 600
// bytes are too few to hold it. In IFF, 0x1E is the compression byte, 10 bytes into the BMHD data
// that start at 20. A 0x7F at the start of BODY announces 128 literal bytes.
const DamagedFile kDamagedFiles[] = {
    {"pcx_netpbm_16_planes.pcx", "empty", cut_to(0), ReadFailed},
    {"pcx_netpbm_16_planes.pcx", "inside the header", cut_to(70), ReadFailed},
    {"pcx_netpbm_16_planes.pcx", "header only", cut_to(128), ReadFailed},
    {"pcx_netpbm_16_planes.pcx", "inside the data", cut_to(160), ReadFailed},
    {"pcx_netpbm_16_planes.pcx", "last byte", cut_by(1), ReadFailed},
    {"pcx_netpbm_16_planes.pcx", "65536 x 65536", set_bytes(8, {0xFF, 0xFF, 0xFF, 0xFF}), InvalidSize},
    {"pcx_netpbm_16_planes.pcx", "zero bytes per line", set_bytes(66, {0, 0}), CorruptFile},
    {"pcx_netpbm_256.pcx", "palette marker lost", cut_by(1), UnsupportedOption},
    {"pcx_netpbm_256.pcx", "shorter than a palette", cut_to(600), ReadFailed},
    {"pcx_netpbm_rgb.pcx", "run data cut", cut_to(300), ReadFailed},
    {"psd_imagemagick_rgb_rle.psd", "inside the header", cut_to(20), ReadFailed},
    {"psd_imagemagick_rgb_rle.psd", "inside the sections", cut_to(40), ReadFailed},
    {"psd_imagemagick_rgb_rle.psd", "inside the data", cut_by(100), ReadFailed},
    {"psd_imagemagick_rgb_rle.psd", "last byte", cut_by(1), ReadFailed},
    {"psd_imagemagick_rgb_rle.psd", "width 2^31", set_bytes(18, {0x80, 0, 0, 0}), InvalidSize},
    {"psd_imagemagick_rgb_raw.psd", "raw data cut", cut_by(1), ReadFailed},
    {"psd_imagemagick_gray.psd", "resources longer than the file", set_bytes(30, {0x7F, 0xFF, 0xFF, 0xFF}),
     ReadFailed},
    {"iff_netpbm_4planes.iff", "inside the FORM header", cut_to(10), ReadFailed},
    {"iff_netpbm_4planes.iff", "inside BMHD", cut_to(30), ReadFailed},
    {"iff_netpbm_4planes.iff", "inside BODY", cut_by(20), ReadFailed},
    {"iff_netpbm_4planes.iff", "last byte", cut_by(1), ReadFailed},
    {"iff_netpbm_4planes.iff", "65535 x 65535", set_bytes(20, {0xFF, 0xFF, 0xFF, 0xFF}), InvalidSize},
    {"iff_netpbm_4planes.iff", "ByteRun1 body taken as raw", set_bytes(0x1E, {0}), CorruptFile},
    {"iff_netpbm_8planes.iff", "a literal run past the row", set_in_chunk("BODY", 0, {0x7F}), CorruptFile},
    {"cel_animator.cel", "inside the header", cut_to(20), ReadFailed},
    {"cel_animator.cel", "inside the palette", cut_to(400), ReadFailed},
    {"cel_animator.cel", "last byte", cut_by(1), ReadFailed},
    {"cel_animator.cel", "65535 x 65535", set_bytes(2, {0xFF, 0xFF, 0xFF, 0xFF}), InvalidSize},
    {"fli_first_frame.fli", "inside the header", cut_to(100), ReadFailed},
    {"fli_first_frame.fli", "inside the first frame", cut_to(400), ReadFailed},
    {"fli_first_frame.fli", "65535 x 65535", set_bytes(8, {0xFF, 0xFF, 0xFF, 0xFF}), InvalidSize},
    {"fli_first_frame.fli", "sub-chunk longer than its frame", set_bytes(144, {0xFF, 0xFF, 0, 0}), CorruptFile},
    {"flc_prefix_copy.cel", "frame size below its header", set_bytes(154, {8, 0, 0, 0}), CorruptFile},
    {"gif_netpbm_interlaced.gif", "inside the signature", cut_to(3), OpenFailed},
    {"gif_netpbm_interlaced.gif", "inside the colour map", cut_to(100), OpenFailed},
    {"gif_netpbm_interlaced.gif", "inside the image data", cut_by(60), InvalidFormat},
    {"gif_netpbm_interlaced.gif", "65535 x 65535 screen", set_bytes(6, {0xFF, 0xFF, 0xFF, 0xFF}), InvalidSize},
    {"gif_no_image.gif", "no image", cut_by(0), InvalidFormat},
};

TEST(DamagedFiles, EachGivesItsStatusAndAnEmptyRecord) {
  for (const DamagedFile &d : kDamagedFiles) {
    SCOPED_TRACE(std::string(d.fixture) + ": " + d.what);
    std::vector<uint8_t> bytes = read_file(fixture_path(d.fixture));
    // Stops the test if a fixture is missing or empty, since set_bytes would then write outside
    // the vector.
    ASSERT_FALSE(bytes.empty());
    d.damage(bytes);
    Record r;
    EXPECT_EQ(reader_for(d.fixture)(bytes, r.get()), d.status);
    // The stored last error has to agree with the status just returned, so it is read before the
    // next reader runs.
    EXPECT_EQ(get_last_error(), d.status);
    EXPECT_EQ(r->pixels, nullptr);
    EXPECT_EQ(r->palette, nullptr);
    EXPECT_EQ(r->width, 0u);
  }
}

// Every prefix of every fixture: a clear status, never a half-filled record.
TEST(DamagedFiles, EveryPrefixOfEveryFixtureIsRefusedCleanlyOrRead) {
  for (const char *name : {"pcx_netpbm_16_planes.pcx", "pcx_netpbm_256.pcx", "pcx_netpbm_rgb.pcx",
                           "pcx_pillow_mono.pcx", "psd_imagemagick_rgb_rle.psd", "psd_imagemagick_indexed.psd",
                           "iff_netpbm_4planes.iff", "iff_netpbm_maskplane.iff", "iff_pbm_padded.iff",
                           "cel_animator.cel", "fli_first_frame.fli", "flc_prefix_copy.cel",
                           "gif_netpbm_interlaced.gif", "gif_offset_on_screen.gif"}) {
    const std::vector<uint8_t> bytes = read_file(fixture_path(name));
    // Lengths run from 0 to one byte short of the file; the whole file is not tried here.
    for (size_t length = 0; length < bytes.size(); ++length) {
      Record r;
      const int status = reader_for(name)(std::span(bytes).first(length), r.get());
      // A prefix may also be read successfully, when the cut falls behind the last byte the reader
      // needs. The test therefore fixes no status for a length and checks only what a refusal
      // leaves behind.
      if (status != NoError) {
        // A short file has to be refused for its content. OutOfMemory would mean that the reader
        // asked for memory on the word of a header before finding that the data are not there.
        ASSERT_NE(status, OutOfMemory) << name << " cut to " << length;
        ASSERT_EQ(r->pixels, nullptr) << name << " cut to " << length;
      }
    }
  }
}

}  // namespace
}  // namespace reader_tests
