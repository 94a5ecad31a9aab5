#pragma once
// The sound server library's threaded loop as this layer uses it: waits bounded by a timer of the
// loop, answers nobody waits for, and the loop's lock taken only off the loop's own thread.
#include <pulse/pulseaudio.h>

namespace vant::audio::pulse {

inline void Signal(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

// The loop's clock `ms` from now.
inline timeval FromNow(int ms) {
  timeval tv{};
  pa_gettimeofday(&tv);
  pa_timeval_add(&tv, static_cast<pa_usec_t>(ms) * 1000);
  return tv;
}

// Arms `timer` to fire once, `ms` from now; it is made, with `fired` and `userdata`, at its first
// use, and armed again after (loop locked).
inline void ArmTimer(pa_mainloop_api* api, pa_time_event*& timer, int ms,
                     pa_time_event_cb_t fired, void* userdata) {
  const timeval tv = FromNow(ms);
  if (timer) {
    api->time_restart(timer, &tv);
  } else {
    timer = api->time_new(api, &tv, fired, userdata);
  }
}

// Waits, with the loop's lock held, until `done` holds or `timeout_ms` passed; a timer of the
// loop wakes the wait at the deadline, so no wait is unbounded.
template <typename Done>
bool WaitLocked(pa_threaded_mainloop* loop, int timeout_ms, Done done) {
  if (done()) return true;
  struct Deadline {
    pa_threaded_mainloop* loop;
    bool passed = false;
  } deadline{loop};
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
  const timeval tv = FromNow(timeout_ms);
  pa_time_event* timer = api->time_new(
      api, &tv,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
        auto* d = static_cast<Deadline*>(userdata);
        d->passed = true;
        Signal(d->loop);
      },
      &deadline);
  while (!done() && !deadline.passed) pa_threaded_mainloop_wait(loop);
  api->time_free(timer);
  return done();
}

inline void Forget(pa_operation* op) {
  if (op) pa_operation_unref(op);
}

// Holds the loop's lock unless the caller runs on the loop's own thread (a callback), which
// holds it already.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop)
      : loop_(loop), take_(!pa_threaded_mainloop_in_thread(loop)) {
    if (take_) pa_threaded_mainloop_lock(loop_);
  }
  ~LoopLock() {
    if (take_) pa_threaded_mainloop_unlock(loop_);
  }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
  bool take_;
};


}  // namespace vant::audio::pulse
