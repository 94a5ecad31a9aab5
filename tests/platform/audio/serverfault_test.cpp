// The wave-out device on a sound server that misbehaves: a private server the test starts (never
// the desktop's), killed, stopped or left alone mid-play, with what its sink mixed recorded.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "audiobackend.h"
#include "pulsesink.h"
#include "scopedenv.h"
#include "scratchfolder.h"
#include "soundcheck.h"
#include "streambuffer.h"
#include "timekept.h"
#include "trace.h"
#include "waveout.h"

namespace vant::audio {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr WaveFormatEx kFormat{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
// Bound of every wait for what must come: far beyond what the behaviour needs.
constexpr auto kSafety = 20s;

// A play on a private server of either kind desktops run, the server named by the case.
class OnAServer : public ::testing::Test {
 protected:
  virtual testing::SoundServer Server() const = 0;

  void SetUp() override {
    // What was heard is counted to the millisecond from the recording: on a sink that calls back
    // what it mixed, the monitor has recorded sound the listener never hears, so PulseAudio's sink
    // takes no rewinds. PipeWire's graph has none to take: its null sink mixes each period once,
    // and its monitor records that, as heard; the harness loads it as a desktop does.
    START_OR_SKIP(sink_.Start(kRate, 2, "", Server(), true));
    setenv("PULSE_SERVER", sink_.Server().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    unsetenv("VANT_AUDIO_BACKEND");
    unsetenv("VANT_AUDIO_QUEUE_MS");
    // The process reaches the server before its first play, as a program's window does while it
    // comes up: a first call waits 100 ms at most, which a server just started beside a
    // parallel run took longer than to answer now and then.
    const auto bound = std::chrono::steady_clock::now() + kSafety;
    while (waveOutGetNumDevs() == 0 && std::chrono::steady_clock::now() < bound) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(waveOutGetNumDevs(), 0u) << "the server was not reached";
  }
  void TearDown() override {
    if (h_) {
      waveOutReset(h_);
      waveOutClose(h_);
    }
  }

  // Opens the default output on the process's own backend and queues `buffers` of `ms` each.
  void Play(int buffers, int ms) {
    ASSERT_EQ(waveOutOpen(&h_, WAVE_MAPPER, &kFormat, Callback(), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    for (int i = 0; i < buffers; ++i) {
      data_.push_back(SweepAndTone(kRate, ms, i * ms));
      WaveHdr& hdr = headers_.emplace_back();
      hdr.lpData = reinterpret_cast<char*>(data_.back().data());
      hdr.dwBufferLength = static_cast<uint32_t>(data_.back().size() * 2);
      ASSERT_EQ(waveOutPrepareHeader(h_, &hdr), MMSYSERR_NOERROR);
      ASSERT_EQ(waveOutWrite(h_, &hdr), MMSYSERR_NOERROR);
    }
  }

  WaveOutCallback Callback() {
    return [this](HWAVEOUT, uint32_t msg, WaveHdr*) {
      if (msg != MM_WOM_DONE) return;
      std::lock_guard lock(mutex_);
      ++done_;
      cv_.notify_all();
    };
  }
  bool WaitDone(int count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kSafety, [&] { return done_ >= count; });
  }

  MMRESULT Position(uint32_t* ms) {
    MMTime t;
    t.wType = TIME_MS;
    const MMRESULT r = waveOutGetPosition(h_, &t);
    *ms = t.value;
    return r;
  }
  // Waits until the device says `ms` were heard.
  void WaitPosition(uint32_t ms) {
    const auto bound = std::chrono::steady_clock::now() + kSafety;
    uint32_t now = 0;
    while (Position(&now) == MMSYSERR_NOERROR && now < ms &&
           std::chrono::steady_clock::now() < bound) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(now, ms);
  }

  // Ends the play: lets a server the play left stopped go on, closes the device, ends the
  // recording and forgets the buffers.
  void EndPlay() {
    sink_.Signal(SIGCONT);
    if (h_) {
      EXPECT_EQ(waveOutReset(h_), MMSYSERR_NOERROR);
      EXPECT_EQ(waveOutClose(h_), MMSYSERR_NOERROR);
      h_ = nullptr;
    }
    sink_.StopRecording();
    std::lock_guard lock(mutex_);
    done_ = 0;
    data_.clear();
    headers_.clear();
  }
  // Runs `play`, the body of a test that judges what was heard or how long a call took, as
  // testing::JudgedWhereTimeWasKept does, each play from a closed device.
  void JudgedWhereTimeWasKept(const std::function<void()>& play) {
    testing::JudgedWhereTimeWasKept([&] {
      play();
      EndPlay();
    });
  }

  // Records the sink into `file`. Where PipeWire serves the recording asks no latency of the
  // graph, which then runs at the period the player asks, as on a desktop: a recorder's 20 ms
  // halved it, and a loaded machine missed those deadlines more (a period of the play heard as
  // silence, its sound left out).
  bool Record(const std::string& file) {
    return sink_.StartRecording(dir_.path() / file, kRate, 2,
                                Server() == testing::SoundServer::kPipeWire
                                    ? testing::PulseNullSink::kDesktopRecorderMs
                                    : testing::PulseNullSink::kFragmentMs);
  }

  // Frames of the recording `file` with sound in them, once the recorder has caught up with what
  // the sink mixed until now.
  int64_t HeardFrames(const std::string& file = "heard.raw") {
    WaitRecorded(800);
    sink_.StopRecording();
    return SoundFrames(file);
  }
  // Waits until the recorder has written `ms` more, so that it holds what the sink mixed until now.
  void WaitRecorded(int ms) {
    const int64_t now = sink_.RecordedBytes();
    const auto bound = std::chrono::steady_clock::now() + kSafety;
    while (sink_.RecordedBytes() < now + int64_t{kRate} * 4 * ms / 1000 &&
           std::chrono::steady_clock::now() < bound) {
      std::this_thread::sleep_for(10ms);
    }
  }
  // Frames with sound in them that the recorder has written to `file` so far.
  int64_t SoundFrames(const std::string& file) const {
    return SoundingFrames(testing::ReadRecording(dir_.path() / file));
  }

  testing::PulseNullSink sink_;
  testing::ScratchFolder dir_;
  HWAVEOUT h_ = nullptr;
  std::deque<std::vector<int16_t>> data_;
  std::deque<WaveHdr> headers_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int done_ = 0;
};

// Parameter: the server.
class ServerFault : public OnAServer, public ::testing::WithParamInterface<testing::SoundServer> {
 protected:
  testing::SoundServer Server() const override { return GetParam(); }
};

constexpr auto kPulse = testing::SoundServer::kPulseAudio;
constexpr auto kPipeWire = testing::SoundServer::kPipeWire;

// The server killed mid-play: every queued buffer comes back, the device then answers with an
// error (the caller's error path ends the play), closes, and the next open finds no device
// until a server answers again, then plays there.
TEST_P(ServerFault, AServerKilledMidPlayGivesEveryBufferBackAndTheNextOpenFindsANewOne) {
  MMRESULT error = MMSYSERR_ERROR;
  auto buffer = StreamBuffer::Create(0, kFormat, kRate * 4, &error);
  ASSERT_TRUE(buffer) << error;
  buffer->Play();
  Play(16, 250);
  WaitPosition(1200);
  EXPECT_FALSE(buffer->OutputLost());
  sink_.Signal(SIGKILL);
  EXPECT_TRUE(WaitDone(16)) << done_ << " of 16 buffers came back";
  const auto bound = std::chrono::steady_clock::now() + kSafety;
  while (!buffer->OutputLost() && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(buffer->OutputLost()) << "the stream buffer did not hear of it";
  buffer.reset();
  uint32_t ms = 0;
  EXPECT_EQ(Position(&ms), MMSYSERR_NODRIVER);
  WaveHdr more{};
  more.lpData = reinterpret_cast<char*>(data_.front().data());
  more.dwBufferLength = 4;
  ASSERT_EQ(waveOutPrepareHeader(h_, &more), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutWrite(h_, &more), MMSYSERR_NODRIVER);
  EXPECT_EQ(waveOutPause(h_), MMSYSERR_NODRIVER);
  EXPECT_EQ(waveOutClose(h_), MMSYSERR_NOERROR);
  h_ = nullptr;

  HWAVEOUT h = nullptr;
  EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &kFormat, nullptr, CALLBACK_NULL), MMSYSERR_NODRIVER);

  // The server comes back on its socket, as a desktop's is started again.
  ASSERT_EQ(sink_.Restart(), "");
  done_ = 0;
  data_.clear();
  headers_.clear();
  Play(1, 100);
  EXPECT_TRUE(WaitDone(1));
  EXPECT_EQ(waveOutClose(h_), MMSYSERR_NOERROR);
  h_ = nullptr;
}

// A seek of the stream-buffer device is a hold and a reset, and its new sound goes where the
// server reads whatever the server says of the old: it is handed over at once, not once the
// server told where the old sound was heard to. Made while the server stands still, the seek's
// sound is written all the same. Waiting for the answer fed the server only once the library's
// thread had run twice, and on a starved machine the stream ran dry at seeks.
TEST_P(ServerFault, AStreamBufferSeekDoesNotWaitForTheServersAnswer) {
  MMRESULT error = MMSYSERR_ERROR;
  auto buffer = StreamBuffer::Create(0, kFormat, kRate, &error);
  ASSERT_TRUE(buffer) << error;
  const std::vector<int16_t> sound = SweepAndTone(kRate, 250);
  const auto fill = [&] {
    uint8_t* ring = buffer->Lock(0, buffer->Size());
    ASSERT_TRUE(ring);
    std::memcpy(ring, sound.data(), buffer->Size());
    ASSERT_TRUE(buffer->Unlock());
  };
  fill();
  buffer->Play();
  const auto bound = std::chrono::steady_clock::now() + kSafety;
  int64_t heard = 0;
  while (heard < kRate && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(5ms);
    buffer->GetStreamPosition(&heard, nullptr);
  }
  ASSERT_GE(heard, kRate) << "bytes heard before the seek";
  const TraceCapture trace;
  sink_.Signal(SIGSTOP);
  buffer->Stop();
  buffer->SetCurrentPosition(0);
  fill();
  buffer->NewSoundNext();
  buffer->Play();
  const std::vector<std::string> lines = trace.Lines();
  sink_.Signal(SIGCONT);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("write sound on-read") != std::string::npos;
  })) << "the seek's sound waited for the stopped server";
  EXPECT_FALSE(buffer->OutputLost());
}

// The server stopped mid-play: a pause does not wait for it, the position stands still with the
// sound, and once the server goes on the play goes on where the sound stopped, to its end.
TEST_P(ServerFault, AStoppedServerHoldsNoCallerAndThePlayGoesOnWhereTheSoundStopped) {
  JudgedWhereTimeWasKept([&] {
    ASSERT_TRUE(Record("heard.raw"));
    Play(16, 250);
    WaitPosition(1000);
    sink_.Signal(SIGSTOP);
    uint32_t stalled = 0, later = 0;
    ASSERT_EQ(Position(&stalled), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(Position(&later), MMSYSERR_NOERROR);
    // The clock may carry the position on a little past the server's last word, no further.
    EXPECT_LE(later - stalled, 200u) << "ms the position ran on while nothing played";

    // Should a call wait for the server, it would see it go on first.
    std::atomic<bool> went_on{false};
    std::thread waker([&] {
      std::this_thread::sleep_for(2s);
      went_on = true;
      sink_.Signal(SIGCONT);
    });
    EXPECT_EQ(waveOutPause(h_), MMSYSERR_NOERROR);
    EXPECT_FALSE(went_on) << "the pause waited for the stopped server";
    HWAVEOUT other = nullptr;
    EXPECT_EQ(waveOutGetNumDevs(), 2u);
    EXPECT_EQ(waveOutOpen(&other, WAVE_MAPPER, &kFormat, nullptr, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(other), MMSYSERR_NOERROR);
    EXPECT_FALSE(went_on) << "opening a device waited for the stopped server";
    waker.join();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(waveOutRestart(h_), MMSYSERR_NOERROR);
    EXPECT_TRUE(WaitDone(16)) << done_ << " of 16 buffers came back";
    uint32_t end = 0;
    EXPECT_EQ(Position(&end), MMSYSERR_NOERROR);
    EXPECT_EQ(end, 4000u);
    // All of the sound, once: nothing lost to the stall, nothing played twice.
    EXPECT_NEAR(static_cast<double>(HeardFrames()) / kRate * 1000, 4000, 60) << "ms heard";
  });
}

// A pause a few milliseconds before the end holds until the restart; the rest then plays, and
// every header comes back with the whole sound heard once.
// Parameter: the server; how many milliseconds before the end the first pause is made.
class PauseNearTheEnd
    : public OnAServer,
      public ::testing::WithParamInterface<std::tuple<testing::SoundServer, int>> {
 protected:
  testing::SoundServer Server() const override { return std::get<0>(GetParam()); }
};

TEST_P(PauseNearTheEnd, HoldsAndTheRestPlaysToTheEnd) {
  JudgedWhereTimeWasKept([&] {
    const int before_ms = std::get<1>(GetParam());
    // Where the hold landed is what the listener heard until the restart, not what the device says:
    // a server plays on past the call to the end of a period it took (PulseAudio's sink, which
    // calls nothing back, 20 ms here; PipeWire's graph 21 ms), so a pause made 5 ms before the
    // end is heard at the end, and tells nothing of a hold near it. The play is made again, each
    // time with the pause 10 ms earlier, a few times at most.
    constexpr int kTries = 8, kEarlierMs = 10;
    for (int attempt = 0;; ++attempt) {
      ASSERT_LT(attempt, kTries) << "no hold was heard before the end";
      const std::string file = "heard" + std::to_string(attempt) + ".raw";
      ASSERT_TRUE(Record(file));
      Play(4, 250);
      WaitPosition(static_cast<uint32_t>(1000 - before_ms - attempt * kEarlierMs));
      ASSERT_EQ(waveOutPause(h_), MMSYSERR_NOERROR);
      uint32_t paused = 0, later = 0;
      ASSERT_EQ(Position(&paused), MMSYSERR_NOERROR);
      WaitRecorded(300);
      const double held_ms = static_cast<double>(SoundFrames(file)) / kRate * 1000;
      bool all_back = false;
      {
        std::lock_guard lock(mutex_);
        all_back = done_ == 4;
      }
      if (paused >= 1000 || all_back || held_ms > 999.5) {
        EndPlay();
        continue;
      }
      ASSERT_EQ(Position(&later), MMSYSERR_NOERROR);
      EXPECT_EQ(later, paused) << "the position moved while paused";
      // The position shown while paused is what was heard, within the server's period.
      EXPECT_NEAR(paused, held_ms, 25) << "ms the device says against ms heard while paused";
      EXPECT_EQ(waveOutRestart(h_), MMSYSERR_NOERROR);
      EXPECT_TRUE(WaitDone(4)) << done_ << " of 4 buffers came back";
      uint32_t end = 0;
      EXPECT_EQ(Position(&end), MMSYSERR_NOERROR);
      EXPECT_EQ(end, 1000u);
      const double heard_ms = static_cast<double>(HeardFrames(file)) / kRate * 1000;
      EXPECT_NEAR(heard_ms, 1000, 10) << "ms heard, " << held_ms << " of them before the restart";
      break;
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Servers, PauseNearTheEnd,
                         ::testing::Combine(::testing::Values(kPulse, kPipeWire),
                                            ::testing::Values(5, 10, 15, 60)),
                         [](const auto& info) {
                           return std::string(testing::ServerName(std::get<0>(info.param))) +
                                  std::to_string(std::get<1>(info.param)) + "msBefore";
                         });

// A seek or a volume change on a stalled server (a pause, a reset and a restart in a row, as the
// player makes them) holds its caller for one wait for the server, not one per call.
TEST_P(ServerFault, ASeekOnAStoppedServerWaitsOnce) {
  JudgedWhereTimeWasKept([&] {
    Play(8, 250);
    WaitPosition(300);
    sink_.Signal(SIGSTOP);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(waveOutPause(h_), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutReset(h_), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutRestart(h_), MMSYSERR_NOERROR);
    const auto held = std::chrono::steady_clock::now() - began;
    sink_.Signal(SIGCONT);
    // One wait is 80 ms; two are what a second wait for the same silent server adds.
    EXPECT_LT(held, 160ms) << std::chrono::duration<double, std::milli>(held).count() << " ms";
  });
}

// As a desktop runs the program, with neither VANT_AUDIO_BACKEND nor SDL_AUDIODRIVER set: an
// open while the server is away fails or plays elsewhere, and the next one, once a server
// answers again, plays there.
TEST_P(ServerFault, AServerThatComesBackIsReachedAtTheNextOpen) {
  JudgedWhereTimeWasKept([&] {
    const testing::ScopedEnv no_driver("SDL_AUDIODRIVER");
    sink_.Signal(SIGKILL);
    HWAVEOUT away = nullptr;
    if (waveOutOpen(&away, WAVE_MAPPER, &kFormat, nullptr, CALLBACK_NULL) == MMSYSERR_NOERROR) {
      EXPECT_EQ(waveOutClose(away), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(sink_.Restart(), "");
    ASSERT_TRUE(Record("heard.raw"));
    Play(2, 200);
    EXPECT_TRUE(WaitDone(2)) << done_ << " of 2 buffers came back";
    EXPECT_NEAR(static_cast<double>(HeardFrames()) / kRate * 1000, 400, 20)
        << "ms heard on the server that came back";
  });
}

// A server that accepts the connection and never answers holds no caller: the calls a window
// makes as it starts and plays come back at once, and the device answers within about 2 s,
// with its error or on SDL in the server's stead.
TEST(SilentServer, HoldsNoCaller) {
  testing::ScratchFolder dir;
  const std::string path = (dir.path() / "native").string();
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 16), 0);
  // Takes every connection and never answers; ends when the listener is shut down.
  std::thread taker([listener] {
    std::vector<int> taken;
    for (int fd; (fd = accept(listener, nullptr, nullptr)) >= 0;) taken.push_back(fd);
    for (const int fd : taken) close(fd);
  });
  const testing::ScopedEnv server("PULSE_SERVER", "unix:" + path);
  const testing::ScopedEnv no_driver("SDL_AUDIODRIVER");
  const testing::ScopedEnv no_choice("VANT_AUDIO_BACKEND");

  std::atomic<bool> late{false};
  std::thread watchdog([&] {
    std::this_thread::sleep_for(1500ms);
    late = true;
  });
  waveOutGetNumDevs();
  WaveOutCaps caps;
  waveOutGetDevCaps(WAVE_MAPPER, &caps);
  HWAVEOUT h = nullptr;
  const MMRESULT opened = waveOutOpen(&h, WAVE_MAPPER, &kFormat, nullptr, CALLBACK_NULL);
  EXPECT_FALSE(late) << "a call waited for the server that never answers";
  if (opened == MMSYSERR_NOERROR) {
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  } else {
    EXPECT_TRUE(opened == MMSYSERR_NODRIVER || opened == MMSYSERR_NOTENABLED) << opened;
  }
  watchdog.join();
  shutdown(listener, SHUT_RDWR);
  taker.join();
  close(listener);
}

// Context switches of the process's threads but the calling one.
int64_t OtherThreadsSwitches() {
  int64_t total = 0;
  DIR* dir = opendir("/proc/self/task");
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.' || std::atoi(e->d_name) == gettid()) continue;
    std::ifstream status(std::string("/proc/self/task/") + e->d_name + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.find("ctxt_switches:") != std::string::npos) {
        total += std::atoll(line.c_str() + line.find(':') + 1);
      }
    }
  }
  closedir(dir);
  return total;
}

// A paused device's threads sleep: no deadline for a sound that cannot be heard, no questions
// to the server about a stream that does not play.
TEST_P(ServerFault, APausedDeviceSleeps) {
  const auto sleeps = [] {
    std::this_thread::sleep_for(300ms);
    const int64_t before = OtherThreadsSwitches();
    std::this_thread::sleep_for(3s);
    return OtherThreadsSwitches() - before;
  };
  Play(8, 250);
  WaitPosition(300);
  ASSERT_EQ(waveOutPause(h_), MMSYSERR_NOERROR);
  EXPECT_LE(sleeps(), 3) << "wake-ups in 3 s of a paused wave-out device";
  ASSERT_EQ(waveOutReset(h_), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(h_), MMSYSERR_NOERROR);
  h_ = nullptr;

  MMRESULT error = MMSYSERR_ERROR;
  auto buffer = StreamBuffer::Create(0, kFormat, kRate * 4, &error);
  ASSERT_TRUE(buffer) << error;
  const std::vector<int16_t> music = SweepAndTone(kRate, 1000);
  uint8_t* region = buffer->Lock(0, buffer->Size());
  ASSERT_TRUE(region);
  std::memcpy(region, music.data(), buffer->Size());
  ASSERT_TRUE(buffer->Unlock());
  buffer->Play();
  std::this_thread::sleep_for(300ms);
  buffer->Stop();
  EXPECT_LE(sleeps(), 3) << "wake-ups in 3 s of a stopped stream buffer";
}

// A play that ends while the server stands still: the close drains the stream, and lets it go
// unplayed once the server has not answered for 2 s. When the server goes on, its late answer
// to the drain must find the stream gone, not end it a second time; the next play plays.
TEST_P(ServerFault, APlayEndedWhileTheServerStoodStillIsLetGoOnce) {
  Play(2, 200);
  ASSERT_TRUE(WaitDone(2)) << done_ << " of 2 buffers came back";
  sink_.Signal(SIGSTOP);
  EXPECT_EQ(waveOutClose(h_), MMSYSERR_NOERROR);
  h_ = nullptr;
  // Past the drain's bound, so the stream was let go before the server could answer.
  std::this_thread::sleep_for(2700ms);
  sink_.Signal(SIGCONT);
  {
    std::lock_guard lock(mutex_);
    done_ = 0;
  }
  // The server answers in order: the drain's answer is read before the next play's first.
  Play(1, 100);
  EXPECT_TRUE(WaitDone(1)) << "the play after the stall did not come back";
  EXPECT_EQ(waveOutClose(h_), MMSYSERR_NOERROR);
  h_ = nullptr;
}

// Descriptors the process holds open.
int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* e = readdir(dir)) count += e->d_name[0] != '.';
  closedir(dir);
  return count - 1;  // the listing's own
}

// While the server is away (killed, its socket left behind) every use tries a new connection;
// the one it gives up takes its descriptors with it, however many uses there are.
TEST_P(ServerFault, UsesWhileTheServerIsAwayKeepNoDescriptors) {
  sink_.Signal(SIGKILL);
  // The first uses find the connection failed and start SDL in the server's stead.
  for (int i = 0; i < 5; ++i) waveOutGetNumDevs();
  const int before = OpenDescriptors();
  for (int i = 0; i < 200; ++i) waveOutGetNumDevs();
  EXPECT_LE(OpenDescriptors() - before, 2) << "more descriptors after 200 uses";
}

// Devices opened and closed on one thread while another counts them: an open asks its source
// how deep a queue to keep, which reaches the choice of backend, and a count holds that choice
// while it asks the server's connection whether it is ready. Neither waits for the other.
TEST_P(ServerFault, OpensBesideCountsGoOn) {
  constexpr int kRounds = 300;
  std::atomic<bool> opening{true};
  std::atomic<int> counts{0};
  std::thread counter([&] {
    while (opening || counts < kRounds) {
      waveOutGetNumDevs();
      ++counts;
    }
  });
  int opened = 0;
  for (int i = 0; i < kRounds; ++i) {
    HWAVEOUT h = nullptr;
    if (waveOutOpen(&h, WAVE_MAPPER, &kFormat, nullptr, CALLBACK_NULL) != MMSYSERR_NOERROR)
      continue;
    ++opened;
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  }
  opening = false;
  counter.join();
  EXPECT_EQ(opened, kRounds) << "opens that failed beside the counts";
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerFault, ::testing::Values(kPulse, kPipeWire),
                         testing::ServerCaseName);

}  // namespace
}  // namespace vant::audio
