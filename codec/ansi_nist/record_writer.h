// Writing the parts of a transaction, shared by the builder and the editor:
// tagged records with their LEN, binary headers, and pictures coded in a
// record's compression.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "whorlkit/wk.h"

namespace whorlkit::ansi_nist {

using ByteVector = std::vector<std::uint8_t>;

struct FieldValue {
  int number = 0;
  ByteVector value;
};

// "T.001:LEN" then `fields` (without LEN) in the order given, GS between
// them and FS at the end; LEN counts the whole record, its own digits too.
ByteVector tagged_record_bytes(int type, const std::vector<FieldValue> &fields);

void put_big_endian(ByteVector &out, std::uint32_t value, int bytes);

ByteVector text_bytes(const std::string &text);
// Hands the written transaction to the caller as one buffer it releases with
// wk_free.
int hand_out(const ByteVector &bytes, uint8_t **data, size_t *size);

// The status of `action`, or WK_ERR_NOMEM when memory runs out inside it:
// no exception crosses the C interface.
template <typename Action>
int guarded(Action action) {
  try {
    return action();
  } catch (const std::bad_alloc &) {
    return WK_ERR_NOMEM;
  }
}

// Writes a transaction with `write` (which fills a ByteVector and returns a
// status) and hands it out.
template <typename Write>
int write_and_hand_out(Write write, uint8_t **data, size_t *size) {
  return guarded([&]() -> int {
    ByteVector out;
    if (const int status = write(out); status != WK_OK) return status;
    return hand_out(out, data, size);
  });
}

// A picture coded for a record.
struct CodedPicture {
  ByteVector data;
  int width = 0;
  int height = 0;
  int channels = 1;  // of the coded picture
};

// Codes `image` in `compression`: "WSQ20" (at `bitrate` and `ppi`, gray),
// "PNG", "JPEGB", "JP2" (through the format registry), "NONE" (the pixels
// as they are), "RAW" or "G4" (Type-8 data of the gray picture). `gray`
// makes the picture gray first, `colour` makes a gray one colour (for a
// record stating 24 bits). WK_ERR_UNSUPPORTED for another compression.
int code_picture(const wk_image &image, const std::string &compression, bool gray, bool colour, double bitrate,
                 int ppi, CodedPicture &coded);

}  // namespace whorlkit::ansi_nist
