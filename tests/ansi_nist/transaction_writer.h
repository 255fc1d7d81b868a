// A small writer of ANSI/NIST-ITL transactions (traditional encoding) for
// fixtures: tagged records "T.NNN:value" with GS between fields and FS at
// the end, LEN counting the whole record; binary Type-4 and Type-8 records
// with their big-endian headers; a Type-1 record whose CNT lists the others.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ansinist_test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr char kFS = 0x1C;
inline constexpr char kGS = 0x1D;
inline constexpr char kRS = 0x1E;
inline constexpr char kUS = 0x1F;

struct Field {
  int number;
  std::string value;
};

// A tagged record of `type`: LEN, then `fields` in order, then the image
// data as field 999 when there are any.
inline Bytes tagged_record(int type, const std::vector<Field> &fields, const std::optional<Bytes> &image = {}) {
  auto tag = [type](int number) {
    char text[24];
    std::snprintf(text, sizeof text, "%d.%03d:", type, number);
    return std::string(text);
  };
  std::string body;
  for (const Field &field : fields) body += kGS + tag(field.number) + field.value;
  if (image) body += kGS + tag(999) + std::string(image->begin(), image->end());
  body += kFS;
  // LEN counts its own digits: grow it until it covers them.
  std::size_t length = tag(1).size() + body.size();
  while (tag(1).size() + std::to_string(length).size() + body.size() != length) {
    length = tag(1).size() + std::to_string(length).size() + body.size();
  }
  const std::string record = tag(1) + std::to_string(length) + body;
  return Bytes(record.begin(), record.end());
}

inline void put_be(Bytes &out, std::uint32_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A Type-4 record: one finger position (the other five unused), ISR 0.
inline Bytes type4_record(int idc, int position, int width, int height, int compression, const Bytes &data) {
  Bytes record;
  put_be(record, static_cast<std::uint32_t>(18 + data.size()), 4);
  record.insert(record.end(), {static_cast<std::uint8_t>(idc), 0, static_cast<std::uint8_t>(position), 255, 255,
                               255, 255, 255, 0});
  put_be(record, static_cast<std::uint32_t>(width), 2);
  put_be(record, static_cast<std::uint32_t>(height), 2);
  record.push_back(static_cast<std::uint8_t>(compression));
  record.insert(record.end(), data.begin(), data.end());
  return record;
}

// A Type-8 record of the subject's signature: SRT 0 raw, 1 Group 4, 2 vectors.
inline Bytes type8_record(int idc, int representation, int width, int height, const Bytes &data) {
  Bytes record;
  put_be(record, static_cast<std::uint32_t>(12 + data.size()), 4);
  record.insert(record.end(), {static_cast<std::uint8_t>(idc), 0, static_cast<std::uint8_t>(representation), 0});
  put_be(record, static_cast<std::uint32_t>(width), 2);
  put_be(record, static_cast<std::uint32_t>(height), 2);
  record.insert(record.end(), data.begin(), data.end());
  return record;
}

// A tagged image record (Types 10, 13 to 17) at 500 pixels per inch.
inline Bytes image_record(int type, int idc, int width, int height, const std::string &compression, int bits,
                          const Bytes &data, int position = 1) {
  std::vector<Field> fields = {{2, std::to_string(idc)},
                               {3, type == 10 ? "FACE" : "0"},
                               {4, "TESTAGENCY"},
                               {5, "20240131"},
                               {6, std::to_string(width)},
                               {7, std::to_string(height)},
                               {8, "1"},
                               {9, "500"},
                               {10, "500"},
                               {11, compression},
                               {12, type == 10 ? (bits == 24 ? "RGB" : "GRAY") : std::to_string(bits)}};
  if (type != 10) fields.push_back({13, std::to_string(position)});
  return tagged_record(type, fields, data);
}

inline Bytes type2_record(int idc, const std::string &name) {
  return tagged_record(2, {{2, std::to_string(idc)}, {18, name}});
}

struct Record {
  int type;
  int idc;
  Bytes bytes;
};

// The Type-1 record listing `listed` (type, IDC) in CNT, followed by the
// records. `listed` defaults to the records themselves.
inline Bytes transaction_bytes(const std::vector<Record> &records,
                         std::optional<std::vector<std::pair<int, int>>> listed = {}) {
  if (!listed) {
    listed.emplace();
    for (const Record &record : records) listed->emplace_back(record.type, record.idc);
  }
  std::string content = std::string("1") + kUS + std::to_string(listed->size());
  for (const auto &[type, idc] : *listed) content += kRS + std::to_string(type) + kUS + std::to_string(idc);
  Bytes out = tagged_record(1, {{2, "0500"},
                                {3, content},
                                {4, "CAR"},
                                {5, "20240131"},
                                {7, "DAI000000"},
                                {8, "ORI000000"},
                                {9, "TCN-0001"},
                                {11, "19.69"},
                                {12, "19.69"}});
  for (const Record &record : records) out.insert(out.end(), record.bytes.begin(), record.bytes.end());
  return out;
}

}  // namespace ansinist_test
