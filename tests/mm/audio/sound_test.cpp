// Real sound: the player plays a file on either device, through SDL's pulse driver or the sound
// server's own library (the default), into a null sink of a sound server the test starts, and
// what the sink's monitor recorded is compared with the file and with the moments the test acted.
// Where no such server can be started the tests fail in CI and are skipped elsewhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "audiobackend.h"
#include "childprocess.h"
#include "dispatch.h"
#include "mmaudioplayer.h"
#include "mmdswavelayer.h"
#include "mmpcmsup.h"
#include "mmwaveio.h"
#include "pulsebackend.h"
#include "pulsesink.h"
#include "scopedenv.h"
#include "scratchfolder.h"
#include "sdlbackend.h"
#include "sdlplay.h"
#include "simplesound.h"
#include "soundcheck.h"
#include "testreader.h"
#include "threadhold.h"
#include "timekept.h"

namespace vant {
namespace {

constexpr int kRate = 48000;

// Two unrelated voices, so no lag but the right one correlates; a second and a half unless
// asked for longer.
std::vector<int16_t> Music(double seconds = 1.5) {
  const int frames = static_cast<int>(kRate * seconds);
  std::vector<int16_t> s(2 * static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double sweep = std::sin(2 * M_PI * (200 * t + 900 * t * t));
    s[2 * i] = static_cast<int16_t>(6000 * sweep + 3000 * std::sin(2 * M_PI * 443 * t));
    s[2 * i + 1] = static_cast<int16_t>(7000 * std::sin(2 * M_PI * 1234.5 * t) - 2000 * sweep);
  }
  return s;
}

using testing::Correlation;
using testing::ReadRecording;

// Reaches the server PULSE_SERVER names before the first play, as a program's window does while
// it comes up: a first use waits 100 ms at most, which a server just started beside a parallel
// run took longer than to answer now and then. Answers why it could not (empty on success).
std::string ReachServer() {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (audio::waveOutGetNumDevs() == 0 && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return audio::waveOutGetNumDevs() > 0 ? "" : "the server was not reached";
}

// Parameter: the stream-buffer device; whether the sound server's own library plays (else SDL);
// the server. Its sink is loaded as desktops load it, recorded by a recorder that asks nothing.
class PlayerOnPulse
    : public ::testing::TestWithParam<std::tuple<bool, bool, testing::SoundServer>> {};

TEST_P(PlayerOnPulse, WhatTheSinkHeardMatchesTheFile) {
  testing::JudgedWhereTimeWasKept([&] {
    const auto [dsound, library, server] = GetParam();
    testing::PulseNullSink sink;
    START_OR_SKIP(sink.Start(kRate, 2, "", server));
    setenv("PULSE_SERVER", sink.Server().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    ASSERT_EQ(ReachServer(), "");

    testing::ScratchFolder dir;
    const std::vector<int16_t> music = Music();
    WAVEFORMATEX f{};
    pcmBuildWaveHeader(f, 16, 2, kRate);
    const std::string wave = (dir.path() / "music.wav").string();
    ASSERT_EQ(wioWaveSaveFile(wave, &f, music.data(), static_cast<int64_t>(music.size() * 2)),
              kWioOk);
    const auto recording = dir.path() / "heard.raw";
    ASSERT_TRUE(sink.StartRecording(recording, kRate, 2, 0));

    std::unique_ptr<audio::Backend> backend;
    if (library) {
      backend = audio::PulseBackend::Connect();
      ASSERT_TRUE(backend) << "the server does not answer the library";
    }
    PlayFileOnSdl(wave, dsound, {}, false, std::move(backend));
    EXPECT_GE(MatchingShare(music, testing::HeardToTheEnd(sink, recording, kRate), kRate, 2, 0.99),
              0.9);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Devices, PlayerOnPulse,
    ::testing::Combine(::testing::Bool(), ::testing::Bool(),
                       ::testing::Values(testing::SoundServer::kPulseAudio,
                                         testing::SoundServer::kPipeWire)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) ? "Stream" : "WaveOut") +
             (std::get<1>(info.param) ? "OnLibrary" : "OnSdl") +
             testing::ServerName(std::get<2>(info.param));
    });

// A file as it is delivered, heard through the process's default backend (the server's own
// library) on a sink loaded as desktops load it: rewinds allowed, and a recorder that asks no
// latency of its own, so the server keeps the sink's buffer as long as the playing stream lets
// it. A steady tone at -6 dB must sound from its first frame to its last: no dropout, nothing
// repeated (the sound lasts as long as the file), and no thump where the stream runs dry.
struct WholeCase {
  testing::SoundServer server;
  int sink_rate;
  int rate;
  int bits;
  int channels;
  bool dsound;
  int queue_ms;  // VANT_AUDIO_QUEUE_MS; 0 leaves it unset
};

std::string WholeCaseName(const ::testing::TestParamInfo<WholeCase>& info) {
  const WholeCase& c = info.param;
  return std::string(testing::ServerName(c.server)) + "Sink" + std::to_string(c.sink_rate) +
         (c.dsound ? "Stream" : "WaveOut") + std::to_string(c.bits) + "Bit" +
         (c.channels == 1 ? "Mono" : "Stereo") + std::to_string(c.rate) +
         (c.queue_ms ? "Queue" + std::to_string(c.queue_ms) : "");
}

// A tone at half of full scale in any of the formats the player takes.
std::vector<uint8_t> Tone(int rate, int bits, int channels, double seconds) {
  const long frames = std::lround(rate * seconds);
  const int bytes = bits / 8;
  std::vector<uint8_t> data;
  data.reserve(static_cast<size_t>(frames) * channels * bytes);
  for (long i = 0; i < frames; ++i) {
    const double v = 0.5 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / rate);
    for (int c = 0; c < channels; ++c) {
      if (bits == 8) {
        data.push_back(static_cast<uint8_t>(std::lround(128 + 127 * v)));
        continue;
      }
      const auto sample = static_cast<int32_t>(std::lround(v * ((1 << (bits - 1)) - 1)));
      for (int b = 0; b < bytes; ++b) data.push_back(static_cast<uint8_t>(sample >> (8 * b)));
    }
  }
  return data;
}

class HeardWhole : public ::testing::TestWithParam<WholeCase> {};

TEST_P(HeardWhole, FromTheFirstFrameToTheLastWithNoThump) {
  testing::JudgedWhereTimeWasKept([&] {
    const WholeCase c = GetParam();
    constexpr double kSeconds = 2.5;
    testing::PulseNullSink sink;
    START_OR_SKIP(sink.Start(c.sink_rate, 2, "", c.server));
    // As a desktop runs the program: its server is found, and no sound driver is named.
    const testing::ScopedEnv server("PULSE_SERVER", sink.Server());
    const testing::ScopedEnv no_driver("SDL_AUDIODRIVER");
    ASSERT_EQ(ReachServer(), "");
    const auto queue = c.queue_ms ? std::make_unique<testing::ScopedEnv>("VANT_AUDIO_QUEUE_MS",
                                                                         std::to_string(c.queue_ms))
                                  : std::make_unique<testing::ScopedEnv>("VANT_AUDIO_QUEUE_MS");
    testing::ScratchFolder dir;
    WAVEFORMATEX f{};
    pcmBuildWaveHeader(f, c.bits, c.channels, c.rate);
    const std::vector<uint8_t> tone = Tone(c.rate, c.bits, c.channels, kSeconds);
    const std::string wave = (dir.path() / "tone.wav").string();
    ASSERT_EQ(wioWaveSaveFile(wave, &f, tone.data(), static_cast<int64_t>(tone.size())), kWioOk);
    const auto recording = dir.path() / "heard.raw";
    ASSERT_TRUE(
        sink.StartRecording(recording, c.sink_rate, 2, testing::PulseNullSink::kDesktopRecorderMs));
    audio::SetBackend(nullptr);
    PlayFile(wave, c.dsound, {}, true, nullptr);
    const std::vector<int16_t> heard = testing::HeardToTheEnd(sink, recording, c.sink_rate);

    const long frames = static_cast<long>(heard.size() / 2);
    auto loud = [&](long i) {
      return std::abs(heard[2 * i]) > 64 || std::abs(heard[2 * i + 1]) > 64;
    };
    long first = 0, last = frames - 1;
    while (first < frames && !loud(first)) ++first;
    while (last > first && !loud(last)) --last;
    ASSERT_LT(first, frames) << "nothing was heard";
    const double heard_ms = static_cast<double>(last - first + 1) * 1000 / c.sink_rate;
    EXPECT_NEAR(heard_ms, kSeconds * 1000, 5) << "from the first sound to the last";
    long gaps = 0, thumps = 0, jumps = 0;
    std::vector<long> where;  // ms from the first sound of each gap and jump
    // A tone's next sample follows from the two before it; sound that breaks off, or comes from
    // elsewhere in the file, does not. A resampler's filter rings in and out over the first and
    // last milliseconds.
    const double step = 2 * std::cos(2 * M_PI * 440.0 / c.sink_rate);
    const long ring = c.sink_rate / 500;
    for (long i = first, run = 0; i <= last; ++i) {
      run = loud(i) ? 0 : run + 1;
      const long at_ms = (i - first) * 1000 / c.sink_rate;
      if (run == c.sink_rate / 500) {  // 2 ms of silence
        ++gaps;
        where.push_back(at_ms);
      }
      if (i >= first + ring && i <= last - ring &&
          std::abs(heard[2 * i] - (step * heard[2 * i - 2] - heard[2 * i - 4])) > 3000) {
        ++jumps;
        where.push_back(at_ms);
      }
    }
    for (const int16_t v : heard) thumps += std::abs(v) > 20000;
    const std::string at = ", at these ms from the first sound: " + ::testing::PrintToString(where);
    EXPECT_EQ(gaps, 0) << "dropouts of 2 ms or more" << at;
    EXPECT_EQ(jumps, 0) << "samples that do not go on from the ones before" << at;
    EXPECT_EQ(thumps, 0) << "samples over the tone's level (a thump)";
  });
}

constexpr auto kPulse = testing::SoundServer::kPulseAudio;
constexpr auto kPipeWire = testing::SoundServer::kPipeWire;

INSTANTIATE_TEST_SUITE_P(
    Files, HeardWhole,
    ::testing::Values(WholeCase{kPulse, 48000, 48000, 16, 2, false, 0},
                      WholeCase{kPulse, 48000, 48000, 16, 2, true, 0},
                      WholeCase{kPulse, 48000, 48000, 16, 1, false, 0},
                      WholeCase{kPulse, 44100, 44100, 24, 2, false, 0},
                      WholeCase{kPulse, 48000, 22050, 8, 2, false, 0},
                      WholeCase{kPulse, 44100, 8000, 8, 1, true, 0},
                      WholeCase{kPulse, 48000, 48000, 16, 2, false, 4000},
                      WholeCase{kPulse, 48000, 48000, 16, 2, true, 4000},
                      WholeCase{kPulse, 48000, 44100, 16, 2, false, 10},
                      WholeCase{kPipeWire, 48000, 48000, 16, 2, false, 0},
                      WholeCase{kPipeWire, 48000, 48000, 16, 2, true, 0},
                      WholeCase{kPipeWire, 48000, 44100, 24, 2, false, 0},
                      WholeCase{kPipeWire, 48000, 48000, 8, 2, false, 0},
                      WholeCase{kPipeWire, 48000, 11025, 8, 1, true, 0},
                      WholeCase{kPipeWire, 48000, 48000, 16, 2, false, 4000}),
    WholeCaseName);

// What a listener hears of the process's default backend: the server's own library, which the
// test's private server answers. Each test records the sink while the player plays a file.
class Listener {
 public:
  // Starts the server (with `daemon_conf` lines in its configuration) and the recording; empty,
  // or why it could not.
  std::string Start(double seconds, const std::string& daemon_conf = "") {
    return StartWith(Music(seconds), daemon_conf);
  }
  // The same with a file of `source` (stereo frames).
  // Unless asked for a desktop's sink (`server`, rewinds allowed), the sink calls nothing back:
  // the moments are placed by the recording, and on a sink that calls back what it mixed the
  // monitor records sound the listener never hears. The recorder asks `recorder_ms` of latency
  // (see PulseNullSink::StartRecording); what places moments asks a fragment's.
  std::string StartWith(std::vector<int16_t> source, const std::string& daemon_conf = "",
                        std::optional<testing::SoundServer> server = std::nullopt,
                        int recorder_ms = testing::PulseNullSink::kFragmentMs) {
    if (std::string why = sink_.Start(kRate, 2, daemon_conf,
                                      server.value_or(testing::SoundServer::kPulseAudio),
                                      !server.has_value());
        !why.empty()) {
      return why;
    }
    setenv("PULSE_SERVER", sink_.Server().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    if (std::string why = ReachServer(); !why.empty()) return why;
    music_ = std::move(source);
    WAVEFORMATEX f{};
    pcmBuildWaveHeader(f, 16, 2, kRate);
    wave_ = (dir_.path() / "music.wav").string();
    if (wioWaveSaveFile(wave_, &f, music_.data(), static_cast<int64_t>(music_.size() * 2)) !=
        kWioOk) {
      return "the file could not be written";
    }
    if (!sink_.StartRecording(dir_.path() / "heard.raw", kRate, 2, recorder_ms)) {
      return "the recorder did not record";
    }
    return "";
  }
  const std::string& Wave() const { return wave_; }
  const std::vector<int16_t>& Source() const { return music_; }
  testing::PulseNullSink& Sink() { return sink_; }
  testing::RecordingClock& Clock() { return clock_; }

  // Lets the player run for `ms`, looking at the recording all along.
  void RunFor(QueueDispatcher& gui, int ms) {
    const int64_t end = testing::RecordingClock::NowMicros() + int64_t{ms} * 1000;
    while (testing::RecordingClock::NowMicros() < end) {
      gui.WaitAndProcess(5);
      clock_.Mark();
    }
  }

  // Lets the player run until it says `ms` of the file were heard (a sink that idled with a long
  // buffer plays that out before the first frame), at most a few seconds.
  void RunUntilHeard(TMMAudioPlayer& player, QueueDispatcher& gui, int ms) {
    for (int waited = 0; waited < 5000 && player.GetPosition() < ms; waited += 10) RunFor(gui, 10);
  }

  // Ends the recording once it holds half a second of quiet after the last sound (a recorder
  // that asks a long latency hands its sound over late), and reads it.
  std::vector<int16_t> HeardToTheEnd() {
    return testing::HeardToTheEnd(sink_, dir_.path() / "heard.raw", kRate);
  }
  // Ends the recording and reads it.
  std::vector<int16_t> Heard() {
    sink_.StopRecording();
    return ReadRecording(dir_.path() / "heard.raw");
  }

 private:
  testing::PulseNullSink sink_;
  testing::RecordingClock clock_{sink_, kRate, 4};
  testing::ScratchFolder dir_;
  std::string wave_;
  std::vector<int16_t> music_;
};

constexpr long kMs = kRate / 1000;

// The lag (recording frame less source frame) that best matches 50 ms of the recording from
// `rec`, searched within `range` of `guess`.
long BestLag(const std::vector<int16_t>& source, const std::vector<int16_t>& heard, long rec,
             long guess, long range) {
  long best_lag = guess;
  double best = -1;
  for (long lag = guess - range; lag <= guess + range; ++lag) {
    const double c = Correlation(source, rec - lag, heard, rec, 50 * kMs);
    if (c > best) {
      best = c;
      best_lag = lag;
    }
  }
  return best_lag;
}

long FirstSound(const std::vector<int16_t>& v, long from = 0) {
  for (long i = from; 2 * i + 1 < static_cast<long>(v.size()); ++i) {
    if (v[2 * i] != 0 || v[2 * i + 1] != 0) return i;
  }
  return -1;
}

// Where the sound heard up to `from` stops going on as the file does (it stops, or jumps
// elsewhere), in recording frames, looked for from 20 ms before it; `lag` is set to where it was
// in the file as it stopped. A busy machine's dropout or repeat moves the lag on: where the sound
// still goes on as the file does within 300 ms of where it was, it is the old sound still.
long OldSoundEnds(const std::vector<int16_t>& source, const std::vector<int16_t>& heard, long from,
                  long* lag) {
  const long onset = FirstSound(heard);
  const long guess = BestLag(source, heard, onset + 20 * kMs, onset, 50 * kMs);
  *lag = BestLag(source, heard, from - 80 * kMs, guess, 300 * kMs);
  for (long k = from - 20 * kMs; 2 * k < static_cast<long>(heard.size()); k += kMs) {
    if (Correlation(source, k - *lag, heard, k, 2 * kMs) >= 0.9) continue;
    const long moved = BestLag(source, heard, k, *lag, 300 * kMs);
    if (Correlation(source, k - moved, heard, k, 10 * kMs) < 0.99) return k;
    *lag = moved;
  }
  return static_cast<long>(heard.size() / 2);
}

// A call of the player, placed by readings of the clock just before it and just after it
// returned (RecordingClock readings).
struct Call {
  int64_t began = 0;
  int64_t returned = 0;
  long recorded = 0;  // frames recorded as it began: all mixed before it
};

// Plays the listener's file on the process's default backend and, a second in, makes the call
// `act`, then lets `then` (when given) drive the player; answers when the call was made.
Call PlayAndAct(Listener& listener, bool dsound, const PlayerDriver& act,
                const PlayerDriver& then = {}) {
  Call call;
  PlayFile(
      listener.Wave(), dsound,
      [&](TMMAudioPlayer& player, QueueDispatcher& gui) {
        listener.RunFor(gui, 1000);
        call.recorded = static_cast<long>(listener.Sink().RecordedBytes() / 4);
        call.began = testing::RecordingClock::NowMicros();
        act(player, gui);
        call.returned = testing::RecordingClock::NowMicros();
        if (then) then(player, gui);
        listener.RunFor(gui, 200);
      },
      false, nullptr);
  return call;
}

// What a call promises is measured in recording frames, the sink's own clock, from the frame the
// sink played as the call returned (how long the call took on a busy machine is the scheduler's
// doing), with the margin of one recorder fragment within which the recording places that frame.
constexpr double kPlacedMs = testing::PulseNullSink::kFragmentMs;

// Where the sound heard before a call stopped going on as the file does.
struct Cutoff {
  long returned;  // recording frames
  long ends;
  long lag;         // recording frame less file frame before the call
  double after_ms;  // of the old sound after the call returned
  double early_ms;  // of the old sound cut before the call began (negative: none)
};
Cutoff OldSoundAfter(Listener& listener, const std::vector<int16_t>& heard, const Call& call) {
  Cutoff c{};
  c.returned = listener.Clock().FrameAt(call.returned);
  c.ends = OldSoundEnds(listener.Source(), heard, call.recorded, &c.lag);
  c.after_ms = static_cast<double>(c.ends - c.returned) / kMs;
  // What was recorded before the call began was mixed before it: the old sound goes on through
  // it, to the frame.
  c.early_ms = static_cast<double>(call.recorded - c.ends) / kMs;
  return c;
}

enum class Cut { kPause, kStop, kSeek };

// Parameter: the stream-buffer device; what the listener does a second into the play.
class OnTheServer : public ::testing::TestWithParam<std::tuple<bool, Cut>> {};

// The old sound is heard at most 50 ms after a pause, stop or seek, however deep the server's
// queue; a paused position stands still; the restart goes on where the sound stopped.
TEST_P(OnTheServer, TheSoundStopsAtTheCall) {
  testing::JudgedWhereTimeWasKept([&] {
    const auto [dsound, cut] = GetParam();
    Listener listener;
    START_OR_SKIP(listener.Start(4));
    constexpr int kSeekMs = 3000;
    int32_t paused = -1, paused_later = -1;
    const Call called = PlayAndAct(
        listener, dsound,
        [&](TMMAudioPlayer& player, QueueDispatcher&) {
          switch (cut) {
            case Cut::kPause:
              player.Pause();
              break;
            case Cut::kStop:
              player.Stop();
              break;
            case Cut::kSeek:
              player.SetPosition(kSeekMs);
              break;
          }
        },
        [&](TMMAudioPlayer& player, QueueDispatcher& gui) {
          if (cut != Cut::kPause) return;
          paused = player.GetPosition();
          listener.RunFor(gui, 400);
          paused_later = player.GetPosition();
          player.Restart();
        });
    const std::vector<int16_t> heard = listener.Heard();
    const Cutoff cutoff = OldSoundAfter(listener, heard, called);
    const long ends = cutoff.ends, lag = cutoff.lag;
    EXPECT_LE(cutoff.after_ms, 50 + kPlacedMs) << "of the old sound after the call returned";
    EXPECT_LE(cutoff.early_ms, 2) << "the sound stopped before the call";
    const long resumed = FirstSound(heard, ends + 20 * kMs);
    switch (cut) {
      case Cut::kPause:
        EXPECT_EQ(paused, paused_later) << "the position moved while paused";
        ASSERT_GT(resumed, 0);
        // The first sample not heard comes next: the file goes on where the sound stopped.
        EXPECT_NEAR(
            BestLag(listener.Source(), heard, resumed + 10 * kMs, resumed - (ends - lag), 50 * kMs),
            resumed - (ends - lag), 10 * kMs);
        break;
      case Cut::kStop:
        EXPECT_EQ(resumed, -1) << "sound after the stop";
        break;
      case Cut::kSeek: {
        // The new place is heard within 50 ms of the call's return, from its first sample, or
        // on this sink, which cannot call back what it mixed, from where it had read to when the
        // new place came: the new place goes where the server had read to at the pause, and what
        // the sink took of the old sound since (at most a request period, 40 ms) it plays.
        long start = -1;
        double best = 0;
        for (long skipped = 0; skipped <= 40 * kMs; skipped += kMs) {
          for (long k = ends - 20 * kMs; k < std::max(ends, cutoff.returned) + 300 * kMs; ++k) {
            const double c =
                Correlation(listener.Source(), kSeekMs * kMs + skipped, heard, k, 20 * kMs);
            if (c > best) {
              best = c;
              start = k;
            }
          }
        }
        EXPECT_GT(best, 0.95) << "the new place is not heard from its first 40 ms";
        EXPECT_LE(static_cast<double>(start - cutoff.returned) / kMs, 50 + kPlacedMs)
            << "before the new place is heard";
        break;
      }
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Devices, OnTheServer,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(Cut::kPause, Cut::kStop, Cut::kSeek)),
                         [](const auto& info) {
                           const Cut cut = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param) ? "Stream" : "WaveOut") +
                                  (cut == Cut::kPause  ? "Pause"
                                   : cut == Cut::kStop ? "Stop"
                                                       : "Seek");
                         });

// The end of a play is told with its last sample heard, however deep the server's queue.
class EndOnTheServer : public ::testing::TestWithParam<bool> {};

TEST_P(EndOnTheServer, OnStopComesWithTheLastSample) {
  testing::JudgedWhereTimeWasKept([&] {
    Listener listener;
    START_OR_SKIP(listener.Start(3));
    setenv("VANT_AUDIO_QUEUE_MS", "1000", 1);
    int64_t stopped = 0;
    PlayFile(
        listener.Wave(), GetParam(),
        [&](TMMAudioPlayer& player, QueueDispatcher& gui) {
          auto told = player.OnStop;
          player.OnStop = [&stopped, told](TObject* sender) {
            stopped = testing::RecordingClock::NowMicros();
            told(sender);
          };
          for (int i = 0; i < 1000 && stopped == 0; ++i) listener.RunFor(gui, 10);
        },
        false, nullptr);
    unsetenv("VANT_AUDIO_QUEUE_MS");
    const std::vector<int16_t> heard = listener.Heard();
    long last = static_cast<long>(heard.size() / 2) - 1;
    while (last > 0 && heard[2 * last] == 0 && heard[2 * last + 1] == 0) --last;
    const double ms = static_cast<double>(listener.Clock().FrameAt(stopped) - last) / kMs;
    EXPECT_LE(std::abs(ms), 100 + kPlacedMs) << "OnStop against the last sample heard";
  });
}

INSTANTIATE_TEST_SUITE_P(Devices, EndOnTheServer, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "Stream" : "WaveOut");
});

// A volume change is heard within 50 ms however deep the server's queue: the volume goes to 0 a
// second into the play, and the sound ends with it.
class VolumeOnTheServer : public ::testing::TestWithParam<bool> {};

TEST_P(VolumeOnTheServer, AChangeIsHeardAtOnce) {
  testing::JudgedWhereTimeWasKept([&] {
    Listener listener;
    START_OR_SKIP(listener.Start(3));
    const Call called =
        PlayAndAct(listener, GetParam(),
                   [](TMMAudioPlayer& player, QueueDispatcher&) { player.SetVolume(0); });
    const std::vector<int16_t> heard = listener.Heard();
    const Cutoff cutoff = OldSoundAfter(listener, heard, called);
    EXPECT_LE(cutoff.after_ms, 50 + kPlacedMs)
        << "of sound at the old volume after the call returned";
    EXPECT_LE(cutoff.early_ms, 2) << "the sound changed before the call";
    EXPECT_EQ(FirstSound(heard, cutoff.ends + 20 * kMs), -1) << "sound after the volume went to 0";
  });
}

// Frames that tell their number: the left channel climbs 16 a frame from -32,768 and falls back
// every kTooth frames; the right channel is `right` of the frame number.
constexpr long kTooth = 4096;
std::vector<int16_t> Counting(double seconds, const std::function<int16_t(long)>& right) {
  const long frames = static_cast<long>(kRate * seconds);
  std::vector<int16_t> s(2 * static_cast<size_t>(frames));
  for (long i = 0; i < frames; ++i) {
    s[2 * i] = static_cast<int16_t>(i % kTooth * 16 - 32768);
    s[2 * i + 1] = right(i);
  }
  return s;
}

// The place in its tooth of a frame heard at `gain` with `left` in its left channel.
long ToothOf(int16_t left, double gain) { return std::lround((left / gain + 32768) / 16); }

// The frame after `previous` as heard with `tooth`: the nearest frame with that place in its
// tooth, so a jump of up to half a tooth is measured as it is.
long FrameAfter(long previous, long tooth) {
  long d = (tooth - (previous + 1)) % kTooth;
  if (d < -kTooth / 2) d += kTooth;
  if (d >= kTooth / 2) d -= kTooth;
  return previous + 1 + d;
}

// The right channel of a Counting file whose gain is read from what is heard: the same level
// throughout, so the share of it heard is the gain in force.
constexpr int16_t kPilot = 24000;

// A recording of a Counting file with the pilot, frame by frame: the gain heard, and where that
// is 20 % or more, which frame of the file it is (counted on from the last one told, the first
// in the file's first tooth).
struct HeardFrames {
  std::vector<double> gain;
  std::vector<long> frame;  // -1: too faint to tell
};
HeardFrames ReadFrames(const std::vector<int16_t>& heard) {
  HeardFrames r;
  long previous = -1;
  for (size_t i = 0; 2 * i + 1 < heard.size(); ++i) {
    const double gain = heard[2 * i + 1] / static_cast<double>(kPilot);
    long frame = -1;
    if (gain >= 0.2) {
      const long tooth = ToothOf(heard[2 * i], gain);
      frame = previous < 0 ? tooth : FrameAfter(previous, tooth);
      previous = frame;
    }
    r.gain.push_back(gain);
    r.frame.push_back(frame);
  }
  return r;
}

// The frames of a Counting file whose right channel counts its teeth (never 0), as a recording
// at full volume holds them: -1 where a frame is not one of the file's (silence, or the
// millisecond rising from it).
constexpr int kToothStep = 400;
constexpr int kFirstTooth = -19900;
int16_t ToothCount(long frame) {
  return static_cast<int16_t>(frame / kTooth * kToothStep + kFirstTooth);
}
std::vector<long> FileFrames(const std::vector<int16_t>& heard) {
  std::vector<long> frames;
  for (size_t i = 0; 2 * i + 1 < heard.size(); ++i) {
    const int left = heard[2 * i] + 32768, right = heard[2 * i + 1] - kFirstTooth;
    const bool whole = left % 16 == 0 && right % kToothStep == 0 && right >= 0;
    frames.push_back(whole ? right / kToothStep * kTooth + left / 16 : -1);
  }
  return frames;
}
// What ReadFrames tells of a recording with the pilot, told of one of a Counting file with
// ToothCount at full volume: each frame's number whole, so a jump of any length is measured as
// it is (read by its place in its tooth, a repeat of a whole tooth, 85 ms, would pass unseen).
HeardFrames ReadWholeFrames(const std::vector<int16_t>& heard) { return {{}, FileFrames(heard)}; }

// The runs of frames that follow on in a recording, each as the file's ms it spans @ the
// recording's ms, for a failure's message.
std::string Runs(const std::vector<long>& frames) {
  std::vector<std::string> runs;
  long start = -1, prev = -2, at_start = 0;
  const auto close_run = [&] {
    if (start < 0) return;
    runs.push_back(std::to_string(start / kMs) + "-" + std::to_string(prev / kMs) + " ms @" +
                   std::to_string(at_start / kMs));
  };
  for (long at = 0; at < static_cast<long>(frames.size()); ++at) {
    const long f = frames[at];
    if (f < 0) continue;
    if (f != prev + 1) {
      close_run();
      start = f;
      at_start = at;
    }
    prev = f;
  }
  close_run();
  return ::testing::PrintToString(runs);
}

// The ms of silence in a recording of a Counting file between the last frame heard before
// `first` and where the sound that `first` is heard in began on the sink's clock (it plays from
// `place`): 0 where the new sound was mixed over frames the sink's recorder was handed already
// (paplay's first 300 ms on PulseAudio).
double SilenceBefore(const std::vector<long>& frames, long first, long place) {
  long before = first;
  while (before > 0 && frames[before - 1] < 0) --before;
  const long began = first - (frames[first] - place);
  return std::max(0.0, static_cast<double>(began - before) / kMs);
}

// The silence before the sound from each of `sought_ms`, played in turn, first heard within
// 40 ms of its place; a failure for a place never heard. `*end`: where the last began.
std::vector<double> SilencesBeforePlaces(const std::vector<long>& frames,
                                         const std::vector<int>& sought_ms, long* end) {
  std::vector<double> silences;
  for (const int ms : sought_ms) {
    const long place = ms * kMs;
    const auto first = std::find_if(frames.begin(), frames.end(),
                                    [&](long f) { return f >= place && f <= place + 40 * kMs; });
    if (first == frames.end()) {
      ADD_FAILURE() << "the place " << ms << " ms was never heard; what was: " << Runs(frames);
      continue;
    }
    silences.push_back(SilenceBefore(frames, first - frames.begin(), place));
    *end = std::max<long>(*end, first - frames.begin());
  }
  return silences;
}

// Silences longer than a millisecond between frames heard.
int Silences(const HeardFrames& heard) {
  int silences = 0;
  long run = -1;  // silent frames since the last frame heard; -1 before the first
  for (const long frame : heard.frame) {
    if (frame < 0) {
      if (run >= 0) ++run;
      continue;
    }
    if (run > kMs) ++silences;
    run = 0;
  }
  return silences;
}

// The frames heard follow each other as in the file, silence between them left aside: nothing
// repeated, nothing left out (at most a millisecond of either).
void ExpectFramesFollowOn(const HeardFrames& heard) {
  std::vector<long> told;
  for (const long frame : heard.frame) {
    if (frame >= 0) told.push_back(frame);
  }
  ASSERT_FALSE(told.empty());
  std::vector<std::string> jumps;
  for (size_t i = 1; i < told.size(); ++i) {
    const long jump = told[i] - told[i - 1] - 1;
    if (std::abs(jump) > kMs) {
      jumps.push_back(std::to_string(jump) + " frames at " + std::to_string(told[i - 1]));
    }
  }
  EXPECT_TRUE(jumps.empty()) << ::testing::PrintToString(jumps);
  EXPECT_EQ(told.back() - told.front() + 1, static_cast<long>(told.size()))
      << "frames heard in all";
}

// Volume changes at audible levels, 100 % to 70 % to 50 %, then a drag (a step every 40 ms), the
// first once a second was heard: each is heard, in turn, and the frames heard follow each other
// as in the file, whatever the gain: nothing repeated, nothing left out (at most a millisecond of
// either). Where the recorder holds the sink's latency to a fragment, which places moments, each
// change is heard within 50 ms of its call; where it asks none, as on a desktop, only the order.
// Parameter: the stream-buffer device; the server, its sink loaded as desktops load it; the
// recorder's latency.
class VolumeChangesOnTheServer
    : public ::testing::TestWithParam<std::tuple<bool, testing::SoundServer, int>> {};

// The name of a case whose parameter begins with the device (true: the stream-buffer) and the
// server.
template <typename Param>
std::string DeviceOnServer(const Param& param) {
  return std::string(std::get<0>(param) ? "Stream" : "WaveOut") +
         testing::ServerName(std::get<1>(param));
}
std::string DeviceOnServerName(
    const ::testing::TestParamInfo<std::tuple<bool, testing::SoundServer>>& info) {
  return DeviceOnServer(info.param);
}

TEST_P(VolumeChangesOnTheServer, RepeatAndSkipNothing) {
  testing::JudgedWhereTimeWasKept([&] {
    const auto [dsound, server, recorder_ms] = GetParam();
    const bool placed = recorder_ms == testing::PulseNullSink::kFragmentMs;
    Listener listener;
    START_OR_SKIP(
        listener.StartWith(Counting(6, [](long) { return kPilot; }), "", server, recorder_ms));
    struct Change {
      int32_t volume;
      int64_t returned;
    };
    std::vector<Change> changes;
    PlayFile(
        listener.Wave(), dsound,
        [&](TMMAudioPlayer& player, QueueDispatcher& gui) {
          const auto change = [&](int32_t volume, int then_ms) {
            player.SetVolume(volume);
            changes.push_back({volume, testing::RecordingClock::NowMicros()});
            listener.RunFor(gui, then_ms);
          };
          listener.RunUntilHeard(player, gui, 1000);
          change(11469, 500);
          change(8192, 500);
          for (int step = 1; step <= 12; ++step) change(8192 + 400 * step, 40);
          listener.RunFor(gui, 200);
        },
        false, nullptr);
    const HeardFrames heard = ReadFrames(listener.Heard());
    const long count = static_cast<long>(heard.frame.size());

    long from = 0;
    for (const Change& c : changes) {
      const double gain = c.volume / 16384.0;
      long k = from;
      while (k < count && std::abs(heard.gain[k] - gain) > 0.01) ++k;
      ASSERT_LT(k, count) << "volume " << c.volume << " never heard";
      if (placed) {
        EXPECT_LE(static_cast<double>(k - listener.Clock().FrameAt(c.returned)) / kMs,
                  50 + kPlacedMs)
            << "ms before volume " << c.volume << " was heard";
      }
      from = k;
    }

    // Silence between two frames is left aside: a sink that cannot rewind plays a period of it
    // where the stream was corked for the change as the period began.
    ExpectFramesFollowOn(heard);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Devices, VolumeChangesOnTheServer,
    ::testing::Combine(::testing::Bool(), ::testing::Values(kPulse),
                       ::testing::Values(testing::PulseNullSink::kFragmentMs,
                                         testing::PulseNullSink::kDesktopRecorderMs)),
    [](const auto& info) {
      return DeviceOnServer(info.param) + (std::get<2>(info.param) ? "" : "DesktopRecorder");
    });
// PipeWire's recorder is the graph's own, which places no moment: the order and the frames only.
INSTANTIATE_TEST_SUITE_P(
    DevicesOnPipeWire, VolumeChangesOnTheServer,
    ::testing::Combine(::testing::Bool(), ::testing::Values(kPipeWire),
                       ::testing::Values(testing::PulseNullSink::kDesktopRecorderMs)),
    [](const auto& info) { return DeviceOnServer(info.param); });

// Pauses held for as long as a person's click takes, and shorter and longer ones, on a sink as
// desktops load it: the restart goes on at the first frame not heard, whether the server still
// played the old sound, had it cut, or was corked meanwhile; nothing repeated, nothing left out.
class PauseAndRestartOnTheServer
    : public ::testing::TestWithParam<std::tuple<bool, testing::SoundServer>> {};

TEST_P(PauseAndRestartOnTheServer, RepeatAndSkipNothing) {
  testing::JudgedWhereTimeWasKept([&] {
    const auto [dsound, server] = GetParam();
    Listener listener;
    START_OR_SKIP(listener.StartWith(Counting(6, ToothCount), "", server,
                                     testing::PulseNullSink::kDesktopRecorderMs));
    PlayFile(
        listener.Wave(), dsound,
        [&](TMMAudioPlayer& player, QueueDispatcher& gui) {
          listener.RunUntilHeard(player, gui, 1000);
          for (const int held_ms : {2, 6, 15, 30, 60, 120, 300}) {
            player.Pause();
            listener.RunFor(gui, held_ms);
            player.Restart();
            listener.RunFor(gui, 400);
          }
          listener.RunFor(gui, 200);
        },
        false, nullptr);
    ExpectFramesFollowOn(ReadWholeFrames(listener.Heard()));
  });
}

INSTANTIATE_TEST_SUITE_P(Devices, PauseAndRestartOnTheServer,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(kPulse, kPipeWire)),
                         DeviceOnServerName);

// A pause 50 ms after Play, before any sound was heard (a sink that idled with a long buffer
// plays that out first), held 100 ms, then a restart: the play goes on from the file's first
// frame to its last, and ends. Parameter: the stream-buffer device; the server.
class PauseBeforeHeardOnTheServer
    : public ::testing::TestWithParam<std::tuple<bool, testing::SoundServer>> {};

TEST_P(PauseBeforeHeardOnTheServer, ThePlayGoesOnFromItsFirstFrame) {
  testing::JudgedWhereTimeWasKept([&] {
    const auto [dsound, server] = GetParam();
    Listener listener;
    START_OR_SKIP(listener.StartWith(Counting(2, ToothCount), "", server,
                                     testing::PulseNullSink::kDesktopRecorderMs));
    PlayFile(
        listener.Wave(), dsound,
        [&](TMMAudioPlayer& player, QueueDispatcher& gui) {
          listener.RunFor(gui, 50);
          player.Pause();
          listener.RunFor(gui, 100);
          player.Restart();
        },
        false, nullptr);
    const HeardFrames heard = ReadWholeFrames(listener.HeardToTheEnd());
    ExpectFramesFollowOn(heard);
    std::vector<long> told;
    for (const long frame : heard.frame) {
      if (frame >= 0) told.push_back(frame);
    }
    ASSERT_FALSE(told.empty()) << "nothing was heard";
    EXPECT_LE(told.front(), kMs) << "the first frame heard";
    EXPECT_GE(told.back(), static_cast<long>(listener.Source().size() / 2) - 1 - kMs)
        << "the last frame heard";
  });
}

INSTANTIATE_TEST_SUITE_P(Devices, PauseBeforeHeardOnTheServer,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(kPulse, kPipeWire)),
                         DeviceOnServerName);

// Seeks during a play, a second after the sound was heard and then every 700 ms, forward and
// back: the sound after each goes on from the place sought, its first millisecond included (a
// seek that came as a hold was cut left out as much of the new sound as was heard beyond the
// old). Parameter: the stream-buffer device; the server.
class SeeksOnTheServer : public ::testing::TestWithParam<std::tuple<bool, testing::SoundServer>> {};

TEST_P(SeeksOnTheServer, EachIsHeardFromThePlaceSought) {
  testing::JudgedWhereTimeWasKept([&] {
    const auto [dsound, server] = GetParam();
    Listener listener;
    START_OR_SKIP(listener.StartWith(Counting(8, ToothCount), "", server,
                                     testing::PulseNullSink::kDesktopRecorderMs));
    const std::vector<int> sought_ms = {5000, 2000, 6000, 3000};
    PlayFile(
        listener.Wave(), dsound,
        [&](TMMAudioPlayer& player, QueueDispatcher& gui) {
          listener.RunUntilHeard(player, gui, 1000);
          for (const int ms : sought_ms) {
            player.SetPosition(ms);
            listener.RunFor(gui, 700);
          }
        },
        false, nullptr);
    // The first frame heard after each jump of more than a millisecond.
    std::vector<long> landed;
    long previous = -1;
    for (const long frame : ReadWholeFrames(listener.HeardToTheEnd()).frame) {
      if (frame < 0) continue;
      if (previous >= 0 && std::abs(frame - previous - 1) > kMs) landed.push_back(frame);
      previous = frame;
    }
    for (const int ms : sought_ms) {
      const long place = ms * kMs;
      EXPECT_TRUE(std::any_of(landed.begin(), landed.end(),
                              [&](long frame) { return std::abs(frame - place) <= kMs; }))
          << "the seek to " << ms << " ms; the sound went on at frames "
          << ::testing::PrintToString(landed);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Devices, SeeksOnTheServer,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(kPulse, kPipeWire)),
                         DeviceOnServerName);

// Seeks of the player beside a client that keeps the sink mixing every 2 ms (a call, a game):
// by the server's own account (its log) the stream runs dry no more often than the server's own
// player does beside it in the same play, asking the latency our stream asks. A machine that
// leaves the server and its clients unscheduled longer than that leaves the sink without their
// sound whatever they play: on two processors shared with two busy loops the stream-buffer
// device's stream ran dry 0 to 11 times a play and the reference 0 to 16, never fewer, and once
// a reference asking a second ran dry too; a judge that excused stalls of its own processors
// could not tell those plays from a fault. The new sound goes where the server reads, over the
// old; flushed first, the stream was empty until the sound landed, and a sink that mixed in
// between played silence there, or took that back to mix the new sound: on a desktop's sink,
// which mixes 40 ms at a time, a loaded machine's seek now and then lost 39.5 ms to a recorder
// of its monitor. Parameter: the stream-buffer device.
class SeeksBesideALowLatencyClient : public ::testing::TestWithParam<bool> {};

// How often the server's log says it found the stream named `name` empty; -1 where the log tells
// of no such stream made (its wording changed, or the stream was never made).
int Underruns(const std::string& log, const std::string& name) {
  bool made = false;
  for (size_t at = 0; !made && (at = log.find("Created input", at)) != std::string::npos; ++at) {
    const size_t line_end = log.find('\n', at);
    made = log.substr(at, line_end - at).find("\"" + name + "\"") != std::string::npos;
  }
  if (!made) return -1;
  int dry = 0;
  const std::string said = "underrun of '" + name + "'";
  for (size_t at = 0; (at = log.find(said, at)) != std::string::npos; ++at) ++dry;
  return dry;
}

TEST_P(SeeksBesideALowLatencyClient, TheStreamRunsDryNoMoreThanTheServersOwnPlayer) {
  const bool dsound = GetParam();
  Listener listener;
  START_OR_SKIP(listener.StartWith(Counting(8, ToothCount), "log-level = debug", kPulse,
                                   testing::PulseNullSink::kDesktopRecorderMs));
  ASSERT_TRUE(listener.Sink().PlayBeside(2));
  // The queue our stream asks: the deep queue, or two fifths of the stream buffer's ring.
  const int queue_ms =
      dsound ? static_cast<int>(DSWaveOutBufferSize(kRate * 4, false) * 2 / 5 * 1000 / (kRate * 4))
             : audio::DeepQueueMs();
  ASSERT_GT(
      listener.Sink().StartClient({"pacat", "--raw", "--stream-name=reference",
                                   "--latency-msec=" + std::to_string(queue_ms), "/dev/zero"}),
      0);
  PlayFile(
      listener.Wave(), dsound,
      [&](TMMAudioPlayer& player, QueueDispatcher& gui) {
        listener.RunUntilHeard(player, gui, 1000);
        for (int k = 0; k < 24; ++k) {
          player.SetPosition(k % 2 ? 1000 + 100 * k : 5000 + 50 * k);
          listener.RunFor(gui, 250);
        }
      },
      false, nullptr);
  const std::string log = listener.Sink().Log();
  const int ours = Underruns(log, "VANT playback");
  const int reference = Underruns(log, "reference");
  ASSERT_GE(ours, 0) << "the server's log names no stream of ours";
  ASSERT_GE(reference, 0) << "the server's log names no reference stream";
  EXPECT_LE(ours, reference) << "times the server found the stream empty, and the reference "
                                "asking a queue of "
                             << queue_ms << " ms";
  // For the figures (--gtest_output=xml).
  RecordProperty("ours", ours);
  RecordProperty("reference", reference);
}

INSTANTIATE_TEST_SUITE_P(Devices, SeeksBesideALowLatencyClient, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Stream" : "WaveOut"; });

// Seeks as the converter makes them from its position bar: the play stopped, and played again
// from each place of `sought_ms` in turn, 700 ms apart.
void StopAndPlayAt(Listener& listener, TMMAudioPlayer& player, QueueDispatcher& gui,
                   const std::vector<int>& sought_ms) {
  for (const int ms : sought_ms) {
    player.Stop();
    player.SetPosition(ms);
    player.Play();
    listener.RunFor(gui, 700);
  }
}

// The converter's seeks (StopAndPlayAt): the new sound follows the old at once, on a sink left
// to pick its own latency (a PulseAudio sink that found itself without a stream between the two
// went back to its longest buffer, and the new sound came 1.6 s later), and at least as soon as
// the server's own player follows itself in the same run (paplay interrupted and started again),
// which tells what the server and the machine allow then (a loaded machine slows both; on
// PipeWire a seek that made a new stream waited for the session manager to link it, 363 ms once
// where paplay's restarts in the same run took at most 64). Where it begins is told to 40 ms: on
// PulseAudio its first 11 to 35 ms are mixed over frames the sink's recorder was handed already.
// Parameter: the stream-buffer device; the server.
class StopAndPlayOnTheServer
    : public ::testing::TestWithParam<std::tuple<bool, testing::SoundServer>> {};

TEST_P(StopAndPlayOnTheServer, TheNewSoundFollowsAtOnce) {
  testing::JudgedWhereTimeWasKept([&] {
    const auto [dsound, server] = GetParam();
    Listener listener;
    START_OR_SKIP(listener.StartWith(Counting(8, ToothCount), "", server,
                                     testing::PulseNullSink::kDesktopRecorderMs));
    const std::vector<int> sought_ms = {5000, 2000, 6000};
    const int stops = PlayUntilStopped(
        listener.Wave(), dsound,
        [&](TMMAudioPlayer& player, QueueDispatcher& gui) {
          listener.RunUntilHeard(player, gui, 1000);
          StopAndPlayAt(listener, player, gui, sought_ms);
        },
        false, nullptr);
    EXPECT_GE(stops, static_cast<int>(sought_ms.size()));
    // The reference: paplay of the same file, interrupted as a user does and started again at
    // once, three times.
    constexpr int kRestarts = 3;
    pid_t paplay = listener.Sink().StartClient({"paplay", listener.Wave()});
    for (int k = 0; k <= kRestarts; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      kill(paplay, SIGINT);
      if (k < kRestarts) paplay = listener.Sink().StartClient({"paplay", listener.Wave()});
    }
    const std::vector<long> frames = ReadWholeFrames(listener.HeardToTheEnd()).frame;
    long ours_end = 0;
    const std::vector<double> ours = SilencesBeforePlaces(frames, sought_ms, &ours_end);
    // paplay's: each frame heard that goes back in the file begins one of its plays, the first
    // after ours.
    double reference = 0;
    int plays = 0;
    for (long at = ours_end, last = -1; at < static_cast<long>(frames.size()); ++at) {
      if (frames[at] < 0) continue;
      if (last >= 0 && frames[at] < last - kMs && ++plays > 1) {
        reference = std::max(reference, SilenceBefore(frames, at, 0));
      }
      last = frames[at];
    }
    ASSERT_EQ(plays, kRestarts + 1) << "paplay's plays, heard: " << Runs(frames);
    for (const double ms : ours) {
      EXPECT_LT(ms, std::max(150.0, reference))
          << "ms of silence before a seek's sound; paplay's longest " << reference;
    }
    // For the figures (--gtest_output=xml).
    RecordProperty("ours_ms", ::testing::PrintToString(ours));
    RecordProperty("paplay_longest_ms", std::to_string(reference));
  });
}

INSTANTIATE_TEST_SUITE_P(Devices, StopAndPlayOnTheServer,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(kPulse, kPipeWire)),
                         DeviceOnServerName);

// The same seeks on PipeWire while its session manager, which links each new stream into the
// graph, is kept off its processor (stopped, as a loaded machine makes it for a while): the new
// sound follows at once all the same. A play that made a new stream for each seek waited for it:
// 256 ms of silence once beside a run of the whole suite, where paplay's restarts in the same run
// took at most 64 ms. Parameter: the stream-buffer device.
class SeeksWhileTheSessionManagerIsBusy : public ::testing::TestWithParam<bool> {};

TEST_P(SeeksWhileTheSessionManagerIsBusy, TheNewSoundFollowsAtOnce) {
  testing::JudgedWhereTimeWasKept([&] {
    Listener listener;
    START_OR_SKIP(listener.StartWith(Counting(8, ToothCount), "", kPipeWire,
                                     testing::PulseNullSink::kDesktopRecorderMs));
    const std::vector<int> sought_ms = {5000, 2000, 6000};
    PlayUntilStopped(
        listener.Wave(), GetParam(),
        [&](TMMAudioPlayer& player, QueueDispatcher& gui) {
          listener.RunUntilHeard(player, gui, 1000);
          listener.Sink().SignalSessionManager(SIGSTOP);
          StopAndPlayAt(listener, player, gui, sought_ms);
          listener.Sink().SignalSessionManager(SIGCONT);
        },
        false, nullptr);
    const std::vector<long> frames = ReadWholeFrames(listener.HeardToTheEnd()).frame;
    long end = 0;
    const std::vector<double> silences = SilencesBeforePlaces(frames, sought_ms, &end);
    for (const double ms : silences) EXPECT_LT(ms, 150) << "ms of silence before a seek's sound";
  });
}

INSTANTIATE_TEST_SUITE_P(DevicesOnPipeWire, SeeksWhileTheSessionManagerIsBusy, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Stream" : "WaveOut"; });

// A play after the sink idled: a sink left alone mixes up to its longest buffer ahead (2 s on
// PulseAudio), and a play started then is heard as soon as paplay's, started the same way on
// the same recording (a player that asks the sink's whole buffer, which the server takes back
// for it). Before, the play was heard 1.6 s later than paplay's on PulseAudio. Parameter: the
// stream-buffer device; the server.
class AfterTheSinkIdled
    : public ::testing::TestWithParam<std::tuple<bool, testing::SoundServer>> {};

TEST_P(AfterTheSinkIdled, APlayIsHeardAsSoonAsPaplays) {
  testing::JudgedWhereTimeWasKept([&] {
    const auto [dsound, server] = GetParam();
    using Clock = testing::RecordingClock;
    constexpr auto kIdle = std::chrono::seconds(6);
    Listener listener;
    START_OR_SKIP(listener.StartWith(Counting(1, ToothCount), "", server,
                                     testing::PulseNullSink::kDesktopRecorderMs));
    std::this_thread::sleep_for(kIdle);
    const int64_t paplay_at = Clock::NowMicros();
    const std::string said = listener.Sink().Ask({"paplay", listener.Wave()});
    std::this_thread::sleep_for(kIdle);
    const int64_t play_at = Clock::NowMicros();
    EXPECT_EQ(PlayUntilStopped(listener.Wave(), dsound, {}, false, nullptr), 1);
    const std::vector<int16_t> heard = listener.HeardToTheEnd();
    const long paplays = FirstSound(heard);
    ASSERT_GE(paplays, 0) << "paplay was not heard: " << said;
    // Ours is the first sound after half a second of quiet that follows paplay's.
    long quiet = 0, ours = -1;
    for (long i = paplays; 2 * i + 1 < static_cast<long>(heard.size()) && ours < 0; ++i) {
      const bool silent = heard[2 * i] == 0 && heard[2 * i + 1] == 0;
      if (!silent && quiet >= 500 * kMs) ours = i;
      quiet = silent ? quiet + 1 : 0;
    }
    ASSERT_GE(ours, 0) << "the play was not heard";
    // Where each began on the sink's clock: the recording frame its first frame was, or would
    // have been. A sink that takes back what it mixed ahead mixes the start of new sound over
    // frames its recorder was handed already, which the recording then lacks (a PulseAudio
    // sink hands a recorder the first block it mixes ahead at once: up to 341 ms of paplay's
    // sound too, where it starts just after the sink mixed).
    const std::vector<long> frames = ReadWholeFrames(heard).frame;
    const auto began = [&](long from) {
      for (long i = from; i < static_cast<long>(frames.size()); ++i) {
        if (frames[i] >= 0) return i - frames[i];
      }
      return from;
    };
    const double behind_ms = static_cast<double>(began(ours) - began(paplays)) / kMs -
                             static_cast<double>(play_at - paplay_at) / 1000;
    EXPECT_LT(behind_ms, 100) << "ms the play was heard after where paplay's would be";
    RecordProperty("behind_ms", std::to_string(behind_ms));
  });
}

INSTANTIATE_TEST_SUITE_P(Devices, AfterTheSinkIdled,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(kPulse, kPipeWire)),
                         DeviceOnServerName);

// A program that ends just after a play stopped, with a looping simple sound still playing: the
// stopped play's stream lingers on the sound server library's thread, and the simple sound's
// device calls back on its own, both running on through the program's exit (the backend is
// never destroyed), and each found what it used destroyed with the program's statics. The child
// (below) does so and then spends a second in its exit, as a program that saves its settings
// there does; under AddressSanitizer its exit read the freed list of streams going, and the
// freed simple sound, and it failed.
TEST(ClosingStreams, OutliveTheProgramsStatics) {
  Listener listener;
  START_OR_SKIP(listener.Start(2));
  testing::ChildProcess child({"/proc/self/exe", "--gtest_filter=ClosingStreams.DISABLED_Child",
                               "--gtest_also_run_disabled_tests"},
                              {"VANT_CLOSING_STREAMS_WAVE=" + listener.Wave()});
  while (child.ReadLine()) {
  }
  EXPECT_EQ(child.Wait(), 0);
}

TEST(ClosingStreams, DISABLED_Child) {
  const char* wave = std::getenv("VANT_CLOSING_STREAMS_WAVE");
  if (!wave) GTEST_SKIP() << "run by ClosingStreams.OutliveTheProgramsStatics";
  // Registered before the first stream closes and the first simple sound plays, so it runs
  // after what they use was destroyed, were it destroyed.
  std::atexit([] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
  PlayUntilStopped(
      wave, false,
      [](TMMAudioPlayer& player, QueueDispatcher& gui) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < end) gui.WaitAndProcess(5);
        player.Stop();
      },
      false, nullptr);
  // 100 ms of the file, looping until the process ends.
  const std::vector<int16_t> music = Music(0.1);
  std::vector<uint8_t> pcm(music.size() * 2);
  std::memcpy(pcm.data(), music.data(), pcm.size());
  ASSERT_TRUE(audio::PlaySimpleSound({audio::WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0},
                                     std::move(pcm), audio::SoundMode::Loop));
}

// Pieces of a source handed to a device, each in a header of its own.
class PieceWriter {
 public:
  // Prepares and writes a header on the device; false where either call failed.
  using Queue = std::function<bool(TMMWaveHdr&)>;
  PieceWriter(Queue queue, const std::vector<int16_t>& source)
      : queue_(std::move(queue)), source_(source) {}
  // On the wave-out device `h`.
  PieceWriter(audio::HWAVEOUT h, const std::vector<int16_t>& source)
      : PieceWriter(
            [h](TMMWaveHdr& hdr) {
              return audio::waveOutPrepareHeader(h, &hdr.wh) == audio::MMSYSERR_NOERROR &&
                     audio::waveOutWrite(h, &hdr.wh) == audio::MMSYSERR_NOERROR;
            },
            source) {}

  // Frames [from, from + frames) of the stereo source.
  void Write(size_t from, size_t frames) {
    TMMWaveHdr& hdr = headers_.emplace_back();
    hdr.wh.lpData = reinterpret_cast<char*>(const_cast<int16_t*>(source_.data() + 2 * from));
    hdr.wh.dwBufferLength = static_cast<uint32_t>(frames * 4);
    ASSERT_TRUE(queue_(hdr)) << "the piece was not written";
  }

  // Whether every piece came back within 10 s.
  bool WaitDone() const {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!AllDone() && std::chrono::steady_clock::now() < bound) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return AllDone();
  }

 private:
  bool AllDone() const {
    return std::all_of(headers_.begin(), headers_.end(), [](const TMMWaveHdr& hdr) {
      return (hdr.wh.dwFlags & audio::WHDR_DONE) != 0;
    });
  }

  Queue queue_;
  const std::vector<int16_t>& source_;
  std::deque<TMMWaveHdr> headers_;
};

// A writer that fell behind: the device ran dry 50 ms before the rest of the sound came, in
// pieces of 10 ms. A piece may be heard late (silence between), but the frames heard follow
// each other: nothing left out. Parameter: the server, its sink loaded as desktops load it.
class WriterFallsBehind : public ::testing::TestWithParam<testing::SoundServer> {
 protected:
  // `pace_ms`: the time between the pieces; 0 writes them all at once.
  void StallThenFeed(int pace_ms) {
    using namespace audio;
    Listener listener;
    START_OR_SKIP(listener.StartWith(Counting(2.5, ToothCount), "", GetParam(),
                                     testing::PulseNullSink::kDesktopRecorderMs));
    constexpr WaveFormatEx kFormat{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &kFormat, nullptr, CALLBACK_NULL), MMSYSERR_NOERROR);
    PieceWriter pieces(h, listener.Source());
    constexpr size_t kFirst = kRate / 2, kPiece = kRate / 100;  // frames
    pieces.Write(0, kFirst);
    ASSERT_TRUE(pieces.WaitDone()) << "the first piece never came back";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (size_t from = kFirst; from + kPiece <= listener.Source().size() / 2; from += kPiece) {
      pieces.Write(from, kPiece);
      if (pace_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pace_ms));
    }
    EXPECT_TRUE(pieces.WaitDone()) << "the pieces never came back";
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    const HeardFrames heard = ReadWholeFrames(listener.HeardToTheEnd());
    ExpectFramesFollowOn(heard);
    // All the rest came at once: it is heard late, and then on without a break. PipeWire's
    // pulse server plays a period out after the first piece too, before the rest has come.
    if (pace_ms == 0) {
      EXPECT_LE(Silences(heard), 2) << "silences between the frames heard";
    }
  }
};

TEST_P(WriterFallsBehind, TheSoundAfterTheStallIsHeardWhole) {
  testing::JudgedWhereTimeWasKept([&] { StallThenFeed(0); });
}

INSTANTIATE_TEST_SUITE_P(Servers, WriterFallsBehind, ::testing::Values(kPulse, kPipeWire),
                         testing::ServerCaseName);

// Fed at the pace the pieces are heard, so the device runs dry again wherever the writer's thread
// is late (two busy processes on its two cores): each piece may be heard late, none loses a
// frame. Where a rewinding sink took back the last frames before each underrun,
// this lost 420 to 940 frames in 13 of 15 plays on loaded cores; where PipeWire's pulse server
// moved its read place to the end of a period as a drain ended and a piece came meanwhile, 32 to
// 544 frames of the piece's start in 6 of 24.
class WriterKeepsFallingBehind : public WriterFallsBehind {};

TEST_P(WriterKeepsFallingBehind, EachPieceIsHeardLateNotLeftOut) {
  testing::JudgedWhereTimeWasKept([&] { StallThenFeed(10); });
}

INSTANTIATE_TEST_SUITE_P(Servers, WriterKeepsFallingBehind, ::testing::Values(kPulse, kPipeWire),
                         testing::ServerCaseName);

// A pause resumed while PulseAudio did not answer (stopped for 20 ms): the held sound and a short
// piece written during the pause go where the server reads, followed by a tail of silence, and
// the rest of the file is written before the server tells where that put them. Then a second
// pause soon after. The frames follow on, with one silence for each pause: written after the
// tail, the rest left it in the stream, 80 ms of silence between the pieces, and the place of
// every frame before it was counted 80 ms early, so the second pause played 80 ms again.
TEST(ResumedWhileTheServerWaits, TheSoundFollowsOnThroughTheNextPause) {
  testing::JudgedWhereTimeWasKept([&] {
    using namespace audio;
    Listener listener;
    START_OR_SKIP(listener.StartWith(Counting(2, ToothCount), "", kPulse,
                                     testing::PulseNullSink::kDesktopRecorderMs));
    constexpr WaveFormatEx kFormat{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &kFormat, nullptr, CALLBACK_NULL), MMSYSERR_NOERROR);
    PieceWriter pieces(h, listener.Source());
    // Frames: 200 ms first, paused once 100 ms were heard, so that what is held and the next
    // 50 ms come to less than one write; then the rest.
    constexpr size_t kFirst = kRate / 5, kShort = kRate / 20;
    const auto pause_for = [&](int ms) {
      ASSERT_EQ(waveOutPause(h), MMSYSERR_NOERROR);
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    pieces.Write(0, kFirst);
    MMTime position;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ASSERT_EQ(waveOutGetPosition(h, &position), MMSYSERR_NOERROR);
    } while (position.value < kRate / 10 && std::chrono::steady_clock::now() < bound);
    ASSERT_GE(position.value, kRate / 10) << "the first piece was not heard";
    ASSERT_LT(position.value, kFirst) << "the first piece was heard whole before the pause";
    pause_for(30);
    pieces.Write(kFirst, kShort);
    listener.Sink().Signal(SIGSTOP);
    EXPECT_EQ(waveOutRestart(h), MMSYSERR_NOERROR);
    pieces.Write(kFirst + kShort, listener.Source().size() / 2 - kFirst - kShort);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    listener.Sink().Signal(SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    pause_for(30);
    ASSERT_EQ(waveOutRestart(h), MMSYSERR_NOERROR);
    EXPECT_TRUE(pieces.WaitDone()) << "the pieces never came back";
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    const HeardFrames heard = ReadWholeFrames(listener.HeardToTheEnd());
    ExpectFramesFollowOn(heard);
    EXPECT_LE(Silences(heard), 2) << "silences between the frames heard";
  });
}

// The calls of a reset test on either device: the wave-out calls, or those of the stream-buffer
// device's layer (a looping buffer it feeds).
class ResetDevice {
 public:
  ResetDevice(bool stream, const std::vector<int16_t>& source)
      : stream_(stream),
        pieces_(
            [this](TMMWaveHdr& hdr) {
              if (stream_) {
                return DSWaveOutPrepareHeader(ds_, &hdr) == DSWAVE_OK &&
                       DSWaveOutWrite(ds_, &hdr) == DSWAVE_OK;
              }
              return audio::waveOutPrepareHeader(wave_, &hdr.wh) == audio::MMSYSERR_NOERROR &&
                     audio::waveOutWrite(wave_, &hdr.wh) == audio::MMSYSERR_NOERROR;
            },
            source) {
    using namespace audio;
    WAVEFORMATEX f{};
    pcmBuildWaveHeader(f, 16, 2, kRate);
    if (stream_) {
      const TDSWaveOutCallback none = [](HDSWAVEOUT, uint32_t, PMMWaveHdr) {};
      ok_ = DSWaveOutOpen(&ds_, 0, &f, none, CALLBACK_FUNCTION) == DSWAVE_OK &&
            DSWaveOutSetVolume(ds_, 0) == DSWAVE_OK;
    } else {
      constexpr WaveFormatEx kFormat{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
      ok_ = waveOutOpen(&wave_, WAVE_MAPPER, &kFormat, nullptr, CALLBACK_NULL) == MMSYSERR_NOERROR;
    }
  }
  ~ResetDevice() {
    if (ds_ || wave_) Close();
  }
  bool Opened() const { return ok_; }
  PieceWriter& Pieces() { return pieces_; }
  bool Pause() {
    return stream_ ? DSWaveOutPause(ds_) == DSWAVE_OK : audio::waveOutPause(wave_) == 0;
  }
  bool Restart() {
    return stream_ ? DSWaveOutRestart(ds_) == DSWAVE_OK : audio::waveOutRestart(wave_) == 0;
  }
  bool Reset(bool going_on) {
    if (stream_) return (going_on ? DSWaveOutResetGoingOn(ds_) : DSWaveOutReset(ds_)) == DSWAVE_OK;
    return (going_on ? audio::waveOutResetGoingOn(wave_) : audio::waveOutReset(wave_)) == 0;
  }
  // Frames heard since the device opened or was last reset.
  uint32_t Heard() {
    audio::MMTime t;
    t.wType = audio::TIME_SAMPLES;
    if (stream_) {
      DSWaveOutGetPosition(ds_, &t);
    } else {
      audio::waveOutGetPosition(wave_, &t);
    }
    return t.value;
  }
  bool Close() {
    const bool closed =
        stream_ ? DSWaveOutClose(ds_) == DSWAVE_OK : audio::waveOutClose(wave_) == 0;
    ds_ = nullptr;
    wave_ = nullptr;
    return closed;
  }

 private:
  const bool stream_;
  bool ok_ = false;
  HDSWAVEOUT ds_ = nullptr;
  audio::HWAVEOUT wave_ = nullptr;
  PieceWriter pieces_;
};

// A reset while paused, a second into a play of the first half of a 4-s file, as a player makes
// it to seek or to load the sound again at new levels: a pause, the reset, a restart and a pause
// again (as the player's device does, so the server plays on the old sound meanwhile), the
// refill 60 ms later (as a loaded machine's refill takes), a restart. New sound (a seek) from 3 s
// is heard from its first frame, after what the sink took of the old: written over that, a sink
// that cannot call it back skipped as much of the new sound's start, and one that can still lost
// what it had played of it. New sound from 3.8 s, shorter than the old the server holds, is
// followed by none of the old. The same sound going on (a change of volume) follows on from the
// first frame not heard: nothing repeated, nothing left out. Each is heard to the file's end.
enum class Sink { kPulseAudio, kPulseAudioNoRewinds, kPipeWire };
std::string SinkName(Sink sink) {
  switch (sink) {
    case Sink::kPulseAudio:
      return "PulseAudio";
    case Sink::kPulseAudioNoRewinds:
      return "PulseAudioNoRewinds";
    case Sink::kPipeWire:
      break;
  }
  return "PipeWire";
}
struct ResetCase {
  bool stream;  // the stream-buffer device
  Sink sink;
  int from_ms;  // where the new sound starts; -1: the same sound goes on
  std::string Name() const {
    return std::string(stream ? "Stream" : "WaveOut") + SinkName(sink) +
           (from_ms < 0      ? "GoingOn"
            : from_ms > 3000 ? "ShortNewSound"
                             : "NewSound");
  }
};
void PrintTo(const ResetCase& c, std::ostream* out) { *out << c.Name(); }
class ResetWhilePausedOnTheServer : public ::testing::TestWithParam<ResetCase> {};

TEST_P(ResetWhilePausedOnTheServer, TheRefillIsHeardFromItsFirstFrame) {
  testing::JudgedWhereTimeWasKept([&] {
    const ResetCase c = GetParam();
    Listener listener;
    if (c.sink == Sink::kPulseAudioNoRewinds) {
      START_OR_SKIP(listener.StartWith(Counting(4, ToothCount)));
    } else {
      START_OR_SKIP(listener.StartWith(Counting(4, ToothCount), "",
                                       c.sink == Sink::kPipeWire ? kPipeWire : kPulse,
                                       testing::PulseNullSink::kDesktopRecorderMs));
    }
    ResetDevice device(c.stream, listener.Source());
    ASSERT_TRUE(device.Opened());
    const size_t frames = listener.Source().size() / 2;
    device.Pieces().Write(0, frames / 2);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (device.Heard() < kRate && std::chrono::steady_clock::now() < bound) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(device.Pause());
    const uint32_t heard = device.Heard();
    ASSERT_GE(heard, static_cast<uint32_t>(kRate)) << "a second was not heard";
    const bool going_on = c.from_ms < 0;
    ASSERT_TRUE(device.Reset(going_on));
    ASSERT_TRUE(device.Restart());
    ASSERT_TRUE(device.Pause());
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const size_t from = going_on ? heard : static_cast<size_t>(c.from_ms) * kMs;
    device.Pieces().Write(from, frames - from);
    ASSERT_TRUE(device.Restart());
    EXPECT_TRUE(device.Pieces().WaitDone()) << "the pieces never came back";
    EXPECT_TRUE(device.Close());
    const HeardFrames heard_frames = ReadWholeFrames(listener.HeardToTheEnd());
    if (going_on) {
      ExpectFramesFollowOn(heard_frames);
      return;
    }
    std::vector<long> told;
    for (const long frame : heard_frames.frame) {
      if (frame >= 0) told.push_back(frame);
    }
    const auto jump = std::adjacent_find(told.begin(), told.end(),
                                         [](long a, long b) { return std::abs(b - a - 1) > kMs; });
    ASSERT_NE(jump, told.end()) << "the new sound was not heard";
    EXPECT_LE(std::abs(*(jump + 1) - static_cast<long>(from)), kMs)
        << "the new sound's first frame heard, of " << from;
    EXPECT_EQ(told.back(), static_cast<long>(frames) - 1) << "the last frame heard";
  });
}

std::vector<ResetCase> ResetCases() {
  std::vector<ResetCase> cases;
  for (const Sink sink : {Sink::kPulseAudio, Sink::kPulseAudioNoRewinds, Sink::kPipeWire}) {
    for (const int from_ms : {3000, -1}) cases.push_back({false, sink, from_ms});
    cases.push_back({true, sink, 3000});
  }
  cases.push_back({false, Sink::kPulseAudio, 3800});
  cases.push_back({false, Sink::kPipeWire, 3800});
  return cases;
}
INSTANTIATE_TEST_SUITE_P(Sinks, ResetWhilePausedOnTheServer, ::testing::ValuesIn(ResetCases()),
                         [](const auto& info) { return info.param.Name(); });

// The sound server killed 2.5 s into a 6-s play, then started again, and Play again: the first
// play ends through its error path keeping what was heard (what the dead server held unheard does
// not count); the next plays the rest from there, once, to the end of the file, stops within
// 100 ms of its last sample heard, and its position never passes the file's length. Parameter:
// the stream-buffer device.
class AServerKilledOnTheServer : public ::testing::TestWithParam<bool> {};

TEST_P(AServerKilledOnTheServer, TheNextPlayGoesOnFromWhatWasHeardToTheEnd) {
  testing::JudgedWhereTimeWasKept([&] {
    const bool dsound = GetParam();
    Listener listener;
    START_OR_SKIP(listener.StartWith(Counting(6, ToothCount)));
    testing::PulseNullSink again;
    testing::ScratchFolder dir;
    testing::RecordingClock clock{again, kRate, 4};
    int32_t kept = -1, furthest = 0;
    int64_t stopped = 0;
    std::vector<std::string> errors;  // the failures the GUI was told of
    size_t told_of_the_loss = 0;
    std::string restart;  // why the second server did not play
    const int stops = PlayUntilStopped(
        listener.Wave(), dsound,
        [&](TMMAudioPlayer& player, QueueDispatcher& gui) {
          int told = 0;
          player.OnStop = [&, counted = player.OnStop](TObject* sender) {
            ++told;
            stopped = testing::RecordingClock::NowMicros();
            counted(sender);
          };
          // Runs the GUI until `told` stops or `ms` passed, asking where the play is every 30 ms
          // as the converter does.
          const auto run = [&](int stop, int ms, bool recording) {
            const int64_t bound = testing::RecordingClock::NowMicros() + int64_t{ms} * 1000;
            while (told < stop && testing::RecordingClock::NowMicros() < bound) {
              try {
                gui.WaitAndProcess(30);
                furthest = std::max(furthest, player.GetPosition());
              } catch (const std::exception& e) {
                errors.push_back(e.what());
              }
              if (recording) clock.Mark();
            }
          };
          run(1, 2500, false);
          listener.Sink().Signal(SIGKILL);
          run(1, 20000, false);
          kept = player.GetPosition();
          told_of_the_loss = errors.size();
          restart = again.Start(kRate, 2, "", testing::SoundServer::kPulseAudio, true);
          if (!restart.empty()) return;
          setenv("PULSE_SERVER", again.Server().c_str(), 1);
          if (!again.StartRecording(dir.path() / "again.raw", kRate, 2)) {
            restart = "the recorder did not record";
            return;
          }
          furthest = 0;
          player.Play();
          run(2, 20000, true);
        },
        true, nullptr);
    ASSERT_EQ(restart, "");
    EXPECT_EQ(stops, 2);
    // The device reports the loss; a look at the position between the loss and that report fails
    // as well.
    EXPECT_GE(told_of_the_loss, 1u) << "the loss was not told";
    EXPECT_EQ(errors.size(), told_of_the_loss)
        << "failures of the play after the restart: " << ::testing::PrintToString(errors);

    // What the first server's sink mixed before it died: the file from its start, up to a frame.
    const std::vector<long> before = FileFrames(listener.Heard());
    long last_heard = -1;
    for (long f : before) last_heard = std::max(last_heard, f);
    ASSERT_GT(last_heard, 2 * kRate);
    // Kept: the device's last word of what was heard, from the server's last word moved on by the
    // clock; never what the server held unheard.
    EXPECT_LE(kept * kMs, last_heard + kPlacedMs * kMs) << "the position kept, in frames";
    EXPECT_GE(kept * kMs, last_heard - 150 * kMs) << "the position kept, in frames";

    again.StopRecording();
    const std::vector<int16_t> samples = ReadRecording(dir.path() / "again.raw");
    const std::vector<long> after = FileFrames(samples);
    std::vector<long> told;
    for (long f : after) {
      if (f >= 0) told.push_back(f);
    }
    ASSERT_FALSE(told.empty()) << "nothing heard after the restart";
    EXPECT_NEAR(told.front(), kept * kMs, 2 * kMs) << "the first frame heard again";
    EXPECT_GE(told.back(), 6 * kRate - 2 * kMs) << "the last frame heard";
    EXPECT_EQ(told.back() - told.front() + 1, static_cast<long>(told.size()))
        << "frames heard in all";
    EXPECT_LE(furthest, 6000) << "the position passed the file's length";
    long last = static_cast<long>(after.size()) - 1;
    while (last > 0 && after[last] < 0) --last;
    EXPECT_LE(std::abs(static_cast<double>(clock.FrameAt(stopped) - last) / kMs), 100 + kPlacedMs)
        << "OnStop against the last sample heard";
  });
}

INSTANTIATE_TEST_SUITE_P(Devices, AServerKilledOnTheServer, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Stream" : "WaveOut"; });

// How a play ends, as the converter sees it: its OnStop, counted, and the errors its calls
// throw on the GUI's thread.
struct PlayEnd {
  int stops = 0;
  std::vector<std::string> errors;
  int32_t furthest = 0;  // the furthest position the player told

  void Watch(TMMAudioPlayer& player) {
    player.OnStop = [this, counted = player.OnStop](TObject* sender) {
      ++stops;
      counted(sender);
    };
  }
  // Runs the GUI until the play stopped `stops_awaited` times or told an error, or `ms` passed,
  // asking where it is as the converter does; errors are dropped unless `keep_errors`.
  void Run(TMMAudioPlayer& player, QueueDispatcher& gui, int stops_awaited, int ms,
           bool keep_errors = true) {
    const int64_t bound = testing::RecordingClock::NowMicros() + int64_t{ms} * 1000;
    while (stops < stops_awaited && errors.empty() &&
           testing::RecordingClock::NowMicros() < bound) {
      try {
        gui.WaitAndProcess(30);
        furthest = std::max(furthest, player.GetPosition());
      } catch (const std::exception& e) {
        if (keep_errors) errors.push_back(e.what());
      }
    }
  }
};

using DeviceOnServerTest = ::testing::TestWithParam<std::tuple<bool, testing::SoundServer>>;

// A play after a killed server came back on its socket, while the machine holds the program's
// sound server thread off its processor for seconds, and then the server: the play ends (OnStop)
// or tells its error, never stays playing. On PipeWire, on two processors shared with two busy
// loops, a play whose drained stream ran dry just after sound was placed where the server reads
// stood still at 2479 ms of 6000 (3 of 8 plays), with no OnStop and no error, for 30 s; once
// that was mended, one whose drain ended as sound came stood still at 2505 to 2571 ms (3 of 10
// plays after other listener tests), the server holding all that sound and playing none of it
// (ASinkThatStandsStill makes that so every time).
// Parameter: the stream-buffer device; the server.
class AfterTheServersReturn : public DeviceOnServerTest {};

TEST_P(AfterTheServersReturn, APlayHeldOffItsProcessorEndsOrErrs) {
  const auto [dsound, server] = GetParam();
  Listener listener;
  START_OR_SKIP(listener.StartWith(Counting(6, ToothCount), "", server,
                                   testing::PulseNullSink::kDesktopRecorderMs));
  std::string restart;
  bool held = false;
  PlayEnd end;  // its errors: after the server's return
  PlayUntilStopped(
      listener.Wave(), dsound,
      [&](TMMAudioPlayer& player, QueueDispatcher& gui) {
        end.Watch(player);
        listener.RunUntilHeard(player, gui, 1000);
        listener.Sink().Signal(SIGKILL);
        end.Run(player, gui, 1, 20000, false);
        restart = listener.Sink().Restart();
        if (!restart.empty()) return;
        restart = ReachServer();
        if (!restart.empty()) return;
        const int32_t kept = player.GetPosition();
        end.furthest = 0;
        player.Play();
        listener.RunUntilHeard(player, gui, kept + 500);
        {
          testing::ThreadHold hold(testing::ThreadsNamed("threaded-ml"), 2500);
          end.Run(player, gui, 2, 2500);
          held = hold.Held();
        }
        listener.Sink().Signal(SIGSTOP);
        end.Run(player, gui, 2, 1500);
        listener.Sink().Signal(SIGCONT);
        end.Run(player, gui, 2, 30000);
      },
      false, nullptr);
  ASSERT_EQ(restart, "");
  if (!held) std::printf("The sound server thread could not be held off its processor.\n");
  EXPECT_TRUE(end.stops == 2 || !end.errors.empty())
      << "the play after the return neither stopped nor told an error; it stood at " << end.furthest
      << " ms of 6000";
  RecordProperty("ended", end.stops == 2       ? "stopped"
                          : end.errors.empty() ? "no"
                                               : end.errors.front());
}

INSTANTIATE_TEST_SUITE_P(Devices, AfterTheServersReturn,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(kPulse, kPipeWire)),
                         DeviceOnServerName);

// A server that holds a stream's sound and answers on time, yet plays none of it: here its sink
// stops mixing mid-play, as PipeWire's pulse server left a drained stream after other listener
// tests now and then under load. The play tells its error within seconds (asked a start each
// second, the stream is lost after five); it never stays playing.
// Parameter: the stream-buffer device; the server.
class ASinkThatStandsStill : public DeviceOnServerTest {};

TEST_P(ASinkThatStandsStill, EndsThePlayWithAnError) {
  const auto [dsound, server] = GetParam();
  Listener listener;
  START_OR_SKIP(listener.StartWith(Counting(20, ToothCount), "", server,
                                   testing::PulseNullSink::kDesktopRecorderMs));
  PlayEnd end;
  int64_t stopped_us = 0;
  int64_t ended_us = 0;
  PlayUntilStopped(
      listener.Wave(), dsound,
      [&](TMMAudioPlayer& player, QueueDispatcher& gui) {
        end.Watch(player);
        listener.RunUntilHeard(player, gui, 1000);
        listener.Sink().StopMixing(true);
        stopped_us = testing::RecordingClock::NowMicros();
        end.Run(player, gui, 1, 15000);
        ended_us = testing::RecordingClock::NowMicros();
        listener.Sink().StopMixing(false);
      },
      false, nullptr);
  EXPECT_FALSE(end.errors.empty())
      << (end.stops ? "the play stopped as if heard"
                    : "the play neither stopped nor told an error in 15 s");
  RecordProperty("ended_after_ms", static_cast<int>((ended_us - stopped_us) / 1000));
}

INSTANTIATE_TEST_SUITE_P(Devices, ASinkThatStandsStill,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(kPulse, kPipeWire)),
                         DeviceOnServerName);

// Plays the listener's file and reads a level of the server (`level`) 0.7 s in and again once
// the player's volume was halved; answers the readings.
std::vector<int> LevelAroundAChange(Listener& listener, bool dsound,
                                    const std::function<int()>& level) {
  std::vector<int> seen;
  PlayFile(
      listener.Wave(), dsound,
      [&](TMMAudioPlayer& player, QueueDispatcher& gui) {
        listener.RunFor(gui, 700);
        seen.push_back(level());
        player.SetVolume(8192);
        listener.RunFor(gui, 300);
        seen.push_back(level());
      },
      false, nullptr);
  return seen;
}

// The program never sets a volume on the server. With flat volumes (a stream's volume moves its
// sink's) a sink the user set to 30 % stays there while the player opens, plays, changes its own
// volume and closes.
TEST_P(VolumeOnTheServer, TheSinkKeepsTheUsersVolume) {
  testing::JudgedWhereTimeWasKept([&] {
    Listener listener;
    START_OR_SKIP(listener.Start(2, "flat-volumes = yes"));
    testing::PulseNullSink& sink = listener.Sink();
    ASSERT_TRUE(sink.SetVolumePercent(30));
    std::vector<int> seen =
        LevelAroundAChange(listener, GetParam(), [&] { return sink.VolumePercent(); });
    seen.push_back(sink.VolumePercent());
    EXPECT_EQ(seen, std::vector<int>({30, 30, 30})) << "playing, after a change, after the close";
  });
}

// The level the user gave this program in the desktop's mixer, which the server remembers, is
// the one the next play starts with, and the player's own volume changes leave it alone.
TEST_P(VolumeOnTheServer, TheProgramsLevelInTheMixerIsKept) {
  testing::JudgedWhereTimeWasKept([&] {
    Listener listener;
    START_OR_SKIP(listener.Start(1.5));
    testing::PulseNullSink& sink = listener.Sink();
    sink.LoadModule("module-stream-restore");
    bool set = false;
    PlayFile(
        listener.Wave(), GetParam(),
        [&](TMMAudioPlayer&, QueueDispatcher& gui) {
          listener.RunFor(gui, 300);
          set = sink.SetStreamVolumePercent(50);
        },
        false, nullptr);
    ASSERT_TRUE(set);
    EXPECT_EQ(LevelAroundAChange(listener, GetParam(), [&] { return sink.StreamVolumePercent(); }),
              std::vector<int>({50, 50}))
        << "as the play began, after a change";
  });
}

INSTANTIATE_TEST_SUITE_P(Devices, VolumeOnTheServer, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "Stream" : "WaveOut");
});

// The sound does not hang on the player's process being run in time: a process stopped for
// 400 ms mid-play (as a loaded machine may leave it unscheduled) leaves no gap.
TEST(OnTheServerStalled, NoGapWhileTheProcessStands) {
  testing::JudgedWhereTimeWasKept([&] {
    Listener listener;
    START_OR_SKIP(listener.Start(3));
    std::string wave = listener.Wave();
    char* argv[] = {const_cast<char*>(PLAY_FILE), wave.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, PLAY_FILE, nullptr, nullptr, argv, environ), 0);
    // Once the sound is heard, a second on, the child stands still for 400 ms.
    const int64_t bound = testing::RecordingClock::NowMicros() + 10'000'000;
    bool sounding = false;
    while (!sounding && testing::RecordingClock::NowMicros() < bound) {
      usleep(5000);
      std::ifstream in(std::filesystem::path(listener.Wave()).parent_path() / "heard.raw",
                       std::ios::binary);
      in.seekg(-4096, std::ios::end);
      std::vector<char> tail(4096);
      in.read(tail.data(), 4096);
      sounding = std::any_of(tail.begin(), tail.begin() + in.gcount(), [](char c) { return c; });
    }
    ASSERT_TRUE(sounding);
    usleep(1'000'000);
    kill(child, SIGSTOP);
    usleep(400'000);
    kill(child, SIGCONT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<int16_t> heard = listener.Heard();
    const long first = FirstSound(heard);
    long last = static_cast<long>(heard.size() / 2) - 1;
    while (last > first && heard[2 * last] == 0 && heard[2 * last + 1] == 0) --last;
    int gaps = 0;
    for (long i = first, run = 0; i <= last; ++i) {
      run = heard[2 * i] == 0 && heard[2 * i + 1] == 0 ? run + 1 : 0;
      if (run == 2 * kMs) ++gaps;
    }
    EXPECT_EQ(gaps, 0) << "runs of 2 ms of silence inside the play";
    EXPECT_GE(MatchingShare(listener.Source(), heard, kRate, 2, 0.99), 0.9);
  });
}

}  // namespace
}  // namespace vant
