// The walked form of an ANSI/NIST-ITL transaction, shared by the walk and
// the image decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "whorlkit/ansi_nist.h"

// How a record's image data are coded, as far as decoding is concerned.
enum class ImageCoding { None, Uncompressed, Wsq, Jpeg, Jpeg2000, Png, Type8Raw, Type8Group4, Unsupported };

struct AnsiNistField {
  int number = 0;
  // The value lies in the transaction's bytes, or for binary records in the
  // record's header text.
  bool in_header_text = false;
  std::size_t offset = 0;
  std::size_t length = 0;
};

struct AnsiNistRecord {
  AnsiNistRecord() {
    info.idc = -1;
    info.ppi = -1;
    info.position = -1;
  }
  wk_ansi_nist_record info{};
  ImageCoding coding = ImageCoding::None;
  std::vector<AnsiNistField> fields;
  std::string header_text;  // the header items of a binary record as decimal text
};

struct wk_ansi_nist_transaction {
  std::vector<std::uint8_t> bytes;
  std::vector<AnsiNistRecord> records;
  int damage = WK_OK;
};
