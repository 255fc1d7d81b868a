// What a picture file carries, as titled tables: for WSQ the segments with
// offsets and lengths, the frame header, the NISTCOM fields, the transform
// and quantisation tables, the Huffman tables' sizes and the blocks; for
// other formats what the library reads from their headers. Plain C++: the
// viewer's File properties window shows it, and any thread may make it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace whorlview::engine {

struct ReportTable {
  std::string title;
  std::vector<std::string> columns;  // empty: rows of name and value
  std::vector<std::vector<std::string>> rows;
};

// A subband where it lies in the transformed picture, with its bin width
// (0: not coded).
struct SubbandCell {
  int index = 0;
  int x = 0, y = 0, width = 0, height = 0;
  float bin_width = 0.0f;
};

struct FileReport {
  bool readable = false;
  std::string reason;  // why not, in words for the user
  std::vector<ReportTable> tables;
  std::vector<SubbandCell> subbands;  // WSQ only
  int transformed_width = 0, transformed_height = 0;
};

FileReport describe_file(const std::string &path, std::uint64_t max_pixels = 0);

}  // namespace whorlview::engine
