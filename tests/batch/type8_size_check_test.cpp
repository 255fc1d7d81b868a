// Type-8 data are checked against the size they claim before a picture of
// that size is allocated: a few bytes claiming 16384 x 16384 (within the
// default pixel limit) cost no more memory than a small picture, whether
// they come as a transaction's record or as a .bin file with its sidecar.
// Each read runs in a child process, whose peak memory getrusage gives.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "transaction_writer.h"
#include "whorlkit.h"

namespace {

using ansinist_test::Bytes;

struct ChildRead {
  int status = 1;
  long peak_kib = 0;  // the child's largest resident set
};

// Runs `read` in a child process and returns its status and peak memory.
template <typename Read>
ChildRead in_child(Read read) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    const int status = read();
    (void)!::write(pipe_ends[1], &status, sizeof status);
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  ChildRead result;
  (void)!::read(pipe_ends[0], &result.status, sizeof result.status);
  ::close(pipe_ends[0]);
  struct rusage usage {};
  int exit_status = 0;
  ::wait4(child, &exit_status, 0, &usage);
  result.peak_kib = usage.ru_maxrss;
  return result;
}

// A small signature, Group 4 or raw, as the library writes it.
Bytes encoded_signature(int width, int height, bool group4) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 255);
  for (int y = 0; y < height; ++y) pixels[static_cast<std::size_t>(y) * width + y % width] = 0;
  const wk_image image{width, height, 1, static_cast<std::size_t>(width), pixels.data(), -1, nullptr};
  wk_write_options options{};
  options.type8_compression = group4 ? 1 : 0;
  std::uint8_t *data = nullptr;
  std::size_t size = 0;
  if (wk_write_memory(&image, wk_format_by_name("BIN"), &options, &data, &size) != WK_OK) return {};
  Bytes bytes(data, data + size);
  wk_free(data);
  return bytes;
}

TEST(Type8SizeCheck, DataTooShortForTheClaimedSizeAreRefusedBeforeThePictureIsAllocated) {
  constexpr int kSide = 16384;  // 2^28 pixels: inside the default limit
  const Bytes g4 = encoded_signature(40, 24, true);
  const Bytes raw = encoded_signature(40, 24, false);
  ASSERT_FALSE(g4.empty());
  ASSERT_EQ(raw.size(), 5u * 24);
  struct Case {
    const char *name;
    int representation;  // 0 raw, 1 Group 4
    int width, height;
    Bytes data;
    int status;
  };
  const Case cases[] = {
      {"a Group 4 stream claiming 16384 x 16384", 1, kSide, kSide, g4, WK_ERR_TRUNCATED},
      {"raw data claiming 16384 x 16384", 0, kSide, kSide, raw, WK_ERR_TRUNCATED},
      {"raw data one byte short", 0, 40, 24, Bytes(raw.begin(), raw.end() - 1), WK_ERR_TRUNCATED},
      {"a whole Group 4 stream", 1, 40, 24, g4, WK_OK},
      {"whole raw data", 0, 40, 24, raw, WK_OK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes transaction = ansinist_test::transaction_bytes(
        {{8, 1, ansinist_test::type8_record(1, c.representation, c.width, c.height, c.data)}});
    const ChildRead record = in_child([&] {
      wk_ansi_nist_transaction *opened = nullptr;
      if (wk_ansi_nist_open(transaction.data(), transaction.size(), &opened) != WK_OK) return 1;
      wk_image image{};
      const int status = wk_ansi_nist_read_image(opened, 1, nullptr, &image, nullptr);
      wk_image_free(&image);
      wk_ansi_nist_close(opened);
      return status;
    });
    EXPECT_EQ(record.status, c.status);
    EXPECT_LT(record.peak_kib, 64 * 1024) << "the record's read";

    const ChildRead file = in_child([&] {
      wk_read_options options{};
      options.type8_width = c.width;
      options.type8_height = c.height;
      options.type8_compression = c.representation;
      wk_image image{};
      const int status = wk_read_memory(c.data.data(), c.data.size(), wk_format_by_name("BIN"), &options, &image,
                                        nullptr);
      wk_image_free(&image);
      return status;
    });
    EXPECT_EQ(file.status, c.status);
    EXPECT_LT(file.peak_kib, 64 * 1024) << "the file's read";
  }
}

}  // namespace
