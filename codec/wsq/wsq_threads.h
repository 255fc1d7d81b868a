// Threads inside one WSQ decode or encode. A team lives for one call: the
// calling thread and its helpers share each step's independent parts (blocks
// of lines of a filter pass, rows of the picture), and the step returns when
// all are done. Each part does the same arithmetic whichever thread runs it,
// so the output does not depend on the number of threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace whorlkit::wsq {

// More threads than this buy nothing: the passes are bound by memory, and
// each thread holds a line buffer of its own.
inline constexpr int kMostThreads = 16;

// Below this many samples, starting threads costs more than it saves.
inline constexpr std::int64_t kSmallestThreadedPicture = 512 * 512;

// The threads a call may use for a picture of `samples` samples: 1 for small
// pictures and for 0, 1 or a negative request.
int threads_for(int requested, std::int64_t samples);

class ThreadTeam {
 public:
  // The caller and up to threads - 1 helpers (none for 0 or 1: every part
  // then runs on the caller). A helper that cannot be started leaves a
  // smaller team.
  explicit ThreadTeam(int threads);
  ~ThreadTeam();
  ThreadTeam(const ThreadTeam &) = delete;
  ThreadTeam &operator=(const ThreadTeam &) = delete;

  int size() const { return static_cast<int>(helpers_.size()) + 1; }

  // Calls part(index, member) for every index in [0, count), spread over the
  // team; member (0 .. size() - 1) tells which thread runs it, so that parts
  // can use per-thread buffers. Returns when every part is done; an exception
  // a part threw is thrown again here.
  template <typename Part>
  void run(int count, const Part &part) {
    struct Call {
      static void invoke(const void *context, int index, int member) {
        (*static_cast<const Part *>(context))(index, member);
      }
    };
    dispatch(count, &Call::invoke, &part);
  }

 private:
  using Invoke = void (*)(const void *, int, int);
  void dispatch(int count, Invoke invoke, const void *context);
  void work(int member);
  void helper_loop(int member);

  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable started_;
  std::condition_variable finished_;
  // Changed under the mutex; read without it while waiting briefly, since a
  // decode's passes follow each other within microseconds.
  std::atomic<std::uint64_t> generation_{0};  // one per dispatch
  std::atomic<int> busy_helpers_{0};
  std::atomic<bool> stopping_{false};
  Invoke invoke_ = nullptr;
  const void *context_ = nullptr;
  int count_ = 0;
  std::atomic<int> next_{0};
  std::exception_ptr failure_;
};

// Runs the parts on the team, or on the calling thread when there is none.
template <typename Part>
void run_parts(ThreadTeam *team, int count, const Part &part) {
  if (team != nullptr) {
    team->run(count, part);
  } else {
    for (int index = 0; index < count; ++index) part(index, 0);
  }
}

}  // namespace whorlkit::wsq
