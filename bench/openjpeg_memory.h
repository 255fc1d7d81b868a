// OpenJPEG through memory buffers, for benchmarks that compare against it.
#pragma once

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace whorlview::bench {

// A growable byte vector and one cursor take the place of a file behind an opj_stream_t.
// memory_stream registers the callbacks together with a pointer to the Memory, which therefore has
// to outlive the stream and stay at its address. Reads, writes, skips and seeks all move the same
// position.
struct Memory {
  std::vector<unsigned char> bytes;
  std::size_t position = 0;
};

inline OPJ_SIZE_T memory_write(void *buffer, OPJ_SIZE_T count, void *user) {
  auto *m = static_cast<Memory *>(user);
  // Grows only for a write past the end; after a seek back, bytes are overwritten in place. With
  // 10 bytes and position 4, a write of 8 makes it 12.
  if (m->position + count > m->bytes.size()) m->bytes.resize(m->position + count);
  std::memcpy(m->bytes.data() + m->position, buffer, count);
  m->position += count;
  return count;
}
inline OPJ_SIZE_T memory_read(void *buffer, OPJ_SIZE_T count, void *user) {
  auto *m = static_cast<Memory *>(user);
  // OpenJPEG's mark for the end of the stream is -1, not 0.
  if (m->position >= m->bytes.size()) return static_cast<OPJ_SIZE_T>(-1);
  const std::size_t n = std::min<std::size_t>(count, m->bytes.size() - m->position);
  std::memcpy(buffer, m->bytes.data() + m->position, n);
  m->position += n;
  return n;
}
inline OPJ_OFF_T memory_skip(OPJ_OFF_T count, void *user) {
  auto *m = static_cast<Memory *>(user);
  m->position = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(m->position) + count);
  return count;
}
inline OPJ_BOOL memory_seek(OPJ_OFF_T position, void *user) {
  static_cast<Memory *>(user)->position = static_cast<std::size_t>(position);
  return OPJ_TRUE;
}

inline opj_stream_t *memory_stream(Memory &memory, bool input) {
  opj_stream_t *stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE);
  // Without a free function, destroying the stream leaves the Memory to its owner.
  opj_stream_set_user_data(stream, &memory, nullptr);
  if (input) {
    opj_stream_set_user_data_length(stream, memory.bytes.size());
    opj_stream_set_read_function(stream, memory_read);
  } else {
    opj_stream_set_write_function(stream, memory_write);
  }
  opj_stream_set_skip_function(stream, memory_skip);
  opj_stream_set_seek_function(stream, memory_seek);
  return stream;
}

}  // namespace whorlview::bench
