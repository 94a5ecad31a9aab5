#include "pulsebackend.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "clock.h"
#include "pulseloop.h"
#include "pulsestream.h"
#include "trace.h"

namespace vant::audio {
namespace {

using pulse::LoopLock;
using pulse::Signal;
using pulse::WaitLocked;

// Bound of every wait for the server: one that does not answer in this time is gone for us.
constexpr int kServerWaitMs = 3000;
}  // namespace

std::unique_ptr<PulseBackend> PulseBackend::Start() {
  std::unique_ptr<PulseBackend> backend(new PulseBackend);
  backend->loop_ = pa_threaded_mainloop_new();
  if (!backend->loop_) return nullptr;
  if (!backend->ConnectLocked()) return nullptr;  // the loop does not run yet
  if (pa_threaded_mainloop_start(backend->loop_) < 0) return nullptr;
  return backend;
}

void PulseBackend::Reconnect() {
  LoopLock lock(loop_);
  ReleaseLocked();
  ConnectLocked();
}

// Disconnected and freed at once: a context keeps descriptors (its memory pool, its socket) until
// it is freed, and while a server is away every use gives one up. Disconnecting it ends every
// stream opened on it (each is told it is lost, and none keeps the context), so nothing refers
// to it afterwards (loop locked, or the loop stopped).
void PulseBackend::ReleaseLocked() {
  if (!context_) return;
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

// A new context, connecting (loop locked); false when the library refused at once.
bool PulseBackend::ConnectLocked() {
  {
    std::lock_guard lock(sinks_mutex_);
    sinks_.clear();
    sinks_known_ = false;
  }
  started_us_ = GetClock().NowMicros();
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "VANT");
  if (!context_) return false;
  pa_context_set_state_callback(
      context_,
      [](pa_context* c, void* self) { static_cast<PulseBackend*>(self)->ContextChangedLocked(c); },
      this);
  return pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

std::unique_ptr<PulseBackend> PulseBackend::Connect() {
  auto backend = Start();
  if (!backend || !backend->WaitReady(kServerWaitMs)) return nullptr;
  return backend;
}

// On the loop's thread: once connected, the outputs are listed and kept up to date by the
// server's news, so no caller waits for the server to list them.
void PulseBackend::ContextChangedLocked(pa_context* context) {
  if (context != context_) return;  // one given up
  if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
    // PipeWire's pulse server names itself so; it plays whole periods of its graph and moves a
    // stream that runs dry on through silence (see pulsestream.cpp). Asked before the outputs,
    // so known before any open; without the answer a stream would drive PipeWire as PulseAudio,
    // so a failed one gives the connection up, as a failed subscription does.
    pa_operation* info = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* i, void* self) {
          auto* backend = static_cast<PulseBackend*>(self);
          if (!i) {
            backend->GiveUpLocked("pa_context_get_server_info");
            return;
          }
          backend->whole_periods_server_ =
              i->server_name && std::strstr(i->server_name, "PipeWire");
        },
        this);
    if (!info) {
      GiveUpLocked("pa_context_get_server_info");
      return;
    }
    pa_operation_unref(info);
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
          static_cast<PulseBackend*>(self)->RefreshSinksLocked();
        },
        this);
    pa_operation* op = pa_context_subscribe(
        context_, PA_SUBSCRIPTION_MASK_SINK,
        [](pa_context*, int success, void* self) {
          static_cast<PulseBackend*>(self)->SubscribedLocked(success != 0);
        },
        this);
    if (!op) {
      SubscribedLocked(false);
      return;
    }
    pa_operation_unref(op);
    RefreshSinksLocked();
  }
  Signal(loop_);
}

// Without the server's news the outputs would stay as first listed, and a device number could
// name an output that went, or another one. The connection is given up as one that failed, so
// the next use starts a new one.
void PulseBackend::SubscribedLocked(bool success) {
  if (!success) GiveUpLocked("pa_context_subscribe");
}

void PulseBackend::GiveUpLocked(const char* call) {
  TraceF("%s: %s", call, pa_strerror(pa_context_errno(context_)));
  // Its state callback tells the waiters.
  pa_context_disconnect(context_);
}

bool PulseBackend::WaitReady(int timeout_ms) {
  LoopLock lock(loop_);
  return WaitLocked(loop_, timeout_ms, [this] { return ReadyLocked() || FailedLocked(); }) &&
         ReadyLocked();
}

int64_t PulseBackend::PendingMs() const {
  LoopLock lock(loop_);  // a reconnect sets when it started
  return (GetClock().NowMicros() - started_us_) / 1000;
}

PulseBackend::~PulseBackend() {
  if (loop_) pa_threaded_mainloop_stop(loop_);
  if (loop_) EndGoingStreams(loop_);
  ReleaseLocked();  // the loop no longer runs
  if (loop_) pa_threaded_mainloop_free(loop_);
}

// Asks the server for its outputs; the answer replaces the list (loop locked).
void PulseBackend::RefreshSinksLocked() {
  struct Listing {
    PulseBackend* backend;
    std::vector<Sink> sinks;
  };
  auto* listing = new Listing{this, {}};
  pa_operation* op = pa_context_get_sink_info_list(
      context_,
      [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* l = static_cast<Listing*>(userdata);
        if (!eol && info) {
          l->sinks.push_back(
              {info->name ? info->name : "", info->description ? info->description : ""});
          return;
        }
        {
          // A failed listing keeps the outputs known before; either way it is over.
          std::lock_guard lock(l->backend->sinks_mutex_);
          if (eol > 0) l->backend->sinks_ = std::move(l->sinks);
          l->backend->sinks_known_ = true;
        }
        Signal(l->backend->loop_);
      },
      listing);
  if (op) {
    // Freed once the listing is over: answered, or cancelled unanswered with its connection.
    pa_operation_set_state_callback(
        op,
        [](pa_operation* o, void* userdata) {
          if (pa_operation_get_state(o) != PA_OPERATION_RUNNING) {
            delete static_cast<Listing*>(userdata);
          }
        },
        listing);
    pa_operation_unref(op);
    return;
  }
  // Refused at once: no answer will come, so nobody waits for one.
  TraceF("pa_context_get_sink_info_list: %s", pa_strerror(pa_context_errno(context_)));
  delete listing;
  std::lock_guard lock(sinks_mutex_);
  sinks_known_ = true;
  Signal(loop_);
}

std::vector<PulseBackend::Sink> PulseBackend::Sinks() const {
  std::lock_guard lock(sinks_mutex_);
  return sinks_;
}

bool PulseBackend::Alive() const {
  LoopLock lock(loop_);
  return !FailedLocked();
}

bool PulseBackend::FailedLocked() const {
  return !context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
}

bool PulseBackend::ReadyLocked() const {
  if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) return false;
  std::lock_guard sinks(sinks_mutex_);
  return sinks_known_;
}

bool PulseBackend::Ready() const {
  LoopLock lock(loop_);
  return ReadyLocked();
}

int PulseBackend::DeviceCount() {
  if (!Ready()) return 0;
  return 1 + static_cast<int>(Sinks().size());
}

bool PulseBackend::GetCaps(int device, WaveOutCaps* caps) {
  if (device < 0 || !Ready()) return false;
  *caps = WaveOutCaps{};
  caps->wChannels = 2;
  caps->vDriverVersion = (PA_MAJOR << 8) | PA_MINOR;
  if (device == 0) {
    caps->szPname = "Default output";
    return true;
  }
  const std::vector<Sink> sinks = Sinks();
  if (device > static_cast<int>(sinks.size())) return false;
  caps->szPname = sinks[device - 1].description;
  return true;
}

bool PulseBackend::Supports(int device, const WaveFormatEx& format) {
  pa_sample_spec spec{};
  return device >= 0 && device < DeviceCount() && IsPlayableFormat(format) &&
         PulseSampleSpec(format, &spec);
}

std::unique_ptr<BackendStream> PulseBackend::Open(int device, const WaveFormatEx& format,
                                                  RenderSource* source, MMRESULT* error) {
  // Asked before the loop's lock is taken: a source may reach the choice of backend, whose
  // lock is held by callers that take the loop's lock.
  const int queue_ms = std::max(source->QueueMs(), 1);
  LoopLock lock(loop_);
  // Under the lock the stream is opened with: the question above may have given this
  // connection up for a new one, not ready yet.
  if (!ReadyLocked()) {
    *error = MMSYSERR_NODRIVER;
    return nullptr;
  }
  std::string sink;
  if (device > 0) {
    const std::vector<Sink> sinks = Sinks();
    if (device > static_cast<int>(sinks.size())) {
      *error = MMSYSERR_BADDEVICEID;
      return nullptr;
    }
    sink = sinks[device - 1].name;
  }
  return OpenPulseStream(loop_, context_, device > 0 ? sink.c_str() : nullptr, format, source,
                         queue_ms, whole_periods_server_.load(), error);
}

}  // namespace vant::audio
