// Opening files beneath a folder so that no path can lead out of it: every
// component is opened relative to the one before it, without following a
// symbolic link unless asked to, and never to a place above the folder.
// What a batch run reads and writes goes through these, so that a link in
// the input or the output tree (or one put there during the run) cannot
// make it read or write anywhere else.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>

namespace whorlview::engine {

// An open file descriptor, closed with its owner.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor &operator=(Descriptor &&other) noexcept;
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1);
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

enum class Links {
  Refuse,         // a symbolic link anywhere on the path fails with ELOOP
  FollowBeneath,  // links are followed while they stay beneath the folder; one that leads out fails with EXDEV
};

// Opens `relative` ('/'-separated, not absolute; "." and ".." are taken
// lexically and ".." never above `folder`) beneath the open folder with
// `flags` (O_CREAT takes `mode`). Returns the descriptor, or -1 with errno
// set: ELOOP for a link refused, EXDEV for a path or link that leads out.
int open_beneath(int folder, const std::string &relative, int flags, Links links, mode_t mode = 0);

// The folder `relative` beneath `folder`, each missing one made on the way,
// never through a symbolic link. -1 with errno set on failure.
int make_folders_beneath(int folder, const std::string &relative);

// A file's name without its folders, and its folder ("" when it has none).
std::pair<std::string, std::string> split_folder(const std::string &relative);

// The errno's name ("ENOSPC"); empty for 0.
std::string errno_name(int error);
// The system's text for an errno, with the names this unit's refusals use
// spelled out: ELOOP and EXDEV say that a symbolic link was in the way.
std::string error_text(int error);

// The temporary name a save uses beside its target: NAME.tmpPID-N.
std::string temporary_name(const std::string &name);
// The process of a temporary name, or 0 when the name is not one.
pid_t temporary_owner(const std::string &name);

// Removes, from the folder and every folder beneath it (no link followed),
// the temporary files whose process has gone (a run killed outright).
// Returns how many were removed.
std::size_t remove_stale_temporaries(const std::string &folder);

}  // namespace whorlview::engine
