// Locks taken in the wrong place, one per CASE, that clang's thread-safety
// analysis must refuse (thread_safety_test.sh); CASE 0 takes every lock
// where it belongs and must compile.
#include "settle/mutex.hpp"

namespace {

class Tally {
 public:
  void add() {
#if CASE != 1
    const duvak::MutexLock lock(mutex_);
#endif
    ++count_;  // CASE 1: the guarded member without its mutex
  }

  void add_twice() {
    const duvak::MutexLock lock(mutex_);
    add_held();
#if CASE == 2
    const duvak::MutexLock again(mutex_);  // CASE 2: the mutex taken while held
#endif
  }

  void add_unlocked() {
#if CASE == 3
    add_held();  // CASE 3: a function that needs the mutex, called without it
#endif
  }

  void wait_for_some() {
#if CASE != 4
    const duvak::MutexLock lock(mutex_);
#endif
    while (count_ == 0) changed_.wait(mutex_);  // CASE 4: waiting without the mutex
  }

  void take() {
    mutex_.lock();
    count_ = 0;
#if CASE != 5
    mutex_.unlock();  // CASE 5: the mutex still held at the end
#endif
  }

 private:
  void add_held() REQUIRES(mutex_) { ++count_; }

  duvak::Mutex mutex_;
  duvak::CondVar changed_;
  int count_ GUARDED_BY(mutex_) = 0;
};

}  // namespace

int main() {
  Tally tally;
  tally.add();
  tally.add_twice();
  tally.add_unlocked();
  tally.wait_for_some();
  tally.take();
  return 0;
}
