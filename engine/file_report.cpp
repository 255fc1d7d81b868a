/*
 * Builds a report about one picture file as a list of titled tables of text. The file is read
 * whole and its format found, which gives the first table; a WSQ file is then described from those
 * bytes segment by segment, while other formats are decoded and only the picture's header values
 * are listed. Tables are appended in the order they are to appear. A failure after the first table
 * clears `readable` and sets the reason, but the tables already added stay in the report.
 */
#include "file_report.h"

#include <concepts>
#include <cstdio>
#include <iterator>

#include "engine/picture_files.h"
#include "whorlkit.h"

namespace whorlview::engine {

namespace {

std::string decimal(double value, const char *format) {
  // snprintf cuts longer text to 63 characters and still terminates it; the short %g forms used
  // here fit easily.
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Small integer types are promoted by std::to_string, so an 8-bit 65 gives "65" and not "A". The
// constraint keeps floating-point values out; they go through decimal(), where the caller picks
// the precision.
template <std::integral Integer>
std::string number(Integer value) {
  return std::to_string(value);
}

void add_row(ReportTable &table, std::string name, std::string value) {
  table.rows.push_back({std::move(name), std::move(value)});
}

// The file whole, within the library's default size; false with the reason
// for the user when it cannot be read.
bool read_whole_file(const std::string &path, FileBytes &bytes, std::string &reason) {
  const int status = bytes.read(path);
  if (status == WK_OK) return true;
  // The size limit gets its own wording because the user can understand it without the library's
  // terms; other failures use the library's message for the status.
  reason = status == WK_ERR_LIMIT ? "the file is too large to describe" : wk_status_message(status);
  return false;
}

// Owns a description for the scope of describe_wsq.
struct DescriptionHandle {
  // Filled through its address by wk_wsq_describe. Frames, segments and strings obtained from it
  // belong to the description, so they must be turned into report text before the handle goes out
  // of scope.
  wk_wsq_description *d = nullptr;
  ~DescriptionHandle() { wk_wsq_description_free(d); }
};

// Walks the library's description of the stream and adds its tables, then the subband layout. The
// segment list is walked twice: once for all segments, once for the blocks alone.
void describe_wsq(const FileBytes &bytes, FileReport &report) {
  DescriptionHandle handle;
  if (wk_wsq_describe(bytes.data(), bytes.size(), &handle.d) != WK_OK) {
    report.readable = false;
    report.reason = "the WSQ stream is damaged: its segments cannot be listed";
    return;
  }
  const wk_wsq_description *d = handle.d;
  const wk_wsq_frame &f = *wk_wsq_description_frame(d);
  const int ppi = wk_wsq_description_ppi(d);
  ReportTable frame{"Frame header", {}, {}};
  add_row(frame, "Width", number(f.width));
  add_row(frame, "Height", number(f.height));
  add_row(frame, "Black", number(f.black));
  add_row(frame, "White", number(f.white));
  add_row(frame, "Mean shift (M)", decimal(f.mean_shift, "%.6g"));
  add_row(frame, "Scale (R)", decimal(f.scale, "%.6g"));
  add_row(frame, "Encoder number", number(f.encoder));
  add_row(frame, "Software implementation number", number(f.software));
  add_row(frame, "Resolution (ppi)", ppi > 0 ? number(ppi) : "none stated");
  report.tables.push_back(std::move(frame));

  // The marker that opens a block of coded data. Only these segments show a data length in the
  // segment table, and only they enter the block table.
  constexpr unsigned kStartOfBlock = 0xFFA3;
  const int segment_count = wk_wsq_description_segment_count(d);
  ReportTable segments{"Segments", {"Marker", "Segment", "Offset", "Length", "Block data bytes", "Huffman table"}, {}};
  for (int i = 0; i < segment_count; ++i) {
    const wk_wsq_segment &segment = *wk_wsq_description_segment(d, i);
    char marker[8];
    std::snprintf(marker, sizeof marker, "%04X", segment.marker);
    // Cells that do not apply stay blank instead of showing a misleading number: a negative
    // huffman_table means that the segment names none, while 0 is a real table number.
    segments.rows.push_back({marker, segment.name, number(segment.offset), number(segment.length),
                             segment.marker == kStartOfBlock ? number(segment.data_length) : "",
                             segment.huffman_table >= 0 ? number(segment.huffman_table) : ""});
  }
  report.tables.push_back(std::move(segments));

  const int comment_count = wk_wsq_description_comment_count(d);
  for (int c = 0; c < comment_count; ++c) {
    // The library counts comments from 0, the titles from 1: c = 0 is shown as comment 1.
    const std::string comment_number = number(c + 1);
    const int field_count = wk_wsq_description_comment_field_count(d, c);
    // A comment that yields name and value fields is shown as a table of them; one without fields
    // is shown as its whole text in a single cell.
    if (field_count > 0) {
      ReportTable nistcom{"NISTCOM comment (comment " + comment_number + ")", {"Field", "Value"}, {}};
      for (int i = 0; i < field_count; ++i) {
        const char *name = nullptr;
        const char *value = nullptr;
        wk_wsq_description_comment_field(d, c, i, &name, &value);
        // A field may have a name but no value; a std::string must not be built from a null
        // pointer, so it becomes an empty cell.
        nistcom.rows.push_back({name, value != nullptr ? value : ""});
      }
      report.tables.push_back(std::move(nistcom));
    } else {
      ReportTable text{"Comment " + comment_number, {}, {}};
      text.rows.push_back({wk_wsq_description_comment(d, c)});
      report.tables.push_back(std::move(text));
    }
  }

  ReportTable transform{"Transform table", {"Filter", "Taps", "Coefficients"}, {}};
  // The number in each pair is the selector passed to the library: 0 asks for the low-pass filter,
  // 1 for the high-pass.
  for (const auto &[name, high_pass] : {std::pair{"Low-pass", 0}, std::pair{"High-pass", 1}}) {
    int taps = 0;
    const double *filter = wk_wsq_description_filter(d, high_pass, &taps);
    std::string coefficients;
    // The space goes in front of every coefficient but the first, so 0.5 and 0.25 give "0.5 0.25"
    // with no stray space at the ends.
    for (int i = 0; i < taps; ++i) coefficients += (coefficients.empty() ? "" : " ") + decimal(filter[i], "%.8g");
    transform.rows.push_back({name, number(taps), coefficients});
  }
  report.tables.push_back(std::move(transform));

  ReportTable quantisation{"Quantisation table (bin centre " + decimal(wk_wsq_description_bin_center(d), "%g") + ")",
                           {"Subband", "Bin width Q", "Zero bin width Z"}, {}};
  for (int k = 0; k < WK_WSQ_SUBBANDS; ++k) {
    const wk_wsq_subband &band = *wk_wsq_description_subband(d, k);
    quantisation.rows.push_back({number(k), decimal(band.bin_width, "%.6g"), decimal(band.zero_bin_width, "%.6g")});
  }
  report.tables.push_back(std::move(quantisation));

  ReportTable huffman{"Huffman tables", {"Table", "Codes", "Longest code (bits)"}, {}};
  for (int i = 0; i < wk_wsq_description_huffman_table_count(d); ++i) {
    const wk_wsq_huffman_table &table = *wk_wsq_description_huffman_table(d, i);
    huffman.rows.push_back({number(table.id), number(table.codes), number(table.longest)});
  }
  report.tables.push_back(std::move(huffman));

  ReportTable blocks{"Blocks", {"Block", "Offset", "Huffman table", "Data bytes"}, {}};
  int block = 0;
  for (int i = 0; i < segment_count; ++i) {
    const wk_wsq_segment &segment = *wk_wsq_description_segment(d, i);
    if (segment.marker == kStartOfBlock)
      blocks.rows.push_back({number(++block), number(segment.offset), number(segment.huffman_table),
                             number(segment.data_length)});
  }
  report.tables.push_back(std::move(blocks));

  // The subband layout is given only for a frame with a real area; otherwise the transformed size
  // and the subbands keep their initial values. This loop stops at WK_WSQ_CODED_SUBBANDS, whereas
  // the quantisation table runs to WK_WSQ_SUBBANDS.
  if (f.width >= 1 && f.height >= 1) {
    report.transformed_width = f.width;
    report.transformed_height = f.height;
    for (int k = 0; k < WK_WSQ_CODED_SUBBANDS; ++k) {
      const wk_wsq_subband &band = *wk_wsq_description_subband(d, k);
      report.subbands.push_back({k, band.x, band.y, band.width, band.height, static_cast<float>(band.bin_width)});
    }
  }
}

}  // namespace

FileReport describe_file(const std::string &path, std::uint64_t max_pixels) {
  FileReport report;
  FileBytes bytes;
  if (!read_whole_file(path, bytes, report.reason)) return report;
  const wk_format *by_content = wk_format_by_content(bytes.data(), bytes.size());
  // The content decides and the extension is only a fallback: PNG data in a file called a.jpg is
  // reported as PNG. When neither is recognised the format is shown as "unknown" and the read
  // below is still tried.
  const wk_format *format = by_content != nullptr ? by_content : wk_format_by_extension(path.c_str());

  ReportTable file{"File", {}, {}};
  add_row(file, "Name", path);
  add_row(file, "Size (bytes)", number(static_cast<long long>(bytes.size())));
  add_row(file, "Format", format != nullptr ? std::string(format->name) + " - " + format->description : "unknown");
  report.tables.push_back(std::move(file));
  // Set once the bytes are in memory; the steps below take it back if the contents cannot be
  // described.
  report.readable = true;

  // Compares registry entries by address, not by name. The WSQ path works from the bytes already
  // read, so max_pixels has no effect on it.
  if (format == wk_format_by_name("WSQ")) {
    describe_wsq(bytes, report);
    return report;
  }
  // Other formats: what the library reads from the file.
  Picture picture;
  ReadRequest request;
  request.max_pixels = max_pixels;
  // Reads from the path again rather than from `bytes`, which so far served only for the size and
  // the format.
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
