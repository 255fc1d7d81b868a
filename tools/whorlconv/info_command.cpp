// `whorlconv --info FILE`: the size of a picture in any readable format; a
// WSQ file is described from its headers, with its segments, bin widths and
// comments, without decoding. Transactions are described by records_command.cpp.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "engine/picture_files.h"
#include "whorlkit.h"
#include "wsq/wsq_inspect.h"

namespace whorlconv {

namespace engine = whorlview::engine;

namespace {

// The structure of a WSQ stream: frame header, segments, bin widths, comments.
int describe_wsq(const std::string &path, const std::vector<std::uint8_t> &bytes) {
  whorlkit::wsq::StreamDescription description;
  if (whorlkit::wsq::describe_stream({bytes.data(), bytes.size()}, description) != 0)
    return fail(path, "the WSQ stream is damaged: its segments cannot be listed");
  std::printf("ppi: %d\n", description.ppi);
  std::printf("encoder number: %d\n", description.frame.wsq_encoder);
  std::printf("implementation number: %d\n", description.frame.software);
  std::printf("segments:\n");
  for (const auto &segment : description.segments) {
    std::printf("  %-3s at %ld, length %d", segment.name.c_str(), segment.offset, segment.length);
    if (segment.data_length > 0) std::printf(", %ld bytes of block data", segment.data_length);
    std::printf("\n");
  }
  std::printf("bin widths:");
  for (std::size_t k = 0; k < description.q.size(); ++k)
    std::printf("%s%g", k % 8 == 0 ? "\n  " : " ", static_cast<double>(description.q[k]));
  std::printf("\n");
  std::printf("comments: %zu\n", description.comments.size());
  for (std::size_t i = 0; i < description.comments.size(); ++i)
    std::printf("comment %zu:\n%s\n", i + 1, description.comments[i].c_str());
  return kExitOk;
}

}  // namespace

int info_command(const std::string &path, const Options &options) {
  // A WSQ file is described from its headers alone.
  const wk_format *wsq = wk_format_by_name("WSQ");
  const bool named_wsq = wk_format_by_extension(path.c_str()) == wsq;
  if (named_wsq || options.from == wsq) {
    std::vector<std::uint8_t> bytes;
    if (const int status = read_whole_file(path, bytes); status != WK_OK) return fail(path, wk_status_message(status));
    wk_wsq_header header{};
    if (const int status = wk_wsq_read_header(bytes.data(), bytes.size(), &header); status != WK_OK)
      return fail(path, wk_status_message(status));
    std::printf("file: %s\nwidth: %d\nheight: %d\n", path.c_str(), header.width, header.height);
    return describe_wsq(path, bytes);
  }
  engine::Picture picture;
  if (int status = read_input(path, options, picture)) return status;
  std::printf("file: %s\nwidth: %d\nheight: %d\n", path.c_str(), picture.image().width, picture.image().height);
  return kExitOk;
}

}  // namespace whorlconv
