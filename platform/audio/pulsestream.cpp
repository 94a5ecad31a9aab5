#include "pulsestream.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "clock.h"
#include "pulsegoing.h"
#include "pulseloop.h"
#include "silenceledger.h"
#include "trace.h"

namespace vant::audio {
namespace {

using pulse::LoopLock;

// Sound the server must hold before it starts a stream (a short sound is started by trigger).
constexpr int kPrebufMs = 20;
// Sound that ran short (the source had less than the server asked) is followed, in the same
// write, by this much silence, the tail, which sound that comes in time writes over. A
// PulseAudio sink that rewinds, when a stream that ran dry is filled again, takes back more
// than the silence it mixed of the underrun: the last frames before it (420 to 940 frames at
// 48 kHz were never heard, in 13 of 15 plays of a writer that fell behind on two loaded cores),
// and the first of what fills it where that is sound (a tail written on its own reached a
// server that had played the sound before it and run dry: 480 to 1,930 frames after a stall,
// in 3 of 75 plays). So the stream runs dry on the tail's silence, and sound that follows a
// tail the server may have played through follows a pad of as much silence, as it does once
// the server tells that the stream ran dry, and as sound that comes after a pad the server may
// have played through does. Not on PipeWire's pulse server, which plays a tail of a drained
// stream as a gap (see kDrainNearMs).
constexpr int kTailMs = 80;
// Sound goes over the tail only while the server's sink is this much short of it, by our
// estimate of where it reads: a sink takes a request period (kMaxRequestMs) of the stream at a
// time, and what it took of the tail is heard (a monitor hands it to a recorder at once), so what
// was written over it there was lost: 108 to 163 frames, at 20 ms, in 2 of 24 to 30 runs of a
// stream-buffer play held and resumed on a loaded machine. Later sound follows the tail, which is
// heard as a gap.
constexpr int kTailNearMs = 40;
// The server asks for more once this much of its queue has played, and, as the stream asks for
// early requests, runs its sink with this much mixed ahead: the rest of the queue waits in the
// stream's own buffer in the server. So the sink never holds more than the caller's buffers
// keep coming for (a sink left to buffer seconds on its own ran the stream dry), a sink that
// cannot call back what it mixed still stops within 40 ms, and a short queue's sink is not
// left so short that a moment's delay of our thread leaves it dry. New sound is handed over at
// once anyway (Kick).
constexpr int kMinRequestMs = 10;
constexpr int kMaxRequestMs = 40;
// A hold leaves the stream playing this long after the server's answer before it cuts it: new
// sound that comes within (a volume change, a seek: the device is reloaded from the answer and
// resumed) goes over the old, so the stream never runs dry in between. A sink
// that rewinds loses what it had mixed of new sound when a dry stream is filled again, and one
// that can call back what it mixed loses that when a stream corks.
constexpr int kHoldCutMs = 10;
// A cut stream is corked once its sink has played what it took and reached the silence that
// cut it: a request period and more.
constexpr int kHoldCorkMs = 2 * kMaxRequestMs;
// What a cut hold plays until it is corked, and a margin: silence, never a dry stream.
constexpr int kCutSilenceMs = 2 * kHoldCorkMs;
// Where the server plays whole periods of its graph (PipeWire's), a hold leaves this much after
// the place the server told as it is: new sound written over the period the server is taking
// lost its start now and then on a loaded machine (416 to 448 frames at 48 kHz, in 11 of 42
// plays on two cores beside two busy processes), none where a period was left. A period of a
// 44.1 or 48 kHz graph is 1,024 frames there, the power of two within the latency our stream
// asks (kMaxRequestMs). What is left plays before the new sound, and is counted heard.
constexpr int kWholePeriodKeptMs = 25;
// There too a drained stream that runs dry, or holds less than the server's request, plays the
// rest and moves its read place on to the end of the period: sound written then lands behind
// where it reads, and loses its start (576 frames after a stall). Sound that comes while a
// drained stream holds less than this waits for the drain's answer and goes where the server
// reads (see Drained), also when sound was written since the drain was asked: the drain ends
// once the stream runs short, whatever came after it (a piece written between its end and its
// answer lost 32 to 544 frames of its start, in 6 of 24 plays of a writer that fell behind on
// two loaded cores).
constexpr int kDrainNearMs = 2 * kMaxRequestMs;
// While a stream plays the server is asked where the listener is this often; between answers
// the position moves on by the clock, at most this much longer than a period.
constexpr int kTimingMs = 100;
constexpr int kTimingSlackMs = 50;
// At most this many starts are asked to bring a sink's lead down (see CatchUp): 2 s of 10-ms
// periods, a sink's longest buffer at our shortest period.
constexpr unsigned kMaxCatchUps = 200;
// A stream the server holds sound of and answers for, yet plays none of, is asked a start once
// it stood still this long, and again each time as long again; one that stands still
// kStillLostMs is lost. PipeWire's pulse server left a stream whose drain ended as sound came
// waiting with all that sound, and a drain asked then went unanswered for 30 s.
constexpr int kStillStartMs = 1000;
constexpr int kStillLostMs = 5000;
// What an open that found no usable output answers.
constexpr MMRESULT kCannotOpen = MMSYSERR_NOTENABLED;

bool IsUnsigned8(const WaveFormatEx& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && f.wBitsPerSample == 8;
}

// What the server is handed for a source's format. Unsigned 8-bit sound goes as signed 16-bit:
// a server that runs a stream dry fills the gap with zero bytes, which in unsigned 8-bit is the
// lowest level, a full-scale thump at every underrun and at the end of every sound.
WaveFormatEx OnTheWire(WaveFormatEx f) {
  if (!IsUnsigned8(f)) return f;
  f.wBitsPerSample = 16;
  f.nBlockAlign = static_cast<uint16_t>(f.nBlockAlign * 2);
  f.nAvgBytesPerSec *= 2;
  return f;
}

// Turns `count` unsigned 8-bit samples at the start of `data` into signed 16-bit ones in place
// (the buffer holds twice as many bytes), from the end backwards so no sample is overwritten
// before it is read.
void Widen(uint8_t* data, size_t count) {
  for (size_t i = count; i-- > 0;) {
    const auto v = static_cast<int16_t>((data[i] - 128) << 8);
    data[2 * i] = static_cast<uint8_t>(v & 0xff);
    data[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xff);
  }
}

// The connection's last error, where the stream still has one (a connection given up unlinks
// its streams).
const char* ErrorOf(pa_stream* stream) {
  pa_context* context = pa_stream_get_context(stream);
  return context ? pa_strerror(pa_context_errno(context)) : "no connection";
}

class PulseStream final : public BackendStream {
 public:
  // `whole_periods`: the server plays a stream in whole periods of its graph, and moves the
  // stream's read place on through silence while it runs dry (PipeWire's pulse server): a
  // drop corks at once, a hold is cut by a cork (see Discard), and a stream that runs out of
  // sound is drained (see Fill).
  PulseStream(pa_threaded_mainloop* loop, RenderSource* source, const WaveFormatEx& format,
              bool whole_periods)
      : loop_(loop),
        source_(source),
        whole_periods_(whole_periods),
        widen_(IsUnsigned8(format) ? 2 : 1),
        format_(OnTheWire(format)) {}

  ~PulseStream() override {
    LoopLock lock(loop_);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    if (timer_) api->time_free(timer_);
    if (hold_timer_) api->time_free(hold_timer_);
    // No answer reaches this stream once it is gone.
    for (pa_operation* op : ops_) {
      pa_operation_cancel(op);
      pa_operation_unref(op);
    }
    if (stream_) {
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
      if (flow_ == Flow::kLost || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
      } else {
        // A held or corked stream's queue was given up, as was the old sound a hold left
        // before a reset and no new sound came: it is not played. What a stopped stream's sink
        // took is (a cork would call it back, though it was counted heard).
        Going::Start(loop_, stream_,
                     flow_ == Flow::kPlaying && !(place_ == Place::kNewSound && !discard_flushes_),
                     making_);
      }
    }
  }

  // `queue_ms` is asked of the source before the loop is locked: a source may reach the choice
  // of backend, whose lock is held by callers that lock the loop.
  MMRESULT Open(pa_context* context, const char* sink, int queue_ms) {
    pa_sample_spec spec{};
    if (!PulseSampleSpec(format_, &spec)) return WAVERR_BADFORMAT;
    pa_channel_map map{};
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = Bytes(queue_ms);
    attr.prebuf = std::min(attr.tlength, Bytes(kPrebufMs));
    attr.minreq = Bytes(std::clamp(queue_ms / 4, kMinRequestMs, kMaxRequestMs));
    attr.fragsize = static_cast<uint32_t>(-1);
    making_ = {context, spec, attr, sink ? sink : ""};
    LoopLock lock(loop_);
    // A stream closed a moment ago and made the same is taken over (see Going): what it held
    // was flushed, and the first sound goes where the server reads, whose index of our count
    // is learnt from its next answer.
    stream_ = Going::Adopt(loop_, making_);
    const bool adopted = stream_ != nullptr;
    if (adopted) {
      TraceF("stream taken over");
      place_ = Place::kNewSound;
      ledger_.known = false;
    } else {
      stream_ = pa_stream_new(context, "VANT playback", &spec, &map);
    }
    if (!stream_) return MMSYSERR_NOMEM;
    pa_stream_set_state_callback(
        stream_, [](pa_stream*, void* self) { static_cast<PulseStream*>(self)->StateChanged(); },
        this);
    pa_stream_set_write_callback(
        stream_, [](pa_stream*, size_t, void* self) { static_cast<PulseStream*>(self)->Fill(); },
        this);
    // An underrun stops the listener's clock until the server tells where it stands.
    pa_stream_set_underflow_callback(
        stream_, [](pa_stream*, void* self) { static_cast<PulseStream*>(self)->Underflow(); },
        this);

    if (adopted) return MMSYSERR_NOERROR;
    // No volume of ours: the server gives the stream the level the user chose for this program
    // (or its default), and the sink keeps its own. Our volume is in the samples.
    // Timing is asked for while the stream plays (see RequestTiming), never while it is corked.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_EARLY_REQUESTS);
    // Not waited for: the stream plays once the server has made it, and one the server
    // refuses is lost (StateChanged), which the source hears of.
    MMRESULT result = MMSYSERR_NOERROR;
    if (pa_stream_connect_playback(stream_, sink, &attr, flags, nullptr, nullptr) < 0) {
      TraceF("pa_stream_connect_playback: %s", ErrorOf(stream_));
      result = kCannotOpen;
    }
    return result;
  }

  void Start() override {
    LoopLock lock(loop_);
    if (flow_ == Flow::kOpened) flow_ = Flow::kCorked;
    Fill();
  }

  bool HeardMovesBetweenRenders() const override { return true; }

  int64_t HeardSinceRender() const override {
    std::lock_guard lock(snap_mutex_);
    const int64_t since = HeardEstimateLocked() - snap_.heard_at_render;
    return std::max<int64_t>(since - since % format_.nBlockAlign, 0) / widen_;
  }

  // Asks where the server stands, without waiting: the answer comes on the library's thread
  // (Discarded), and nothing is handed over until then. The next sound is placed where the
  // server had read to: what the server holds beyond is written over, or cut (below).
  void Discard(bool hold) override {
    LoopLock lock(loop_);
    if (flow_ == Flow::kLost) {
      source_->Lost();
      return;
    }
    // A stream not started, or that the server has not made yet, holds nothing.
    if (flow_ == Flow::kOpened || pa_stream_get_state(stream_) != PA_STREAM_READY) {
      source_->TakeBack(0);
      if (flow_ != Flow::kOpened) flow_ = Hold(hold);
      return;
    }
    if (awaited_ == 0) discard_failed_ = false;
    ++awaited_;
    ++discards_unanswered_;
    drain_dropped_ = true;
    {
      std::lock_guard snap(snap_mutex_);
      snap_.running = false;
    }
    // A drop (a stop) flushes at once: the sink plays what it took (at most a request period,
    // kMaxRequestMs), which is then heard indeed. A hold plays on for kHoldCutMs after the
    // answer and is then cut by silence (HoldStep), unless resumed first: the new sound goes
    // over the old, placed by the server's index, which a rewinding sink honours by mixing
    // again what it had not played, and the stream never runs dry. Neither corks first: a
    // PulseAudio sink that can call back what it mixed does so as a stream corks, and no
    // server says how much, so what it took would be counted heard and never played. Where
    // the server moves a stream's read place on through silence while it runs dry
    // (PipeWire's), and so skips as much of the new sound, a drop corks at once and a hold is
    // cut by a cork; that server's sinks call nothing back.
    const bool cork_now = !hold && whole_periods_ && !Corked();
    flow_ = cork_now ? Flow::kCorked : Hold(hold);
    const bool sent =
        (!cork_now || Track(pa_stream_cork(stream_, 1, &PulseStream::DiscardStep, this))) &&
        (hold || Track(pa_stream_flush(stream_, &PulseStream::DiscardStep, this))) &&
        Track(pa_stream_update_timing_info(stream_, &PulseStream::Discarded, this));
    if (!sent) {
      Fail();
      return;
    }
    discard_flushes_ = !hold;
    DisarmHold();
  }

  bool CanDiscard() const override { return true; }

  void Resume() override {
    LoopLock lock(loop_);
    if (!Held()) return;
    flow_ = Corked() ? Flow::kCorked : Flow::kPlaying;
    DisarmHold();
    Fill();
  }

  void Kick() override {
    LoopLock lock(loop_);
    Fill();
  }

  // The sound after a reset is new. Placed where our count says, over what the server held of
  // the old, it went where the sink had taken the old sound on since the hold's answer (a hold
  // plays on, and the player's refill takes time): a sink that cannot call back what it took
  // skipped that much of the new sound's start, and one that can had to take it back. It goes
  // after what the sink took instead (Place::kNewSound), over the old the server holds, which
  // is not flushed first: flushed, the stream was empty until the write landed, and a sink that
  // mixed in between (now and then on a loaded machine) played silence there, or took that back
  // to mix the new sound (a recorder of its monitor lacked 39.5 ms of the seek).
  //
  // Nor does it wait for the answers of holds asked before it (a seek of the stream-buffer
  // device is a hold and a reset) where nothing else is awaited: they only tell where the old
  // sound was heard to. It goes where the server reads at once, the old sound the server held
  // counts heard, and the source is told that none of it is rendered again. Waited for, the
  // server was fed only once the loop's thread had run twice (to ask, then to take the answer):
  // on two processors shared with two busy loops the stream ran dry at seeks more often than
  // the server's own player beside it ran dry at all.
  void NewSoundNext() override {
    LoopLock lock(loop_);
    if (flow_ == Flow::kOpened || flow_ == Flow::kLost) return;
    place_ = Place::kNewSound;
    skip_ = 0;
    held_over_ = 0;
    ledger_.Discarded();
    const int holds = discards_unanswered_ - discards_passed_;
    if (discard_flushes_ || holds == 0 || awaited_ != holds) return;
    awaited_ = 0;
    discards_passed_ = discards_unanswered_;
    HeardAllWritten();
    // A hold that no new sound comes over is cut as its answer would have had it (a stop).
    if (Held() && !Corked()) Arm(hold_timer_, kHoldCutMs);
    for (int i = 0; i < holds; ++i) source_->TakeBack(0);
  }

 private:
  // Where the listener was, as the server last told, and what was handed over since.
  struct Snap {
    int64_t heard = 0;     // bytes
    int64_t at_us = 0;     // when the server told it
    int64_t written = 0;   // bytes handed to the server
    bool running = false;  // the server plays on from there
    int64_t heard_at_render = 0;
  };

  // What the stream does. The README's table says what each event writes in each.
  enum class Flow {
    kOpened,      // made corked; nothing is written before Start
    kCorked,      // corked, not held: the next write uncorks it (the first, the first after a
                  // stop on PipeWire, the first after a hold that was corked)
    kPlaying,     // uncorked and fed as the server asks
    kHeld,        // a pause, or the pause of a seek or a volume change: the server is asked
                  // where it read to and plays on what it holds, kHoldCutMs past the answer
    kHeldCut,     // silence written where the server reads; corked kHoldCorkMs later
    kHeldCorked,  // corked on that silence (on PipeWire, on what it held)
    kLost,        // the server failed a call or went: nothing more is asked of it
  };
  // Where the next write lands.
  enum class Place {
    kAfterLast,         // after the last write (PA_SEEK_RELATIVE; over a tail, absolute)
    kAtOurCount,        // after a discard: at written_ in the server's index (PA_SEEK_ABSOLUTE),
                        // over the held_over_ bytes it still holds beyond
    kWhereServerReads,  // after a cut hold, or a drained stream that ran dry on PipeWire:
                        // where the server reads (PA_SEEK_RELATIVE_ON_READ), replacing all it
                        // holds; the first skip_ bytes rendered are left out as heard
    kNewSound,          // after a reset (NewSoundNext): where the server reads, over all the
                        // old sound it holds, which ends there (it plays nothing past the place
                        // of the last write); nothing is left out
  };
  bool WhereServerReads() const {
    return place_ == Place::kWhereServerReads || place_ == Place::kNewSound;
  }

  static PulseStream* Self(void* self) { return static_cast<PulseStream*>(self); }

  bool Held() const {
    return flow_ == Flow::kHeld || flow_ == Flow::kHeldCut || flow_ == Flow::kHeldCorked;
  }
  bool Corked() const {
    return flow_ == Flow::kOpened || flow_ == Flow::kCorked || flow_ == Flow::kHeldCorked;
  }
  // Where a discard leaves the stream: held or not, corked as it was (a hold asked again
  // plays on from its start).
  Flow Hold(bool hold) const {
    if (Corked()) return hold ? Flow::kHeldCorked : Flow::kCorked;
    return hold ? Flow::kHeld : Flow::kPlaying;
  }

  static void DiscardStep(pa_stream*, int success, void* self) {
    if (!success) Self(self)->discard_failed_ = true;
  }
  // The answer of a call whose failure leaves the stream silent for good (an uncork, a start).
  static void Uncorked(pa_stream*, int success, void* self) {
    if (!success) Self(self)->Fail();
  }
  static void Discarded(pa_stream*, int success, void* self) {
    Self(self)->FinishDiscard(success != 0);
  }

  uint32_t Bytes(int ms) const {
    const uint64_t bytes = uint64_t{format_.nAvgBytesPerSec} * static_cast<uint64_t>(ms) / 1000;
    return static_cast<uint32_t>(
        std::max<uint64_t>(bytes - bytes % format_.nBlockAlign, format_.nBlockAlign));
  }

  // Keeps `op` until it is done, so that a stream closed meanwhile cancels its answer; false
  // for a call the library refused (loop locked).
  bool Track(pa_operation* op) {
    std::erase_if(ops_, [](pa_operation* o) {
      if (pa_operation_get_state(o) == PA_OPERATION_RUNNING) return false;
      pa_operation_unref(o);
      return true;
    });
    if (!op) return false;
    ops_.push_back(op);
    return true;
  }

  // The stream failed or the server went away (loop locked).
  void StateChanged() {
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    if (!PA_STREAM_IS_GOOD(state)) {
      Fail();
    } else if (state == PA_STREAM_READY) {
      Fill();
    }
  }

  void Fail() {
    if (flow_ == Flow::kLost) return;
    flow_ = Flow::kLost;
    TraceF("sound server stream lost: %s", ErrorOf(stream_));
    {
      std::lock_guard snap(snap_mutex_);
      snap_.running = false;
    }
    source_->Lost();
  }

  void FinishDiscard(bool success) {
    --discards_unanswered_;
    // New sound went ahead of it (NewSoundNext): only a failure is news.
    if (discards_passed_ > 0) {
      --discards_passed_;
      if (!success || discard_failed_) Fail();
      return;
    }
    --awaited_;
    if (!success || discard_failed_) {
      Fail();
      return;
    }
    // What the sink took it plays (flushed, or written over where it had not): that is heard.
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    LearnIndexBase(timing);
    // A tail the server took is played before anything written now; one it did not is written
    // over, or left after the new sound as silence.
    if (ledger_.tail > 0 && timing && !timing->read_index_corrupt && ledger_.known &&
        timing->read_index > ledger_.Server(written_)) {
      KeepTail(false);
    }
    ledger_.Discarded();
    const int64_t taken = timing && !timing->read_index_corrupt && ledger_.known
                              ? Ours(timing->read_index)
                              : HeardByServer();
    const int64_t kept = whole_periods_ && !discard_flushes_ ? Bytes(kWholePeriodKeptMs) : 0;
    const int64_t heard = std::clamp<int64_t>(taken + kept, 0, written_);
    const int64_t dropped = written_ - heard;
    held_sound_end_ = ledger_.Server(written_);
    written_ = heard;
    HeardAllWritten();
    if (!WhereServerReads()) place_ = Place::kAtOurCount;
    held_over_ = discard_flushes_ ? 0 : dropped;
    if (Held() && !Corked() && !discard_flushes_) Arm(hold_timer_, kHoldCutMs);
    source_->TakeBack(dropped / widen_);
    if (awaited_ == 0) Fill();
  }

  // The listener heard all that was handed over, and hears nothing more until the server's next
  // answer (loop locked).
  void HeardAllWritten() {
    std::lock_guard snap(snap_mutex_);
    snap_ = {written_, GetClock().NowMicros(), written_, false, written_};
  }
  // A byte of the server's index in our count (see SilenceLedger::Ours).
  int64_t Ours(int64_t server_index) const {
    return ledger_.Ours(server_index, format_.nBlockAlign);
  }
  // The first answer after sound was placed where the server reads tells where that put it.
  void LearnIndexBase(const pa_timing_info* timing) {
    if (ledger_.known || WhereServerReads() || !timing || timing->write_index_corrupt) {
      return;
    }
    ledger_.Learn(timing->write_index, written_);
  }

  // The silence that cut a hold went where the server read: the sink plays what it took of
  // the stream up to there, beyond what the hold's answer told, and the next sound goes where
  // the server reads when it comes, not where our count says (loop locked).
  static void CutTold(pa_stream*, int success, void* self) {
    PulseStream* s = Self(self);
    --s->awaited_;
    if (s->flow_ == Flow::kLost) return;
    const pa_timing_info* timing = pa_stream_get_timing_info(s->stream_);
    if (!success || !timing || timing->write_index_corrupt) {
      s->Fail();
      return;
    }
    // Our count is the server's index less a known base, unless the last cut's sound has not
    // gone over yet: then nothing more was heard since. What the server played beyond the
    // sound it held was a tail's silence. None of that concerns new sound, which the source
    // rendered from a new place.
    if (s->place_ == Place::kNewSound) {
      s->HeardAllWritten();
    } else if (s->ledger_.known) {
      const int64_t played_to =
          s->Ours(std::min(timing->write_index - s->cut_silence_, s->held_sound_end_));
      if (played_to < s->written_) {
        s->source_->TakeBack((s->written_ - played_to) / s->widen_);
        s->written_ = played_to;
      }
      s->skip_ = played_to - s->written_;
      std::lock_guard snap(s->snap_mutex_);
      s->snap_ = {played_to, GetClock().NowMicros(), played_to, false, played_to};
    }
    if (s->place_ != Place::kNewSound) s->place_ = Place::kWhereServerReads;
    s->ledger_.known = false;
    s->held_over_ = 0;
    s->Fill();
  }

  // Arms `timer` (timer_ or hold_timer_) to fire once, `ms` from now, on the loop's thread; it
  // is made at the first use and disarmed as it fires (loop locked).
  void Arm(pa_time_event*& timer, int ms) {
    // The callback is told which timer fired: the stream's own two are told apart by it.
    pulse::ArmTimer(
        pa_threaded_mainloop_get_api(loop_), timer, ms,
        [](pa_mainloop_api* a, pa_time_event* e, const timeval*, void* self) {
          a->time_restart(e, nullptr);
          PulseStream* s = Self(self);
          if (e == s->timer_) {
            s->timer_armed_ = false;
            s->RequestTiming();
          } else {
            s->HoldStep();
          }
        },
        this);
  }

  void DisarmHold() {
    if (hold_timer_) pa_threaded_mainloop_get_api(loop_)->time_restart(hold_timer_, nullptr);
  }
  // A hold that no new sound came over: silence is written where the server reads, over what
  // it holds, and the stream corked once its sink has played what it took (CutTold places the
  // resumed sound); where the server moves a dry stream on (PipeWire's), corked at once with
  // what it holds, which the resumed sound writes over (loop locked).
  void HoldStep() {
    if (flow_ != Flow::kHeld && flow_ != Flow::kHeldCut) return;
    if (flow_ == Flow::kHeld && !whole_periods_) {
      flow_ = Flow::kHeldCut;
      held_over_ = 0;
      // Nothing is handed over until the server tells where the silence went.
      ++awaited_;
      if (!Silence(cut_silence_ = Bytes(kCutSilenceMs), PA_SEEK_RELATIVE_ON_READ) ||
          !Track(pa_stream_update_timing_info(stream_, &PulseStream::CutTold, this))) {
        Fail();
        return;
      }
      Arm(hold_timer_, kHoldCorkMs);
      return;
    }
    flow_ = Flow::kHeldCorked;
    if (!Track(pa_stream_cork(stream_, 1, &PulseStream::Uncorked, this))) Fail();
  }

  void Underflow() {
    {
      std::lock_guard snap(snap_mutex_);
      snap_.running = false;
    }
    // The stream played all it was given, its tail too (the server's index tells, unless
    // sound was written since): the next sound follows the tail, and a pad of silence (see
    // kTailMs).
    const int64_t at = pa_stream_get_underflow_index(stream_);
    if (ledger_.known && at >= ledger_.Server(written_) + ledger_.tail && !KeepTail(PlaysOn())) {
      return;
    }
    RequestTiming();
  }

  // The server reached the tail, or played it: sound written later follows it, and where the
  // stream may have run dry (`dry`), a pad of as much silence again first (see kTailMs); false
  // where the stream was lost (loop locked).
  bool KeepTail(bool dry) {
    if (ledger_.tail > 0) ledger_.Kept();
    ledger_.Keep(written_, ledger_.tail);
    ledger_.tail = 0;
    if (!dry || !ledger_.pad_due) return true;
    ledger_.pad_due = false;
    if (!TailAfterLastWrite()) return false;
    ledger_.Keep(written_, Bytes(kTailMs));
    ledger_.Kept();
    return true;
  }

  // Writes a tail's length of silence after the last write; a write the library refuses loses
  // the stream (false) (loop locked).
  bool TailAfterLastWrite() {
    if (Silence(Bytes(kTailMs), PA_SEEK_RELATIVE)) return true;
    Fail();
    return false;
  }

  // Bytes the listener has heard, as the server last told (loop locked): what the sink took
  // from the stream less what it still holds. The time the answer took to come is not added (a
  // loaded machine makes it long, and the position would run ahead of the sound), nor is the
  // answer made to move only forward (after a flush the sink may have given some back). Less
  // than 0 while the listener still hears what the sink held before the stream's first byte (a
  // sink that idled with a long buffer plays that out first): the clock then counts from there,
  // not from the first byte.
  int64_t HeardByServer() const {
    // Until the server's index of our sound is known again (after sound placed where it
    // reads), nothing more is known than the last report.
    const std::optional<int64_t> at = ListenerIndex();
    if (!at) {
      std::lock_guard snap(snap_mutex_);
      return snap_.heard;
    }
    return Ours(*at);
  }

  // A sink that reads ahead takes what follows a kept tail as it comes: an answer of the
  // server from before tells nothing of it (loop locked).
  bool ToldSinceKept() const {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    return timing && pa_timeval_cmp(&timing->timestamp, &ledger_.kept_at) >= 0;
  }

  // Where the server's sink takes the stream now: its index as it last told, moved on by the
  // clock while it played then (loop locked).
  std::optional<int64_t> ReadIndexEstimate() const {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (!timing || timing->read_index_corrupt || !ToldSinceKept()) return std::nullopt;
    int64_t at = timing->read_index;
    if (timing->playing && !Corked()) {
      const auto moved = static_cast<int64_t>(pa_timeval_age(&timing->timestamp) *
                                              format_.nAvgBytesPerSec / 1000000);
      at += moved - moved % format_.nBlockAlign;
    }
    return at;
  }

  // The server's index of what the listener hears, as the server last told (loop locked).
  std::optional<int64_t> ListenerIndex() const {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (!timing || timing->read_index_corrupt || !ledger_.known) return std::nullopt;
    int64_t at = timing->read_index;
    if (!Corked()) {
      at -= static_cast<int64_t>(timing->sink_usec * format_.nAvgBytesPerSec / 1000000);
      // A server that plays whole periods of its graph and tells none of its latency (PipeWire's)
      // takes a period at a time: between its takes the clock would carry the position up to a
      // period past what it took, and a stop made there at a play's end (the stream-buffer
      // device stops once its last frame counts as heard) lost the last, partial period: 768
      // frames of a 2-s sound at 48 kHz, in 2 of 3 runs of the audio tests side by side.
      if (whole_periods_ && timing->sink_usec == 0) at -= Bytes(kWholePeriodKeptMs);
    }
    return at;
  }

  // Asks where the listener is; the answer is taken as one snapshot, and while the stream plays
  // the next question follows a period later. One question at a time: a stalled server is
  // asked nothing more until it answers (loop locked).
  void RequestTiming() {
    if (flow_ == Flow::kLost || timing_asked_) return;
    if (Track(pa_stream_update_timing_info(
            stream_, [](pa_stream*, int success, void* self) { Self(self)->TimingTold(success); },
            this))) {
      timing_asked_ = true;
    }
  }

  void TimingTold(int success) {
    timing_asked_ = false;
    if (!success || flow_ == Flow::kLost) return;
    if (lead_asked_) CatchUp();
    if (awaited_ > 0) return;
    if (!StartedIfStill()) return;
    LearnIndexBase(pa_stream_get_timing_info(stream_));
    // An answer to a question asked before sound was placed where the server reads does not
    // tell where that put it: sound that waits for it behind a tail asks again.
    if (TailAwaitsIndex()) RequestTiming();
    const int64_t heard = std::min(HeardByServer(), written_);
    // The listener hears a kept silence until the server's index is past it.
    const std::optional<int64_t> at = ListenerIndex();
    const bool running = flow_ == Flow::kPlaying && heard < written_ && !(at && ledger_.InRun(*at));
    {
      std::lock_guard snap(snap_mutex_);
      snap_.heard = heard < 0 ? heard : std::max(heard, std::min(snap_.heard, written_));
      snap_.at_us = GetClock().NowMicros();
      snap_.written = written_;
      snap_.running = running;
    }
    if (running) ArmTimer();
    // A tail, or sound after kept silence, may wait for this answer.
    if ((ledger_.tail > 0 || ledger_.silence_last) && ledger_.known) Fill();
  }

  // Whether the stream plays on; where the server's answers, each in time, show it holding
  // sound of ours and playing none of it, asks it a start (kStillStartMs), or gives the stream
  // up (kStillLostMs). A server that answers late stood still itself, and a sink that plays
  // what it mixed before our first byte (see CatchUp) takes none of ours yet. False once lost
  // (loop locked).
  bool StartedIfStill() {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    const int64_t now = GetClock().NowMicros();
    int64_t before = 0;  // the last answer
    {
      std::lock_guard snap(snap_mutex_);
      before = snap_.at_us;
    }
    if (!timing || timing->read_index_corrupt || timing->write_index_corrupt ||
        flow_ != Flow::kPlaying || timing->read_index != still_index_ ||
        timing->write_index - timing->read_index < Bytes(kPrebufMs) || HeardByServer() < 0 ||
        now - before > int64_t{2 * (kTimingMs + kTimingSlackMs)} * 1000) {
      still_index_ = timing && !timing->read_index_corrupt ? timing->read_index : -1;
      still_since_us_ = now;
      return true;
    }
    const int64_t still_ms = (now - still_since_us_) / 1000;
    if (still_ms >= kStillLostMs) {
      TraceF("sound server stream: stood still %lld ms holding sound",
             static_cast<long long>(still_ms));
      Fail();
      return false;
    }
    if (still_ms / kStillStartMs >
        std::max<int64_t>(before - still_since_us_, 0) / 1000 / kStillStartMs) {
      TraceF("sound server stream: stood still %lld ms holding sound, start asked",
             static_cast<long long>(still_ms));
      if (!Track(pa_stream_trigger(stream_, &PulseStream::Uncorked, this))) {
        Fail();
        return false;
      }
    }
    return true;
  }

  void ArmTimer() {
    timer_armed_ = true;
    Arm(timer_, kTimingMs);
  }

  // Where the listener is now: the last report moved on by the clock while the server plays,
  // at most a little over one period of questions (a server that stopped answering may have
  // stopped playing), never past what was written (snap locked).
  int64_t HeardEstimateLocked() const {
    int64_t heard = snap_.heard;
    if (snap_.running) {
      const int64_t elapsed = std::clamp<int64_t>(GetClock().NowMicros() - snap_.at_us, 0,
                                                  int64_t{kTimingMs + kTimingSlackMs} * 1000);
      const int64_t moved = elapsed * format_.nAvgBytesPerSec / 1000000;
      heard += moved - moved % format_.nBlockAlign;
    }
    return std::clamp<int64_t>(heard, 0, snap_.written);
  }

  // Whether the next write waits for an answer of the server (asked where needed) about the
  // silence ahead of it: the end of a drain, where a tail or a pad went; else, in `pad_first`,
  // whether it brings a pad of its own. True too where the stream was lost (loop locked).
  bool AwaitsServer(bool* pad_first) {
    if (draining_ && !drain_dropped_) {
      std::lock_guard snap(snap_mutex_);
      if (written_ - HeardEstimateLocked() < Bytes(kDrainNearMs)) return true;
    }
    // Sound that comes while the server is still short of the tail goes over it, and after it
    // once the server may have reached it. Where the server's index of our sound is not known
    // yet (sound placed where it reads), the sound waits for the answer that tells it, as the
    // tail's silence plays (TimingTold fills again then). Written after the tail meanwhile, it
    // left the tail in the stream, a gap of 80 ms, and the index learnt then counted the tail
    // before all the sound placed with it: a hold before the gap was heard resumed the sound
    // 80 ms before what was heard, which played again.
    if (TailAwaitsIndex()) {
      RequestTiming();
      return true;
    }
    if (ledger_.tail > 0 && ledger_.known) {
      // The server's answer must be newer than the last tail kept (see ReadIndexEstimate): it
      // is asked, and the tail's silence plays until it comes (Fill again then). Kept without
      // asking, the sound after a stall followed each of a dozen tails, a gap of 80 ms before
      // each of its first pieces.
      if (!ToldSinceKept() && (RequestTiming(), timing_asked_)) return true;
      const std::optional<int64_t> read = ReadIndexEstimate();
      const int64_t tail_at = ledger_.Server(written_);
      if (!read || tail_at - *read <= Bytes(kTailNearMs)) {
        if (!KeepTail(read && *read > tail_at + ledger_.tail - Bytes(kTailNearMs))) return true;
      }
    }
    // Sound that follows kept silence (a tail, or a pad) the server may have played through
    // follows a pad of its own, in the same write. The pad written once the server told that
    // the stream ran dry plays out when the sound comes later than that, and on a loaded
    // machine the notice is read after the sound was written: either way a rewinding sink took
    // back the first 14 to 36 ms of the sound.
    *pad_first = false;
    if (ledger_.silence_last && ledger_.known && ledger_.tail == 0) {
      if (!ToldSinceKept() && (RequestTiming(), timing_asked_)) return true;
      const std::optional<int64_t> read = ReadIndexEstimate();
      *pad_first = !read || *read > ledger_.Server(written_) - Bytes(kTailNearMs);
    }
    return false;
  }

  // How much sound the next write may hand over (loop locked).
  size_t Asked() const {
    size_t asked = pa_stream_writable_size(stream_);
    if (asked == static_cast<size_t>(-1)) return 0;
    // What the server still holds beyond the place of the next write is written over: the
    // server counts it as queued and asks for no more, and a held stream plays none of it.
    asked = std::max<size_t>(asked, static_cast<size_t>(held_over_));
    // Sound placed where the server reads replaces all it holds (the silence that cut a hold):
    // the server counts that silence as queued, and a stream corked on it asks for nothing, so
    // a queue shorter than the silence never asked again and the play stayed silent.
    if (WhereServerReads()) {
      if (const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_)) {
        asked = std::max<size_t>(asked, attr->tlength);
      }
    }
    return asked;
  }

  // The seek mode of the next write and, where absolute, its place in the server's index for
  // our byte `ours` (loop locked).
  pa_seek_mode_t Seek(int64_t ours, int64_t* at) const {
    *at = 0;
    if (WhereServerReads()) return PA_SEEK_RELATIVE_ON_READ;
    // Over a tail the sink is still short of, too.
    if (place_ == Place::kAtOurCount || (ledger_.tail > 0 && ledger_.known)) {
      *at = ledger_.Server(ours);
      return PA_SEEK_ABSOLUTE;
    }
    return PA_SEEK_RELATIVE;
  }

  // Hands the server what the source has, up to what the server asked for (loop locked).
  void Fill() {
    if ((flow_ != Flow::kCorked && flow_ != Flow::kPlaying) || awaited_ > 0 ||
        pa_stream_get_state(stream_) != PA_STREAM_READY) {
      return;
    }
    bool pad_first = false;
    if (AwaitsServer(&pad_first)) return;
    size_t asked = Asked();
    if (asked < format_.nBlockAlign) return;
    // What the listener heard beyond what the source was told is rendered and left out.
    asked += static_cast<size_t>(skip_);
    // Room for the tail too, handed over in the same write: written on its own, it came now
    // and then after the server had played the sound before it and run dry.
    const size_t tail_room = whole_periods_ ? 0 : Bytes(kTailMs);
    const size_t pad = pad_first ? Bytes(kTailMs) : 0;
    size_t room = pad + asked + tail_room;
    void* data = nullptr;
    // A buffer the library cannot give leaves the stream unfed for good: it is lost.
    if (pa_stream_begin_write(stream_, &data, &room) < 0 || !data) {
      Fail();
      return;
    }
    room -= room % format_.nBlockAlign;
    if (room <= pad) {
      pa_stream_cancel_write(stream_);
      return;
    }
    room -= pad;
    asked = std::min(asked, room);
    int64_t heard = 0;
    {
      std::lock_guard snap(snap_mutex_);
      heard = HeardEstimateLocked();
      snap_.heard_at_render = heard;
    }
    auto* out = static_cast<uint8_t*>(data) + pad;
    const size_t sound =
        widen_ * source_->Render(out, asked / widen_,
                                 (written_ - heard + static_cast<int64_t>(asked)) / widen_, true);
    if (sound == 0) {
      pa_stream_cancel_write(stream_);
      FollowWithTail();
      return;
    }
    const size_t skipped = std::min(sound, static_cast<size_t>(skip_));
    skip_ -= static_cast<int64_t>(skipped);
    if (skipped == sound) {
      pa_stream_cancel_write(stream_);
      written_ += static_cast<int64_t>(sound);
      Fill();
      return;
    }
    if (widen_ > 1) Widen(out, sound / widen_);
    // Sound that ran short is followed by its tail (see kTailMs), unless by the silence that
    // covers what a discard left (see Place::kAtOurCount).
    size_t tail = 0;
    if (sound < asked &&
        !(place_ == Place::kAtOurCount && held_over_ > static_cast<int64_t>(sound))) {
      tail = std::min(tail_room, room - sound);
      std::memset(out + sound, 0, tail);
    }
    // A write the server's library refuses loses the stream: what the source rendered is not
    // counted as handed over, and the device hears of the loss.
    int64_t at = 0;
    const pa_seek_mode_t seek = Seek(written_ + static_cast<int64_t>(skipped), &at);
    // A stream corked after a cut runs on the cut's silence until this lands where it reads;
    // uncorked after it, a PulseAudio sink lost the first milliseconds of it.
    if (flow_ == Flow::kCorked && seek == PA_SEEK_RELATIVE_ON_READ && !Uncork()) return;
    std::memset(out + skipped - pad, 0, pad);
    ledger_.Keep(written_, static_cast<int64_t>(pad));
    if (!Put(out + skipped - pad, pad + sound - skipped + tail, at, seek, "sound")) {
      Fail();
      return;
    }
    written_ += static_cast<int64_t>(sound);
    ledger_.Wrote(static_cast<int64_t>(tail), !whole_periods_);
    // What the server holds now: the heard estimate counts the skipped sound, which it never
    // had, and sound placed where it reads replaced all it held.
    const int64_t holds =
        seek == PA_SEEK_RELATIVE_ON_READ ? static_cast<int64_t>(sound - skipped) : written_ - heard;
    if (seek == PA_SEEK_RELATIVE_ON_READ) {
      place_ = Place::kAfterLast;
      ledger_.known = false;
      held_over_ = 0;
    }
    // New sound shorter than the old the server held: the rest of the old is written over with
    // silence, which more sound, placed as this was, writes over in turn. Dropped instead, the
    // stream would run dry, which costs sound on a rewinding sink (see kHoldCutMs).
    if (place_ == Place::kAtOurCount && held_over_ > static_cast<int64_t>(sound)) {
      if (!Silence(held_over_ - static_cast<int64_t>(sound))) {
        Fail();
        return;
      }
    } else {
      place_ = Place::kAfterLast;
    }
    held_over_ = 0;
    {
      std::lock_guard snap(snap_mutex_);
      snap_.written = written_;
    }
    if (flow_ == Flow::kCorked && !Uncork()) return;
    // Less than asked: the source has no more for now (the end of a sound, or a short one).
    // What the server holds then must play even if shorter than it waits for before it starts:
    // the stream is started by hand, but only then, for PipeWire's pulse server drops a period
    // of a playing stream's sound at a start it was not waiting for (a skip of 512 frames).
    // Where the server plays only whole periods it is drained too: it plays what it holds
    // short of a period only once told that no more may come, and otherwise leaves a period of
    // silence (a gap of 20 ms on a loaded machine). Sound written later plays on as usual;
    // once the stream ran dry it goes where the server reads (kDrainNearMs). Not elsewhere:
    // a drain stops a PulseAudio stream waiting for its start. Sound placed where the server
    // reads may find the stream waiting for its start again, and the rest after a hold near the
    // end is shorter than that wait (it stayed unheard: 4 holds in 48 beside a run of the whole
    // suite).
    // A start the server refuses leaves the rest unplayed: the stream is lost.
    if (sound < asked && holds < Bytes(kPrebufMs) &&
        !Track(pa_stream_trigger(stream_, &PulseStream::Uncorked, this))) {
      Fail();
      return;
    }
    if (sound < asked && whole_periods_ && !draining_ &&
        Track(pa_stream_drain(
            stream_, [](pa_stream*, int success, void* self) { Self(self)->Drained(success); },
            this))) {
      draining_ = true;
      drain_dropped_ = false;
    }
    // While it plays the timer asks; otherwise now, so the position starts to move.
    if (!timer_armed_) RequestTiming();
  }

  // The server played all it held of a drained stream. If nothing was dropped since the drain
  // was asked, its read place has moved on past what was written (kDrainNearMs): the sound
  // that comes next goes where the server reads (loop locked).
  void Drained(int success) {
    draining_ = false;
    const bool dry = success && !drain_dropped_;
    if (dry && PlaysOn()) {
      // All that was written counts heard: the server played what it held, and what it has not
      // played yet the next sound replaces. Left to the server's answers, the position stood
      // still short of the end of what was written (where sound had been placed where the
      // server reads since its last answer, and once where it had not), and the next sound
      // comes only once the device has heard the last: a play after a stall of seconds stayed
      // playing at 2.5 s of 6, with no end and no error.
      {
        std::lock_guard snap(snap_mutex_);
        snap_.heard = snap_.written = written_;
        snap_.at_us = GetClock().NowMicros();
        snap_.running = false;
      }
      if (place_ != Place::kNewSound) place_ = Place::kWhereServerReads;
      Fill();
    }
  }

  // A tail was written after sound placed where the server reads, and the server has not told
  // where that put it yet: more sound waits for its answer (see Fill) (loop locked).
  bool TailAwaitsIndex() const { return ledger_.tail > 0 && !ledger_.known && !WhereServerReads(); }

  // The stream plays on as written: started, and not held, corked, lost or being discarded, with
  // no sound still to be placed over what a discard left (loop locked).
  bool PlaysOn() const {
    return flow_ == Flow::kPlaying && awaited_ == 0 && place_ != Place::kAtOurCount;
  }

  // The source has no more for now: the sound written last is followed by its tail (see
  // kTailMs), unless something else follows it already (a discard's silence, or sound placed where
  // the server reads); false where the stream was lost (loop locked).
  bool FollowWithTail() {
    if (!ledger_.tail_due || whole_periods_ || place_ != Place::kAfterLast) return true;
    ledger_.tail_due = false;
    if (!TailAfterLastWrite()) return false;
    ledger_.tail = Bytes(kTailMs);
    return true;
  }

  // An uncork the server refuses leaves the stream silent for good: it is lost (loop locked).
  // The next answer of the server tells how far ahead its sink has mixed (see CatchUp).
  bool Uncork() {
    flow_ = Flow::kPlaying;
    if (Track(pa_stream_cork(stream_, 0, &PulseStream::Uncorked, this))) {
      lead_asked_ = true;
      return true;
    }
    Fail();
    return false;
  }

  // A sink that had no stream asking a short latency mixes far ahead on its own (a PulseAudio
  // sink left alone, up to its longest buffer: 2 s), and a stream that starts follows all it
  // mixed: the server takes back, for a stream it has not mixed yet, only as much as the
  // shortest latency a stream on the sink asks (ours, a request period), and its sink keeps
  // the rest. A play after 6 s of silence was heard 1.9 s late, where a player that asks the
  // sink's whole buffer (PulseAudio's own) is heard at once. The server takes back as much again
  // at each start it is asked for while none of the stream was mixed: it is asked once for
  // each whole period of ours the sink holds ahead, as the next answer after an uncork tells
  // it. A start asked once the stream was mixed changes nothing. A server that
  // tells no latency of its sink (PipeWire's pulse server) is asked none (loop locked).
  void CatchUp() {
    lead_asked_ = false;
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_);
    const pa_sample_spec* spec = pa_stream_get_sample_spec(stream_);
    if (!timing || !attr || !spec || flow_ != Flow::kPlaying) return;
    const pa_usec_t period = pa_bytes_to_usec(attr->minreq, spec);
    if (period == 0) return;
    const auto starts = std::min<pa_usec_t>(timing->sink_usec / period, kMaxCatchUps);
    TraceF("catch up: sink %llu us ahead, period %llu us, %llu starts",
           static_cast<unsigned long long>(timing->sink_usec),
           static_cast<unsigned long long>(period), static_cast<unsigned long long>(starts));
    for (pa_usec_t i = 0; i < starts; ++i) {
      if (!Track(pa_stream_trigger(stream_, &PulseStream::Uncorked, this))) {
        Fail();
        return;
      }
    }
  }

  // Hands the server `size` bytes of the buffer the library gave, at `at` as `seek` reads it;
  // traced, so that where each write went can be compared between runs (loop locked).
  bool Put(const void* data, size_t size, int64_t at, pa_seek_mode_t seek, const char* what) {
    static constexpr const char* kSeek[] = {"after-last", "absolute", "on-read", "end"};
    TraceF("write %s %s at %lld len %zu", what, kSeek[seek], static_cast<long long>(at), size);
    return pa_stream_write(stream_, data, size, nullptr, at, seek) >= 0;
  }

  // Writes `bytes` of silence after what was counted as written, after the last write
  // (PA_SEEK_RELATIVE) or where the server reads (PA_SEEK_RELATIVE_ON_READ), not counted as
  // written (loop locked); false for a write the library refused.
  bool Silence(int64_t bytes, pa_seek_mode_t seek = PA_SEEK_ABSOLUTE) {
    // Each piece after the first follows the one before it.
    for (int64_t at = seek == PA_SEEK_ABSOLUTE ? ledger_.Server(written_) : 0; bytes > 0;
         seek = PA_SEEK_RELATIVE, at = 0) {
      void* data = nullptr;
      size_t size = static_cast<size_t>(bytes);
      if (pa_stream_begin_write(stream_, &data, &size) < 0 || !data) return false;
      size -= size % format_.nBlockAlign;
      if (size == 0) {
        pa_stream_cancel_write(stream_);
        return false;
      }
      std::memset(data, 0, size);
      if (!Put(data, size, at, seek, "silence")) return false;
      bytes -= static_cast<int64_t>(size);
    }
    return true;
  }

  pa_threaded_mainloop* loop_;
  RenderSource* source_;
  const bool whole_periods_;
  // Bytes on the wire for each byte of the source (2 for unsigned 8-bit, see OnTheWire).
  const int widen_;
  // The format the server is handed; every count below is in its bytes.
  const WaveFormatEx format_;
  pa_stream* stream_ = nullptr;
  StreamMaking making_;
  // Under the loop's lock. The machine: what the stream does, where the next write lands,
  // what the server holds that is not the source's sound, and how many answers the next write
  // waits for (a discard's: where the server read to; a cut's: where its silence went).
  Flow flow_ = Flow::kOpened;
  Place place_ = Place::kAfterLast;
  SilenceLedger ledger_;
  int awaited_ = 0;
  // Discards asked and not answered yet, and how many of those (the oldest) new sound went
  // ahead of (NewSoundNext), which nothing waits for.
  int discards_unanswered_ = 0;
  int discards_passed_ = 0;
  bool discard_failed_ = false;   // a step of the discards awaited failed
  bool discard_flushes_ = false;  // the last discard was a drop (flushed), not a hold
  // Our count: bytes of the source's sound handed to the server since open, less those
  // dropped; what a discard left beyond it, which the next sound writes over (none once
  // flushed); what the listener heard beyond what the source was told after a cut, left out.
  int64_t written_ = 0;
  int64_t held_over_ = 0;
  int64_t skip_ = 0;
  int64_t cut_silence_ = 0;     // bytes of the silence that cut the last hold
  int64_t held_sound_end_ = 0;  // the server's index where the sound held at the last discard ended
  // Questions besides: where the listener is (one at a time), the sink's lead after an uncork
  // (see CatchUp), a drain (PipeWire, once the source ran short).
  bool timing_asked_ = false;
  bool lead_asked_ = false;
  bool draining_ = false;
  bool drain_dropped_ = false;  // sound was dropped since the drain was asked
  // The server's read index as its answers last told it, and since when it stood there.
  int64_t still_index_ = -1;
  int64_t still_since_us_ = 0;
  std::vector<pa_operation*> ops_;
  pa_time_event* timer_ = nullptr;  // the next question of where the listener is
  bool timer_armed_ = false;
  pa_time_event* hold_timer_ = nullptr;  // a hold's next step (HoldStep)
  // Read by the device on its own threads.
  mutable std::mutex snap_mutex_;
  Snap snap_;
};

}  // namespace

void EndGoingStreams(pa_threaded_mainloop* loop) { Going::EndAll(loop); }

bool PulseSampleSpec(const WaveFormatEx& f, pa_sample_spec* spec) {
  if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    spec->format = PA_SAMPLE_FLOAT32LE;
  } else {
    switch (f.wBitsPerSample) {
      case 8:
        spec->format = PA_SAMPLE_U8;
        break;
      case 16:
        spec->format = PA_SAMPLE_S16LE;
        break;
      case 32:
        spec->format = PA_SAMPLE_S32LE;
        break;
      default:
        return false;
    }
  }
  spec->rate = f.nSamplesPerSec;
  spec->channels = static_cast<uint8_t>(f.nChannels);
  return pa_sample_spec_valid(spec) != 0;
}

std::unique_ptr<BackendStream> OpenPulseStream(pa_threaded_mainloop* loop, pa_context* context,
                                               const char* sink, const WaveFormatEx& format,
                                               RenderSource* source, int queue_ms,
                                               bool whole_periods, MMRESULT* error) {
  if (!context) {
    *error = MMSYSERR_NODRIVER;
    return nullptr;
  }
  auto stream = std::make_unique<PulseStream>(loop, source, format, whole_periods);
  *error = stream->Open(context, sink, queue_ms);
  if (*error != MMSYSERR_NOERROR) return nullptr;
  return stream;
}

}  // namespace vant::audio
