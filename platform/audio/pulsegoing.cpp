#include "pulsegoing.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "neverdestroyed.h"
#include "pulseloop.h"

namespace vant::audio {
namespace {

// Every stream still going, of every loop (each touched under its own loop's lock). Never
// destroyed, as the backends are: their loops run on through the program's exit, and a stream
// closed just before it ended its linger there after the statics were destroyed (a use after
// free, its erase reading the freed list).
struct GoingList {
  std::mutex mutex;
  std::vector<Going*> all;
};

GoingList& Streams() {
  static NeverDestroyed<GoingList> streams;
  return *streams;
}

}  // namespace

void Going::Start(pa_threaded_mainloop* loop, pa_stream* stream, bool drain, StreamMaking making) {
  auto* going = new Going(loop, stream, std::move(making));
  {
    std::lock_guard lock(Streams().mutex);
    Streams().all.push_back(going);
  }
  if (drain) {
    going->drain_ = pa_stream_drain(
        stream, [](pa_stream*, int, void* g) { static_cast<Going*>(g)->Drained(false); }, going);
    going->stage_ = going->drain_ ? Stage::kDraining : Stage::kLingering;
  } else {
    // Answers nobody waits for: a stream the server cannot cork or flush goes all the same.
    pulse::Forget(pa_stream_cork(stream, 1, nullptr, nullptr));
    pulse::Forget(pa_stream_flush(stream, nullptr, nullptr));
  }
  going->Arm(going->stage_ == Stage::kDraining ? kBoundMs : kLingerMs);
}

pa_stream* Going::Adopt(pa_threaded_mainloop* loop, const StreamMaking& making) {
  Going* found = nullptr;
  {
    GoingList& streams = Streams();
    std::lock_guard lock(streams.mutex);
    const auto it = std::find_if(streams.all.begin(), streams.all.end(), [&](Going* g) {
      return g->loop_ == loop && g->stage_ == Stage::kCorked && g->making_ == making &&
             pa_stream_get_state(g->stream_) == PA_STREAM_READY;
    });
    if (it == streams.all.end()) return nullptr;
    found = *it;
    streams.all.erase(it);
  }
  pa_stream* stream = found->stream_;
  if (found->timer_) found->api_->time_free(found->timer_);
  delete found;
  return stream;
}

void Going::EndAll(pa_threaded_mainloop* loop) {
  std::vector<Going*> ending;
  {
    std::lock_guard lock(Streams().mutex);
    std::erase_if(Streams().all, [&](Going* g) {
      if (g->loop_ != loop) return false;
      ending.push_back(g);
      return true;
    });
  }
  for (Going* g : ending) {
    if (g->drain_) {
      pa_operation_cancel(g->drain_);
      pa_operation_unref(g->drain_);
    }
    g->Free();
  }
}

Going::Going(pa_threaded_mainloop* loop, pa_stream* stream, StreamMaking making)
    : loop_(loop),
      stream_(stream),
      api_(pa_threaded_mainloop_get_api(loop)),
      making_(std::move(making)) {}

void Going::Arm(int ms) {
  pulse::ArmTimer(
      api_, timer_, ms,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* g) {
        auto* going = static_cast<Going*>(g);
        if (going->stage_ == Stage::kDraining) {
          going->Drained(true);
        } else {
          going->End();
        }
      },
      this);
}

void Going::Drained(bool bound) {
  if (bound) pa_operation_cancel(drain_);
  pa_operation_unref(drain_);
  drain_ = nullptr;
  stage_ = Stage::kLingering;
  Arm(kLingerMs);
}

void Going::End() {
  {
    std::lock_guard lock(Streams().mutex);
    std::erase(Streams().all, this);
  }
  Free();
}

void Going::Free() {
  if (timer_) api_->time_free(timer_);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  delete this;
}

}  // namespace vant::audio
