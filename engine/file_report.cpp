#include "file_report.h"

#include <concepts>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "engine/picture_files.h"
#include "wsq/wsq_feature_list.h"
#include "wsq/wsq_filter_bank.h"
#include "wsq/wsq_inspect.h"

namespace whorlview::engine {

namespace {

namespace wsq = whorlkit::wsq;

// Files larger than this are not described (WSQ streams are walked with int offsets).
constexpr std::uintmax_t kLargestDescribedFile = 1u << 30;

std::string decimal(double value, const char *format) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

template <std::integral Integer>
std::string number(Integer value) {
  return std::to_string(value);
}

void add_row(ReportTable &table, std::string name, std::string value) {
  table.rows.push_back({std::move(name), std::move(value)});
}

bool read_whole_file(const std::string &path, std::vector<std::uint8_t> &bytes, std::string &reason) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) {
    reason = "the file cannot be opened";
    return false;
  }
  const std::streamoff size = file.tellg();
  if (size < 0 || static_cast<std::uintmax_t>(size) > kLargestDescribedFile) {
    reason = "the file is too large to describe";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char *>(bytes.data()), size)) {
    reason = "the file cannot be read";
    return false;
  }
  return true;
}

void describe_wsq(const std::vector<std::uint8_t> &bytes, FileReport &report) {
  wsq::StreamDescription d;
  if (wsq::describe_stream({bytes.data(), bytes.size()}, d) != 0) {
    report.readable = false;
    report.reason = "the WSQ stream is damaged: its segments cannot be listed";
    return;
  }
  ReportTable frame{"Frame header", {}, {}};
  add_row(frame, "Width", number(d.frame.width));
  add_row(frame, "Height", number(d.frame.height));
  add_row(frame, "Black", number(d.frame.black));
  add_row(frame, "White", number(d.frame.white));
  add_row(frame, "Mean shift (M)", decimal(d.frame.m_shift, "%.6g"));
  add_row(frame, "Scale (R)", decimal(d.frame.r_scale, "%.6g"));
  add_row(frame, "Encoder number", number(d.frame.wsq_encoder));
  add_row(frame, "Software implementation number", number(d.frame.software));
  add_row(frame, "Resolution (ppi)", d.ppi > 0 ? number(d.ppi) : "none stated");
  report.tables.push_back(std::move(frame));

  ReportTable segments{"Segments", {"Marker", "Segment", "Offset", "Length", "Block data bytes", "Huffman table"}, {}};
  for (const auto &segment : d.segments) {
    char marker[8];
    std::snprintf(marker, sizeof marker, "%04X", segment.marker);
    segments.rows.push_back({marker, segment.name, number(segment.offset), number(segment.length),
                             segment.marker == wsq::kSOB ? number(segment.data_length) : "",
                             segment.huffman_table >= 0 ? number(segment.huffman_table) : ""});
  }
  report.tables.push_back(std::move(segments));

  int comment_number = 0;
  for (const std::string &comment : d.comments) {
    ++comment_number;
    wsq::FeatureList fields;
    if (comment.rfind("NIST_COM", 0) == 0 && wsq::string2fet(fields, comment) == 0) {
      ReportTable nistcom{"NISTCOM comment (comment " + number(comment_number) + ")", {"Field", "Value"}, {}};
      for (std::size_t i = 0; i < fields.names.size(); ++i)
        nistcom.rows.push_back({fields.names[i], fields.values[i].value_or("")});
      report.tables.push_back(std::move(nistcom));
    } else {
      ReportTable text{"Comment " + number(comment_number), {}, {}};
      text.rows.push_back({comment});
      report.tables.push_back(std::move(text));
    }
  }

  ReportTable transform{"Transform table", {"Filter", "Taps", "Coefficients"}, {}};
  for (const auto &[name, filter] : {std::pair{"Low-pass", &d.transform.lofilt}, std::pair{"High-pass", &d.transform.hifilt}}) {
    std::string coefficients;
    for (float c : *filter) coefficients += (coefficients.empty() ? "" : " ") + decimal(c, "%.8g");
    transform.rows.push_back({name, number(static_cast<long long>(filter->size())), coefficients});
  }
  report.tables.push_back(std::move(transform));

  ReportTable quantisation{"Quantisation table (bin centre " + decimal(d.bin_center, "%g") + ")",
                           {"Subband", "Bin width Q", "Zero bin width Z"}, {}};
  for (std::size_t k = 0; k < d.q.size(); ++k)
    quantisation.rows.push_back({number(static_cast<long long>(k)), decimal(d.q[k], "%.6g"), decimal(d.z[k], "%.6g")});
  report.tables.push_back(std::move(quantisation));

  ReportTable huffman{"Huffman tables", {"Table", "Codes", "Longest code (bits)"}, {}};
  for (const auto &table : d.huffman_tables)
    huffman.rows.push_back({number(table.id), number(table.codes), number(table.longest)});
  report.tables.push_back(std::move(huffman));

  ReportTable blocks{"Blocks", {"Block", "Offset", "Huffman table", "Data bytes"}, {}};
  int block = 0;
  for (const auto &segment : d.segments)
    if (segment.marker == wsq::kSOB)
      blocks.rows.push_back({number(++block), number(segment.offset), number(segment.huffman_table),
                             number(segment.data_length)});
  report.tables.push_back(std::move(blocks));

  if (d.frame.width >= 1 && d.frame.height >= 1) {
    wsq::WaveletTree tree;
    wsq::SubbandTable subbands;
    wsq::build_trees(d.frame.width, d.frame.height, tree, subbands);
    report.transformed_width = d.frame.width;
    report.transformed_height = d.frame.height;
    for (int k = 0; k < wsq::kCodedSubbands; ++k) {
      const wsq::Subband &band = subbands[static_cast<std::size_t>(k)];
      report.subbands.push_back({k, band.x, band.y, band.lx, band.ly, d.q[static_cast<std::size_t>(k)]});
    }
  }
}

}  // namespace

FileReport describe_file(const std::string &path, std::uint64_t max_pixels) {
  FileReport report;
  std::vector<std::uint8_t> bytes;
  if (!read_whole_file(path, bytes, report.reason)) return report;
  const wk_format *by_content = wk_format_by_content(bytes.data(), bytes.size());
  const wk_format *format = by_content != nullptr ? by_content : wk_format_by_extension(path.c_str());

  ReportTable file{"File", {}, {}};
  add_row(file, "Name", path);
  add_row(file, "Size (bytes)", number(static_cast<long long>(bytes.size())));
  add_row(file, "Format", format != nullptr ? std::string(format->name) + " - " + format->description : "unknown");
  report.tables.push_back(std::move(file));
  report.readable = true;

  if (format == wk_format_by_name("WSQ")) {
    describe_wsq(bytes, report);
    return report;
  }
  // Other formats: what the library reads from the file.
  Picture picture;
  ReadRequest request;
  request.max_pixels = max_pixels;
  const ReadOutcome outcome = read_picture_file(path, request, picture);
  if (!outcome.ok()) {
    report.readable = false;
    report.reason = outcome.reason;
    return report;
  }
  const wk_image &image = picture.image();
  ReportTable header{"Picture", {}, {}};
  add_row(header, "Width", number(image.width));
  add_row(header, "Height", number(image.height));
  add_row(header, "Channels", image.channels == 1 ? "1 (gray)" : "3 (red, green, blue)");
  add_row(header, "Resolution (ppi)", image.ppi > 0 ? number(image.ppi) : "none stated");
  if (!outcome.sidecar_path.empty()) add_row(header, "Sidecar", outcome.sidecar_path);
  if (image.comment != nullptr) add_row(header, "Comment", image.comment);
  report.tables.push_back(std::move(header));
  return report;
}

}  // namespace whorlview::engine
