// `whorlconv --info FILE`: the size of a picture in any readable format; a
// WSQ file is described from its headers, with its segments, bin widths and
// comments, without decoding. Transactions are described by records_command.cpp.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "engine/picture_files.h"
#include "whorlkit.h"

namespace whorlconv {

namespace engine = whorlview::engine;

namespace {

// Releases a description at the end of its scope.
struct DescriptionFree {
  void operator()(wk_wsq_description *description) const { wk_wsq_description_free(description); }
};

// The structure of a WSQ stream: frame header, segments, bin widths, comments.
int describe_wsq(const std::string &path, const engine::FileBytes &bytes) {
  wk_wsq_description *made = nullptr;
  if (wk_wsq_describe(bytes.data(), bytes.size(), &made) != WK_OK)
    return fail(path, "the WSQ stream is damaged: its segments cannot be listed");
  const std::unique_ptr<wk_wsq_description, DescriptionFree> description(made);
  const wk_wsq_frame &frame = *wk_wsq_description_frame(made);
  std::printf("ppi: %d\n", wk_wsq_description_ppi(made));
  std::printf("encoder number: %d\n", frame.encoder);
  std::printf("implementation number: %d\n", frame.software);
  std::printf("segments:\n");
  for (int i = 0; i < wk_wsq_description_segment_count(made); ++i) {
    const wk_wsq_segment &segment = *wk_wsq_description_segment(made, i);
    std::printf("  %-3s at %zu, length %d", segment.name, segment.offset, segment.length);
    if (segment.data_length > 0) std::printf(", %zu bytes of block data", segment.data_length);
    std::printf("\n");
  }
  std::printf("bin widths:");
  for (int k = 0; k < WK_WSQ_SUBBANDS; ++k)
    std::printf("%s%g", k % 8 == 0 ? "\n  " : " ", wk_wsq_description_subband(made, k)->bin_width);
  std::printf("\n");
  const int comments = wk_wsq_description_comment_count(made);
  std::printf("comments: %d\n", comments);
  for (int i = 0; i < comments; ++i) std::printf("comment %d:\n%s\n", i + 1, wk_wsq_description_comment(made, i));
  return kExitOk;
}

}  // namespace

int info_command(const std::string &path, const Options &options) {
  // A WSQ file is described from its headers alone.
  const wk_format *wsq = wk_format_by_name("WSQ");
  const bool named_wsq = wk_format_by_extension(path.c_str()) == wsq;
  if (named_wsq || options.from == wsq) {
    engine::FileBytes bytes;
    if (const int status = bytes.read(path); status != WK_OK) return fail(path, wk_status_message(status));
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
