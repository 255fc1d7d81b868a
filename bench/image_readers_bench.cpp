// Reading a 1600 x 1500 picture from memory with the PCX, PSD, IFF, Animator
// and GIF readers, next to a plain copy of the bytes the picture holds (24-bit
// for PCX and PSD, 8-bit indices for the palette formats): the floor no
// reader can beat. Counters report megapixels per second.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "image/memory_readers.h"
#include "synthetic_fingerprint.h"

namespace {

// Builds one picture in several file formats in memory and times a reader on each. The encoders
// here write the headers and run coding by hand, except for GIF, which uses giflib. gray()
// supplies the pixels, and sample() derives three colour channels from them for PCX and PSD.
// read_picture and copy_picture hold the timed loops and report through the same function, so each
// reader can be set against a copy of equal size.
constexpr int kWidth = 1600;
constexpr int kHeight = 1500;
using Bytes = std::vector<uint8_t>;

const Bytes &gray() {
  static const Bytes pixels = whorlview::testsupport::synthetic_fingerprint(kWidth, kHeight);
  return pixels;
}

// The three planes of an RGB picture made from the fingerprint.
uint8_t sample(int channel, size_t i) {
  const uint8_t g = gray()[i];
  // For a gray value of 200 the channels are 200, 55 and 164. The third stays within 64 to 191.
  return channel == 0 ? g : channel == 1 ? static_cast<uint8_t>(255 - g) : static_cast<uint8_t>(g / 2 + 64);
}

// The writers append the low bits in the named byte order: 0x1234 becomes 34 12 here and 12 34 in
// put16be.
void put16le(Bytes &b, unsigned v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void put32le(Bytes &b, uint32_t v) { put16le(b, v & 0xFFFF), put16le(b, v >> 16); }
void put16be(Bytes &b, unsigned v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
void put32be(Bytes &b, uint32_t v) { put16be(b, v >> 16), put16be(b, v & 0xFFFF); }

// PackBits (PSD) and ByteRun1 (IFF): n >= 0 literal n + 1, n < 0 repeat 1 - n.
void pack_bits(Bytes &out, const uint8_t *row, size_t length) {
  size_t i = 0;
  while (i < length) {
    // A row of 5 5 5 7 8 becomes FE 05 01 07 08: a repeat of three is 1 - 3 = -2, and a literal of
    // two is stored as 1. Both kinds stop at 128 bytes, the most the count byte can express.
    size_t run = 1;
    while (i + run < length && row[i + run] == row[i] && run < 128) ++run;
    if (run >= 2) {
      out.insert(out.end(), {uint8_t(1 - int(run)), row[i]});
      i += run;
      continue;
    }
    // The literal ends before the next equal pair, which the outer loop then codes as a run. Since
    // no pair starts at i, it holds at least one byte, so the count cannot go below 0.
    size_t j = i;
    while (j < length && j - i < 128 && !(j + 1 < length && row[j] == row[j + 1])) ++j;
    out.push_back(uint8_t(j - i - 1));
    out.insert(out.end(), row + i, row + j);
    i = j;
  }
}

Bytes pcx_rgb() {
  Bytes b(128, 0);
  b[0] = 10, b[1] = 5, b[2] = 1, b[3] = 8;
  // PCX stores the last column and row, not the size: 1599 is 3F 06. The bytes per line further
  // down hold the full 1600.
  b[8] = uint8_t(kWidth - 1), b[9] = uint8_t((kWidth - 1) >> 8);
  b[10] = uint8_t(kHeight - 1), b[11] = uint8_t((kHeight - 1) >> 8);
  b[65] = 3, b[66] = uint8_t(kWidth), b[67] = uint8_t(kWidth >> 8), b[68] = 1;
  for (int y = 0; y < kHeight; ++y) {
    // Each line holds its three channels in turn, and a run ends with its channel, so it does not
    // cross into the next one.
    for (int c = 0; c < 3; ++c) {
      for (int x = 0; x < kWidth;) {
        const uint8_t v = sample(c, size_t(y) * kWidth + x);
        int run = 1;
        while (x + run < kWidth && run < 63 && sample(c, size_t(y) * kWidth + x + run) == v) ++run;
        // The two top bits mark a count, which leaves six bits and a limit of 63. A single value
        // from 0xC0 up needs a count as well, or it would be read as one: C5 is written as C1 C5.
        if (run > 1 || v >= 0xC0) b.push_back(uint8_t(0xC0 | run));
        b.push_back(v);
        x += run;
      }
    }
  }
  return b;
}

Bytes psd_rgb() {
  Bytes b = {'8', 'B', 'P', 'S'};
  put16be(b, 1);
  b.insert(b.end(), 6, 0);
  // Three channels, then height before width, 8 bits per channel and RGB mode.
  put16be(b, 3), put32be(b, kHeight), put32be(b, kWidth), put16be(b, 8), put16be(b, 3);
  // Three empty sections, followed by compression 1 for run-length coded rows.
  put32be(b, 0), put32be(b, 0), put32be(b, 0), put16be(b, 1);
  Bytes data;
  std::vector<unsigned> counts;
  Bytes row(kWidth);
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) row[x] = sample(c, size_t(y) * kWidth + x);
      const size_t before = data.size();
      pack_bits(data, row.data(), row.size());
      counts.push_back(unsigned(data.size() - before));
    }
  }
  // The format puts the packed sizes of all 4500 rows ahead of the data, which is why the rows are
  // first gathered in a separate buffer.
  for (unsigned n : counts) put16be(b, n);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes iff_ilbm() {
  Bytes form = {'I', 'L', 'B', 'M', 'B', 'M', 'H', 'D'};
  // The length covers the fields up to the page size: 8 bytes of size and position, 8 single bytes
  // and 4 bytes of page size.
  put32be(form, 20);
  put16be(form, kWidth), put16be(form, kHeight), put32be(form, 0);
  form.insert(form.end(), {8, 0, 1, 0, 0, 0, 1, 1});
  put16be(form, kWidth), put16be(form, kHeight);
  form.insert(form.end(), {'C', 'M', 'A', 'P'});
  put32be(form, 768);
  for (int i = 0; i < 256; ++i) form.insert(form.end(), 3, uint8_t(i));
  Bytes body;
  // Plane rows are padded to whole 16-bit words; 1600 pixels need 100 words, or 200 bytes.
  const size_t plane_bytes = (kWidth + 15) / 16 * 2;
  Bytes plane(plane_bytes);
  for (int y = 0; y < kHeight; ++y) {
    for (int p = 0; p < 8; ++p) {
      // Bits are only ever set below, so the plane must be cleared before each use.
      std::fill(plane.begin(), plane.end(), 0);
      for (int x = 0; x < kWidth; ++x) {
        // Bit p of the index goes to plane p, leftmost pixel in the top bit: x = 10 sets 0x20 in
        // byte 1.
        if ((gray()[size_t(y) * kWidth + x] >> p) & 1) plane[x >> 3] |= uint8_t(0x80 >> (x & 7));
      }
      pack_bits(body, plane.data(), plane.size());
    }
  }
  form.insert(form.end(), {'B', 'O', 'D', 'Y'});
  put32be(form, uint32_t(body.size()));
  form.insert(form.end(), body.begin(), body.end());
  // Chunks start at even offsets. The padding byte counts in the FORM length but not in the BODY
  // length written above.
  if (body.size() % 2) form.push_back(0);
  Bytes b = {'F', 'O', 'R', 'M'};
  put32be(b, uint32_t(form.size()));
  b.insert(b.end(), form.begin(), form.end());
  return b;
}

Bytes animator_cel() {
  Bytes b;
  put16le(b, 0x9119), put16le(b, kWidth), put16le(b, kHeight), put32le(b, 0);
  b.insert(b.end(), {8, 0});
  put32le(b, kWidth * kHeight);
  // Fills the header up to 32 bytes with zeros; the palette must start right after it.
  b.resize(32, 0);
  // This palette has six-bit levels, so 0 to 255 is brought down to 0 to 63.
  for (int i = 0; i < 256; ++i) b.insert(b.end(), 3, uint8_t(i / 4));
  b.insert(b.end(), gray().begin(), gray().end());
  return b;
}

Bytes fli_byte_run() {
  Bytes runs;
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t *row = gray().data() + size_t(y) * kWidth;
    runs.push_back(0);
    for (int x = 0; x < kWidth;) {
      // The signs are the reverse of pack_bits: a positive count repeats and a negative one
      // introduces literals, so 5 5 5 7 8 becomes 03 05 FE 07 08. Both stop at 127.
      int run = 1;
      while (x + run < kWidth && run < 127 && row[x + run] == row[x]) ++run;
      if (run >= 2) {
        runs.insert(runs.end(), {uint8_t(run), row[x]});
        x += run;
        continue;
      }
      int end = x;
      while (end < kWidth && end - x < 127 && !(end + 1 < kWidth && row[end] == row[end + 1])) ++end;
      runs.push_back(uint8_t(-(end - x)));
      runs.insert(runs.end(), row + x, row + end);
      x = end;
    }
  }
  Bytes colours;
  // One packet that skips no entries; its count of 0 stands for 256 colours.
  put16le(colours, 1);
  colours.insert(colours.end(), {0, 0});
  for (int i = 0; i < 256; ++i) colours.insert(colours.end(), 3, uint8_t(i));
  Bytes b;
  put32le(b, 0), put16le(b, 0xAF12), put16le(b, 1), put16le(b, kWidth), put16le(b, kHeight), put16le(b, 8);
  b.resize(128, 0);
  // The frame length includes its own 16-byte header and the 6-byte headers of both chunks. The
  // colours take 4 + 768 = 772 bytes, so their chunk is 778 long.
  put32le(b, uint32_t(16 + 6 + colours.size() + 6 + runs.size())), put16le(b, 0xF1FA), put16le(b, 2);
  b.insert(b.end(), 8, 0);
  put32le(b, uint32_t(6 + colours.size())), put16le(b, 4);
  b.insert(b.end(), colours.begin(), colours.end());
  put32le(b, uint32_t(6 + runs.size())), put16le(b, 15);
  b.insert(b.end(), runs.begin(), runs.end());
  return b;
}

// giflib calls this for its output and takes a count other than the one asked for as a write
// error. UserData is the buffer given to EGifOpen, which must outlive the encoder.
int append_output(GifFileType *gif, const GifByteType *bytes, int length) {
  auto *out = static_cast<Bytes *>(gif->UserData);
  out->insert(out->end(), bytes, bytes + length);
  return length;
}

Bytes gif_gray() {
  Bytes out;
  int error = 0;
  GifFileType *gif = EGifOpen(&out, append_output, &error);
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
  ColorMapObject *map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
  // With no map of its own, the image uses the screen's palette.
  EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
  Bytes row(kWidth);
  for (int y = 0; y < kHeight; ++y) {
    // EGifPutLine takes a writable line, so each row is copied out of the constant picture first.
    std::memcpy(row.data(), gray().data() + size_t(y) * kWidth, kWidth);
    EGifPutLine(gif, row.data(), kWidth);
  }
  // Closing writes the end of the file, so it must come before out is returned. The map is still
  // this function's to free.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

void report(benchmark::State &state, size_t bytes_per_picture) {
  // The benchmark library multiplies this by the iterations and divides by the time, so one
  // picture's 2.4 megapixels is enough.
  state.counters["Mpx/s"] =
      benchmark::Counter(double(kWidth) * kHeight * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes_per_picture));
}

void read_picture(benchmark::State &state, const Bytes &file, int (*reader)(std::span<const uint8_t>, ImageRecord *),
                  size_t bytes_per_picture) {
  // One record serves the whole run, set up before the first read and freed after the last.
  ImageRecord record;
  init_image(&record);
  for (auto _ : state) {
    if (reader(file, &record) != NoError) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(record.pixels);
  }
  free_image(&record);
  report(state, bytes_per_picture);
}

void copy_picture(benchmark::State &state, size_t bytes_per_picture) {
  // Both buffers are filled on creation, so their memory is already in use when timing starts.
  const Bytes source(bytes_per_picture, 7);
  Bytes target(bytes_per_picture);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  report(state, bytes_per_picture);
}

// The sizes are 7,200,000 and 2,400,000 bytes; the cast comes first so that the product is
// computed as size_t.
constexpr size_t kRgbBytes = size_t(kWidth) * kHeight * 3;
constexpr size_t kIndexBytes = size_t(kWidth) * kHeight;

void BM_ReadPcxRgbRle(benchmark::State &s) {
  // Static, because the library may call a benchmark several times while it settles the iteration
  // count; the file is encoded only on the first call.
  static const Bytes file = pcx_rgb();
  read_picture(s, file, whorlkit::image::read_pcx_memory, kRgbBytes);
}
void BM_ReadPsdRgbRle(benchmark::State &s) {
  static const Bytes file = psd_rgb();
  read_picture(s, file, whorlkit::image::read_psd_memory, kRgbBytes);
}
void BM_CopyRgbPicture(benchmark::State &s) { copy_picture(s, kRgbBytes); }
void BM_ReadIffIlbm8Planes(benchmark::State &s) {
  static const Bytes file = iff_ilbm();
  read_picture(s, file, whorlkit::image::read_iff_memory, kIndexBytes);
}
void BM_ReadAnimatorCel(benchmark::State &s) {
  static const Bytes file = animator_cel();
  read_picture(s, file, whorlkit::image::read_cel_memory, kIndexBytes);
}
void BM_ReadFlcByteRun(benchmark::State &s) {
  static const Bytes file = fli_byte_run();
  // The same reader as for the cel above takes this file, here with run-length coded pixels in
  // place of raw ones.
  read_picture(s, file, whorlkit::image::read_cel_memory, kIndexBytes);
}
void BM_ReadGif8Bit(benchmark::State &s) {
  static const Bytes file = gif_gray();
  read_picture(s, file, whorlkit::image::read_gif_memory, kIndexBytes);
}
void BM_CopyIndexedPicture(benchmark::State &s) { copy_picture(s, kIndexBytes); }

BENCHMARK(BM_ReadPcxRgbRle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPsdRgbRle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyRgbPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadIffIlbm8Planes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAnimatorCel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFlcByteRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGif8Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyIndexedPicture)->Unit(benchmark::kMillisecond);

}  // namespace
