#pragma once
// Streams on the sound server that were closed and still play out or linger
// (pulsestream.cpp closes them here, and takes a lingering one over).
#include <pulse/pulseaudio.h>

#include <string>

namespace vant::audio {

// What a stream was made with: a stream that lingers (Going) is taken over only by one that
// would be made the same.
struct StreamMaking {
  pa_context* context = nullptr;
  pa_sample_spec spec{};
  pa_buffer_attr attr{};
  std::string sink;  // empty: the server's default output

  bool operator==(const StreamMaking& o) const {
    return context == o.context && pa_sample_spec_equal(&spec, &o.spec) &&
           attr.tlength == o.attr.tlength && attr.prebuf == o.attr.prebuf &&
           attr.minreq == o.attr.minreq && sink == o.sink;
  }
};

// A stream that closes. One that plays holds what its device took as heard, though a server may
// not count all of its own latency (PipeWire's pulse server tells none for its graph): it plays
// that to the end before it goes, so a sound is heard to its last frame; bounded, should the
// server never answer. The drain's answer and the bound race: whichever comes first cancels the
// other. One whose queue was given up (a hold, or a stop where the server plays whole periods)
// is corked and flushed instead. Either then stays connected, silent, a little longer before it
// goes: the sink keeps the latency it asked, and a stream opened meanwhile (a seek stops the
// play and plays it again from the new place) is heard at once; a PulseAudio sink left without
// a stream goes back to its longest buffer at its next period, and sound after that was heard
// up to 1.6 s late. A corked one is taken over by a stream opened meanwhile that would be made
// the same (Adopt), which then needs nothing of the server to play: on PipeWire a new stream
// waits for the session manager to link it into the graph, and a seek beside a run of the whole
// suite was heard 256 ms late (loop locked). Those of a loop that stops (its backend ends) are
// ended with it (EndGoingStreams).
class Going {
 public:
  static constexpr int kBoundMs = 2000;
  static constexpr int kLingerMs = 500;

  static void Start(pa_threaded_mainloop* loop, pa_stream* stream, bool drain, StreamMaking making);

  // A corked stream of `loop` made as `making` says, still connected, taken from the streams
  // going: the caller owns it (its callbacks are none); null where there is none.
  static pa_stream* Adopt(pa_threaded_mainloop* loop, const StreamMaking& making);

  // The loop has stopped: nothing of it runs any more.
  static void EndAll(pa_threaded_mainloop* loop);

 private:
  // What a closing stream does until it goes.
  enum class Stage {
    kDraining,   // plays out what its device took as heard (kBoundMs at most)
    kLingering,  // drained, connected and silent (kLingerMs)
    kCorked,     // its queue given up: corked and flushed, connected (kLingerMs); a stream
                 // opened meanwhile that would be made the same takes it over (Adopt)
  };

  Going(pa_threaded_mainloop* loop, pa_stream* stream, StreamMaking making);

  void Arm(int ms);
  // The drain answered, or its bound passed first (`bound`: its answer must never come then).
  void Drained(bool bound);
  void End();
  void Free();

  pa_threaded_mainloop* loop_;
  pa_stream* stream_;
  pa_mainloop_api* api_;
  pa_operation* drain_ = nullptr;  // the drain under way
  pa_time_event* timer_ = nullptr;
  const StreamMaking making_;
  Stage stage_ = Stage::kCorked;
};

}  // namespace vant::audio
