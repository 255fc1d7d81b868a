/*
 * Walks paths one component at a time from an open folder descriptor, so that a name is looked up
 * in the folder actually held. The opening function keeps a stack of the folders it entered and
 * puts a link's target in front of the components still to come; the one that makes folders holds
 * just the current one. Both return -1 with errno set on failure, to be read before another call
 * changes it. The rest names temporary files after their process and later removes those whose
 * process is gone.
 */
#include "folder_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

namespace whorlview::engine {

namespace {

// Links followed on one path before it counts as a loop, as the kernel counts.
constexpr int kMostLinks = 40;

// Empty components vanish: "a//b/" gives "a" and "b", and an empty path gives none. Without a
// further slash, end is the path's size, so start passes it and the loop ends.
std::deque<std::string> components(const std::string &path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) parts.emplace_back(path, start, end - start);
    start = end + 1;
  }
  return parts;
}

bool is_link(int folder, const std::string &name) {
  struct stat info {};
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// readlinkat neither terminates the text nor reports that it was cut, so a length that fills the
// buffer counts as cut: 256 bytes are tried again with 512.
bool read_link(int folder, const std::string &name, std::string &target) {
  std::vector<char> text(256);
  for (;;) {
    const ssize_t length = ::readlinkat(folder, name.c_str(), text.data(), text.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < text.size()) {
      target.assign(text.data(), static_cast<std::size_t>(length));
      return true;
    }
    text.resize(text.size() * 2);
  }
}

int fail_with(int error) {
  errno = error;
  return -1;
}

std::size_t remove_stale_in(int folder, pid_t self) {
  // closedir closes the descriptor it was given; the copy keeps `folder` open for the calls after
  // it.
  const int listing = ::dup(folder);
  if (listing < 0) return 0;
  DIR *entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return 0;
  }
  // Names are gathered first and acted on after closedir, so the folder is not changed by this
  // loop while it is being listed.
  std::vector<std::string> folders;
  std::vector<std::string> stale;
  while (const dirent *entry = ::readdir(entries)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      folders.push_back(name);
    } else if (type == DT_REG) {
      const pid_t owner = temporary_owner(name);
      // Signal 0 just tests for the process. ESRCH means it is gone; EPERM means that it exists
      // but belongs to another user, so its file stays.
      if (owner > 0 && owner != self && ::kill(owner, 0) != 0 && errno == ESRCH) stale.push_back(name);
    }
  }
  ::closedir(entries);
  std::size_t removed = 0;
  for (const std::string &name : stale) removed += ::unlinkat(folder, name.c_str(), 0) == 0 ? 1 : 0;
  for (const std::string &name : folders) {
    const Descriptor below(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (below.valid()) removed += remove_stale_in(below.get(), self);
  }
  return removed;
}

}  // namespace

Descriptor &Descriptor::operator=(Descriptor &&other) noexcept {
  if (this != &other) reset(std::exchange(other.fd_, -1));
  return *this;
}

void Descriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int open_beneath(int folder, const std::string &relative, int flags, Links links, mode_t mode) {
  if (!relative.empty() && relative.front() == '/') return fail_with(EXDEV);
  std::deque<std::string> rest = components(relative);
  // The folders entered so far, so that ".." goes back through descriptors
  // already held and never above `folder`.
  std::vector<Descriptor> entered;
  const auto current = [&] { return entered.empty() ? folder : entered.back().get(); };
  int followed = 0;
  // With "a/link/b" and link pointing to "../c", the stack holds a when the rest becomes "..",
  // "c", "b"; ".." drops a, and c is opened beneath `folder`. If the walk ends on "." or "..", the
  // folder reached is opened anew, as the held descriptors close on return.
  while (!rest.empty()) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (entered.empty()) return fail_with(EXDEV);
      entered.pop_back();
      continue;
    }
    const bool last = rest.empty();
    const int fd = last ? ::openat(current(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode)
                        : ::openat(current(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      if (last) return fd;
      entered.emplace_back(fd);
      continue;
    }
    // Saved because is_link makes a system call that may overwrite errno; when the name is no
    // link, the caller gets the error of the open itself.
    const int error = errno;
    if (!is_link(current(), name)) return fail_with(error);
    if (links == Links::Refuse || ++followed > kMostLinks) return fail_with(ELOOP);
    std::string target;
    if (!read_link(current(), name, target)) return -1;
    if (target.empty() || target.front() == '/') return fail_with(EXDEV);
    std::deque<std::string> through = components(target);
    rest.insert(rest.begin(), through.begin(), through.end());
  }
  // The path ended on a folder already entered (or on `folder` itself).
  return ::openat(current(), ".", (flags & ~(O_CREAT | O_EXCL)) | O_CLOEXEC);
}

int make_folders_beneath(int folder, const std::string &relative) {
  Descriptor current(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) return -1;
  for (const std::string &name : components(relative)) {
    if (name == ".") continue;
    if (name == "..") return fail_with(EXDEV);
    // EEXIST is no failure yet: the open below decides whether the name is a folder that can be
    // entered.
    if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    const int fd = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail_with(is_link(current.get(), name) ? ELOOP : errno);
    current.reset(fd);
  }
  return current.release();
}

std::pair<std::string, std::string> split_folder(const std::string &relative) {
  const std::size_t slash = relative.rfind('/');
  if (slash == std::string::npos) return {relative, {}};
  return {relative.substr(slash + 1), relative.substr(0, slash)};
}

std::string errno_name(int error) {
  if (error == 0) return {};
  const char *name = ::strerrorname_np(error);
  return name != nullptr ? name : "E" + std::to_string(error);
}

std::string error_text(int error) {
  switch (error) {
    case ELOOP: return "a symbolic link is in the way";
    case EXDEV: return "the path leads outside its folder";
    default: return std::strerror(error);
  }
}

std::string temporary_name(const std::string &name) {
  static std::atomic<unsigned> counter{0};
  return name + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// For "a.png.tmp123-4" the dash is at 12 and ".tmp" at 5, so the digits from 9 up to 12 give 123.
// Something must precede ".tmp", and at most 9 digits keep the value within a 32-bit pid_t.
pid_t temporary_owner(const std::string &name) {
  const std::size_t dash = name.rfind('-');
  const std::size_t tmp = name.rfind(".tmp", dash);
  if (dash == std::string::npos || tmp == std::string::npos || tmp == 0) return 0;
  const auto digits = [&](std::size_t from, std::size_t to) {
    if (from >= to) return false;
    for (std::size_t i = from; i < to; ++i)
      if (name[i] < '0' || name[i] > '9') return false;
    return true;
  };
  if (!digits(tmp + 4, dash) || !digits(dash + 1, name.size()) || dash - tmp - 4 > 9) return 0;
  return static_cast<pid_t>(std::stol(name.substr(tmp + 4, dash - tmp - 4)));
}

std::size_t remove_stale_temporaries(const std::string &folder) {
  const Descriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return root.valid() ? remove_stale_in(root.get(), ::getpid()) : 0;
}

}  // namespace whorlview::engine
