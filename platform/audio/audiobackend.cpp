#include "audiobackend.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "neverdestroyed.h"
#include "pulsebackend.h"
#include "sdlbackend.h"
#include "trace.h"

namespace vant::audio {
namespace {
std::atomic<Backend*> g_installed{nullptr};

std::string EnvOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace

namespace {

// What the user chose, read at each use: the desktop's way (the sound server's library when a
// server answers, otherwise SDL), the server only (VANT_AUDIO_BACKEND=pulse), or SDL only
// (VANT_AUDIO_BACKEND=sdl, or SDL_AUDIODRIVER naming a driver other than the server's).
enum class Choice { kDesktop, kServer, kSdl };

Choice UserChoice() {
  const std::string wanted = EnvOr("VANT_AUDIO_BACKEND");
  if (wanted == "pulse") return Choice::kServer;
  if (wanted == "sdl") return Choice::kSdl;
  const std::string sdl_driver = EnvOr("SDL_AUDIODRIVER");
  const bool server_driver =
      sdl_driver.empty() || sdl_driver == "pulseaudio" || sdl_driver == "pipewire";
  return server_driver ? Choice::kDesktop : Choice::kSdl;
}

// The connection to the sound server, tried again at each use once it failed, so a server that
// went away and came back (or came up after the program) is reached at the next open. A caller
// waits for a connection at most once, and briefly: a server that takes longer, or that accepts
// and never answers, leaves the use to SDL until it has answered.
class ServerConnection {
 public:
  // The server's backend when it answers; null otherwise.
  PulseBackend* Ready() {
    if (!server_) {
      server_ = PulseBackend::Start().release();
      if (!server_) return nullptr;
    } else if (!server_->Alive() ||
               (!server_->Ready() && server_->PendingMs() > kGiveUpMs)) {
      if (server_->Alive()) Trace("sound server: no answer, the connection is tried anew");
      server_->Reconnect();
      waited_ = false;
    }
    if (!waited_) {
      waited_ = true;
      server_->WaitReady(kWaitMs);
    }
    return server_->Ready() ? server_ : nullptr;
  }

  // The backend, ready or not (its calls answer that there is no device while it is not); null
  // when the server's library could not even start.
  PulseBackend* Current() { return server_; }

 private:
  // How long one use may wait for the server: a local server answers in a few milliseconds.
  static constexpr int kWaitMs = 100;
  // A connection the server has not answered in this time is given up for a new one.
  static constexpr int kGiveUpMs = 2000;

  PulseBackend* server_ = nullptr;  // never destroyed: devices opened on it may still render
  bool waited_ = false;             // a use has waited for the current connection
};

}  // namespace

Backend& GetBackend() {
  if (Backend* b = g_installed.load()) return *b;
  // Never destroyed: devices opened on them may still render, at exit too, and open or list
  // through here.
  static NeverDestroyed<std::mutex> choosing;
  std::lock_guard lock(*choosing);
  static NeverDestroyed<ServerConnection> server;
  static NeverDestroyed<SdlBackend> sdl;
  const Choice choice = UserChoice();
  if (choice == Choice::kSdl) return *sdl;
  if (PulseBackend* ready = server->Ready()) return *ready;
  // A server that took the connection and does not answer: SDL would reach it too (its own
  // driver for it, or the system's default sound device routed to it) and wait as long. Until
  // it answers or is given up, there is no device.
  if (server->Current() && (choice == Choice::kServer || server->Current()->Alive())) {
    return *server->Current();
  }
  // No server: SDL in its stead, without its driver for that server.
  sdl->AvoidServerDriver();
  return *sdl;
}

void SetBackend(Backend* backend) { g_installed = backend; }

int DeepQueueMs() {
  const int fallback = GetBackend().DefaultQueueMs();
  const char* v = std::getenv("VANT_AUDIO_QUEUE_MS");
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const long ms = std::strtol(v, &end, 10);
  if (*end != '\0') return fallback;
  return static_cast<int>(std::clamp(ms, 10L, 4000L));
}

int RenderSource::QueueMs() const { return DeepQueueMs(); }

}  // namespace vant::audio
