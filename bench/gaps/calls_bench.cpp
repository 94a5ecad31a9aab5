// How long the player's calls keep the GUI thread on a loaded machine. The player plays the
// stereo sample into the null sink of a private sound server while twice as many busy processes
// as cores run, and is driven as a person drives it: Play, Pause, Restart, a click on the
// position bar, Stop, VANT_BENCH_ROUNDS times (40 by default). Each call is timed on the GUI
// thread. Cases, in one run: the player on SDL's pulse driver (the reference: its calls hand
// over to SDL's own thread and wait for nothing of the server), on the sound server's own
// library, and on its second device, the stream buffer, there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audiobackend.h"
#include "dispatch.h"
#include "heard.h"
#include "mmaudioplayer.h"
#include "mmwavefile.h"
#include "pulsesink.h"
#include "sdlbackend.h"

namespace {

namespace fs = std::filesystem;

using namespace vant::bench;

int Rounds() {
  const char* s = std::getenv("VANT_BENCH_ROUNDS");
  const int v = s ? std::atoi(s) : 40;
  return v > 0 ? v : 40;
}

fs::path Sample() { return fs::path(VANT_SOURCE_DIR) / "resources/samples/commercial-stereo.wav"; }

void WaitMs(vant::QueueDispatcher& gui, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) gui.WaitAndProcess(5);
}

struct Times {
  std::vector<double> ms;
  void Time(const std::function<void()>& call) {
    const auto t0 = std::chrono::steady_clock::now();
    call();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                     .count());
  }
  double Quantile(double q) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, static_cast<size_t>(q * static_cast<double>(ms.size())))];
  }
};

enum Case { kSdl = 0, kPlayer = 1, kStreamPlayer = 2 };

void BM_CallsUnderLoad(benchmark::State& state) {
  const int rounds = Rounds();
  for (auto _ : state) {
    vant::testing::PulseNullSink sink;
    if (const std::string why = sink.Start(kHeardRate, 2); !why.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
    setenv("PULSE_SERVER", sink.Server().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    vant::QueueDispatcher gui;
    vant::SetDispatcher(&gui);
    std::unique_ptr<vant::audio::Backend> backend;
    if (state.range(0) == kSdl) backend = std::make_unique<vant::audio::SdlBackend>();
    vant::audio::SetBackend(backend.get());
    RegisterAudioFileReaders();
    Times play, pause, restart, seek, stop;
    std::string why;
    size_t busy = 0;
    {
      Load load;
      busy = load.Size();
      TMMAudioPlayer player(nullptr);
      player.SetUseDSound(state.range(0) == kStreamPlayer);
      player.SetBufferSize(16000);
      player.SetNumBuffers(10);
      player.SetFileName(Sample().string());
      try {
        for (int r = 0; r < rounds; ++r) {
          play.Time([&] { player.Play(); });
          WaitMs(gui, 300);
          pause.Time([&] { player.Pause(); });
          WaitMs(gui, 100);
          restart.Time([&] { player.Restart(); });
          WaitMs(gui, 200);
          seek.Time([&] { player.SetPosition(5000); });
          WaitMs(gui, 200);
          stop.Time([&] { player.Stop(); });
          WaitMs(gui, 200);
        }
      } catch (const std::exception& e) {
        why = e.what();
      }
    }
    DoneRegisteredAudioFiles();
    vant::audio::SetBackend(nullptr);
    backend.reset();
    vant::SetDispatcher(nullptr);
    if (!why.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
    state.counters["busy_processes"] = static_cast<double>(busy);
    for (auto& [name, t] : {std::pair<const char*, Times*>{"play", &play}, {"pause", &pause},
                            {"restart", &restart}, {"seek", &seek}, {"stop", &stop}}) {
      state.counters[std::string(name) + "_ms_median"] = t->Quantile(0.5);
      state.counters[std::string(name) + "_ms_p90"] = t->Quantile(0.9);
      state.counters[std::string(name) + "_ms_max"] = t->Quantile(1.0);
    }
  }
}

BENCHMARK(BM_CallsUnderLoad)
    ->ArgName("case")
    ->Arg(kSdl)
    ->Arg(kPlayer)
    ->Arg(kStreamPlayer)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
