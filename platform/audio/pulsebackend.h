#pragma once
// Real sound through the desktop's sound server, on its own client library (PulseAudio's, which
// PipeWire serves too). The server holds a deep queue, so a busy machine does not starve the
// sound, and it can be told to drop what it holds (a pause, stop, seek or volume change is heard
// at once) and where exactly the listener is. The server's own volumes are never set. Device 0 is the
// server's default output, devices 1.. its outputs by name.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audiobackend.h"

struct pa_threaded_mainloop;
struct pa_context;

namespace vant::audio {

class PulseBackend final : public Backend {
 public:
  // Starts to connect to the server PULSE_SERVER names, or the desktop's, without waiting for
  // it (no server is started for it); null when that fails at once.
  static std::unique_ptr<PulseBackend> Start();
  // Start, then waits until the server answered and listed its outputs; null when it did not
  // within a bounded wait.
  static std::unique_ptr<PulseBackend> Connect();
  ~PulseBackend() override;
  PulseBackend(const PulseBackend&) = delete;
  PulseBackend& operator=(const PulseBackend&) = delete;

  // A pause, stop or seek drops what the server holds, so the queue may be deep.
  int DefaultQueueMs() const override { return 1000; }
  // False once the connection failed or the server went away.
  bool Alive() const override;
  // Connected, with the outputs listed: devices can be opened.
  bool Ready() const;
  // Waits up to `timeout_ms` until Ready or failed; whether Ready.
  bool WaitReady(int timeout_ms);
  // How long ago the connection was started.
  int64_t PendingMs() const;
  // Gives the connection up and starts a new one, without waiting (a server that went away
  // and came back, or one that never answered). Devices opened on the one given up are lost.
  void Reconnect();
  int DeviceCount() override;
  bool GetCaps(int device, WaveOutCaps* caps) override;
  bool Supports(int device, const WaveFormatEx& format) override;
  std::unique_ptr<BackendStream> Open(int device, const WaveFormatEx& format, RenderSource* source,
                                      MMRESULT* error) override;

 private:
  struct Sink {
    std::string name;
    std::string description;
  };
  PulseBackend() = default;
  // Asks for the server's outputs (loop locked); the answer comes on the loop's thread.
  void RefreshSinksLocked();
  // The outputs as the server last listed them.
  std::vector<Sink> Sinks() const;
  bool ConnectLocked();
  // Lets the connection go with all it holds (loop locked).
  void ReleaseLocked();
  void ContextChangedLocked(pa_context* context);
  // The answer to the subscription to the server's news of its outputs (loop locked).
  void SubscribedLocked(bool success);
  // A call the connection cannot do without failed: the connection is given up as failed, so
  // the next use starts a new one (loop locked).
  void GiveUpLocked(const char* call);
  bool ReadyLocked() const;
  bool FailedLocked() const;

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;  // under the loop's lock
  mutable std::mutex sinks_mutex_;
  std::vector<Sink> sinks_;
  bool sinks_known_ = false;
  int64_t started_us_ = 0;
  std::atomic<bool> whole_periods_server_{false};
};

}  // namespace vant::audio
