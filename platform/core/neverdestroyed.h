#pragma once
// A value whose destructor never runs: for what threads that run on through the program's exit
// (a sound device's, the sound server library's, the timer thread) still use after the statics
// are destroyed. Made in place, without the heap; constant-initialised where T's constructor is
// constexpr (`constinit NeverDestroyed<T> x;`), so it is whole before any other static runs.
#include <new>
#include <utility>

namespace vant {

template <typename T>
class NeverDestroyed {
 public:
  template <typename... Args>
  constexpr explicit NeverDestroyed(Args&&... args) : value_(std::forward<Args>(args)...) {}
  // The value's own destructor is never called.
  ~NeverDestroyed() {}
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;

  constexpr T& Get() { return value_; }
  constexpr const T& Get() const { return value_; }
  constexpr T& operator*() { return value_; }
  constexpr const T& operator*() const { return value_; }
  constexpr T* operator->() { return &value_; }
  constexpr const T* operator->() const { return &value_; }

 private:
  union {
    T value_;
  };
};

}  // namespace vant
