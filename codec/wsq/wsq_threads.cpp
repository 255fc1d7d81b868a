#include "wsq/wsq_threads.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace whorlkit::wsq {

int threads_for(int requested, std::int64_t samples) {
  if (requested <= 1 || samples < kSmallestThreadedPicture) return 1;
  return std::min(requested, kMostThreads);
}

ThreadTeam::ThreadTeam(int threads) {
  const int helpers = std::clamp(threads, 1, kMostThreads) - 1;
  helpers_.reserve(static_cast<std::size_t>(helpers));
  for (int member = 1; member <= helpers; ++member) {
    try {
      helpers_.emplace_back([this, member] { helper_loop(member); });
    } catch (const std::system_error &) {
      break;  // fewer threads: slower, the same output
    }
  }
}

namespace {

// How long a thread waits busily for the next pass, or for its helpers,
// before it sleeps: a pass of a decode ends and the next starts within
// microseconds, and waking a sleeping thread costs more than that.
constexpr int kSpinRounds = 4000;

void pause_briefly() {
#if defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// Waits busily up to kSpinRounds for done() to hold; whether it does.
template <typename Done>
bool spin_until(Done done) {
  for (int round = 0; round < kSpinRounds; ++round) {
    if (done()) return true;
    pause_briefly();
  }
  return done();
}

}  // namespace

ThreadTeam::~ThreadTeam() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  for (std::thread &helper : helpers_) helper.join();
}

void ThreadTeam::work(int member) {
  for (int index = next_.fetch_add(1, std::memory_order_relaxed); index < count_;
       index = next_.fetch_add(1, std::memory_order_relaxed)) {
    try {
      invoke_(context_, index, member);
    } catch (...) {
      const std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
  }
}

void ThreadTeam::helper_loop(int member) {
  std::uint64_t seen = 0;
  while (true) {
    const auto started = [&] { return stopping_.load() || generation_.load() != seen; };
    if (!spin_until(started)) {
      std::unique_lock lock(mutex_);
      started_.wait(lock, started);
    }
    if (stopping_) return;
    seen = generation_.load();
    work(member);
    if (busy_helpers_.fetch_sub(1) == 1) {
      // Under the mutex, so that a dispatcher about to sleep cannot miss it.
      const std::lock_guard lock(mutex_);
      finished_.notify_one();
    }
  }
}

void ThreadTeam::dispatch(int count, Invoke invoke, const void *context) {
  if (helpers_.empty() || count < 2) {
    for (int index = 0; index < count; ++index) invoke(context, index, 0);
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    invoke_ = invoke;
    context_ = context;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    failure_ = nullptr;
    busy_helpers_ = static_cast<int>(helpers_.size());
    ++generation_;
  }
  started_.notify_all();
  work(0);
  const auto finished = [&] { return busy_helpers_.load() == 0; };
  std::exception_ptr failure;
  {
    const bool done = spin_until(finished);
    std::unique_lock lock(mutex_);
    if (!done) finished_.wait(lock, finished);
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace whorlkit::wsq
